/*
 * Declares the typed form of what an MCP client sends: plain structs that carry arguments and
 * enforce no relation between their members. A call's JSON object goes through read_tool_params,
 * or read_prompt_args for a prompt, which fills one of these records by key or returns an error
 * text. An optional member keeps an argument that was left out apart from one given as false, 0 or
 * empty text, so the code using the record picks the default. WordOrObject accepts two JSON shapes
 * and therefore has a hand-written Codec; the macros at the end give the enums their words and
 * make the records known to the JSON layer.
 */
#pragma once
// The argument records of the MCP tools and prompts. Each record has one
// descriptor (params.cpp) from which its reader, its positional form, its
// published JSON Schema and its prompt arguments all come.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::mcp {

// A free-form JSON object, members in the client's order.
using JsonObject = core::json::OrderedMap<core::json::Value>;

// The order of the enumerators matters here and in the enums below: the word lists at the end of
// the file name no enumerators, so a new value needs its word at the same position there.
enum class FormatParam : std::uint8_t { Csv, Xlsx, Json, Ndjson, Xml };
enum class RobotsParam : std::uint8_t { Respect, Ignore, IgnoreButReport };
// Declared from least to greatest, so the built-in comparison gives Low < Medium < High;
// reordering would change that as well as the words.
enum class PriorityParam : std::uint8_t { Low, Medium, High };
enum class CrawlModeParam : std::uint8_t { Site, List };
enum class LogFormatParam : std::uint8_t { Auto, Combined, W3c };
enum class NgramSourceParam : std::uint8_t { Text, Headings, Anchors };
enum class SitemapKindParam : std::uint8_t { Xml, Image };
enum class KindParam : std::uint8_t { Error, Notice, Improvement };

using OptText = std::optional<std::string>;
using OptTexts = std::optional<std::vector<std::string>>;
using OptCount = std::optional<std::uint64_t>;
using OptFlag = std::optional<bool>;

struct StartCrawlParams {
  OptText url;
  OptTexts urls;
  OptText profile;
  OptText name;
  std::optional<CrawlModeParam> mode;
  OptCount max_urls;
  std::optional<std::uint32_t> max_depth;
  OptFlag render_js;
  OptCount threads;
  std::optional<RobotsParam> robots;
  OptTexts include;
  OptTexts exclude;
  OptText user_agent;
  OptText list_file;
  // Has the type apply_config_overrides takes. There each key replaces a whole top-level member of
  // the configuration, so a nested object given in part is not merged with the base's.
  std::optional<JsonObject> overrides;
};

struct CrawlStatusParams {
  std::string crawl_id;
  OptCount wait_seconds;
};

struct CrawlIdParams {
  std::string crawl_id;
};

// As far as the types go, both members may be absent or both present, as with crawl_id and path in
// DeleteCrawlParams; choosing between them is left to the user of the record.
struct ResumeCrawlParams {
  OptText crawl_id;
  OptText path;
};

struct ListCrawlsParams {
  OptCount limit;
};

struct OpenCrawlParams {
  std::string path;
};

struct DeleteCrawlParams {
  OptText crawl_id;
  OptText path;
  // A plain bool rather than OptFlag: leaving it out and giving false end up the same, and a
  // record made without it does not confirm.
  bool confirm = false;
};

struct ImportDataParams {
  std::string crawl_id;
  std::string path;
  OptText name;
  OptCount url_column;
  OptCount priority_column;
};

struct ImportLogsParams {
  std::string crawl_id;
  std::vector<std::string> paths;
  OptText host;
  // An absent format and Auto are two different states of this member, so code that means them to
  // act alike has to map one to the other.
  std::optional<LogFormatParam> format;
};

struct QueryUrlsParams {
  std::string crawl_id;
  OptText tab;
  OptText filter;
  OptText search;
  OptText sort_by;
  // Has three states. Testing the optional itself asks only whether the flag was given, so an
  // explicit false would pass such a test; use value_or or look at the contained value. The same
  // holds for the other OptFlag members.
  OptFlag sort_desc;
  OptTexts columns;
  OptCount offset;
  OptCount limit;
  OptText bot;
};

struct UrlDetailsParams {
  std::string crawl_id;
  std::string url;
  OptCount link_sample;
};

struct LinksParams {
  std::string crawl_id;
  std::string url;
  OptCount offset;
  OptCount limit;
};

struct ListIssuesParams {
  std::string crawl_id;
  std::optional<KindParam> kind;
  std::optional<PriorityParam> min_impact;
  OptText tab;
  OptFlag include_fix;
  OptCount offset;
  OptCount limit;
};

struct IssueUrlsParams {
  std::string crawl_id;
  std::string issue_id;
  OptCount offset;
  OptCount limit;
};

struct AcceptFindingParams {
  std::string crawl_id;
  std::string issue_id;
  OptText url;
  OptText note;
};

struct UnacceptFindingParams {
  std::string crawl_id;
  std::string issue_id;
  OptText url;
};

struct ListFiltersParams {
  OptText crawl_id;
  OptText tab;
  OptFlag include_empty;
};

struct ContentGradeParams {
  std::string crawl_id;
  std::string url;
  OptText keyword;
};

struct NgramsParams {
  std::string crawl_id;
  std::optional<NgramSourceParam> source;
  // Nothing here ties the two bounds together: min_n 3 with max_n 2 fits the record, so the range
  // has to be checked where it is used.
  OptCount min_n;
  OptCount max_n;
  OptFlag skip_stopwords;
  OptCount min_count;
  OptTexts urls;
  OptCount limit;
};

struct CompareParams {
  std::string old_crawl_id;
  std::string new_crawl_id;
  OptCount limit;
};

struct SerpPreviewParams {
  OptText title;
  OptText description;
  OptText url;
  OptText crawl_id;
  OptText page_url;
};

struct ExportParams {
  std::string crawl_id;
  std::string tab;
  OptText filter;
  std::optional<FormatParam> format;
  OptText path;
};

// A bulk export or a report named by its word, with `url` beside it for the
// ones that carry a URL, or as an object of one key whose value is that URL
// (null for the others): {"inlinks_of": "https://…"}, {"cookies": null}.
template <class Kind>
struct WordOrObject {
  // Stored as given, without a check against the words of Kind, so a misspelt name still reads
  // successfully and has to be caught when the word is matched.
  std::string word;           // the word form
  std::optional<Kind> object; // the object form, read and checked
};

struct BulkExportParams {
  std::string crawl_id;
  WordOrObject<core::BulkExport> which;
  OptText url;
  std::optional<FormatParam> format;
  OptText path;
};

struct ReportParams {
  std::string crawl_id;
  WordOrObject<core::Report> report;
  OptText url;
  std::optional<FormatParam> format;
  OptText dir;
};

struct SitemapParams {
  std::string crawl_id;
  OptText dir;
  std::optional<SitemapKindParam> kind;
  OptText base_url;
  OptFlag include_noindex;
  OptFlag include_non_200;
  OptFlag include_canonicalised;
  OptFlag include_images;
  OptFlag hreflang;
  OptFlag gzip;
  OptTexts include_patterns;
  OptTexts exclude_patterns;
};

struct MirrorSiteParams {
  OptText wget_command;
  OptTexts urls;
  OptText directory;
  OptFlag offline;
  OptFlag recursive;
  std::optional<std::uint32_t> level;
  OptFlag page_requisites;
  OptFlag convert_links;
  OptFlag adjust_extension;
  OptFlag no_parent;
  OptFlag span_hosts;
  OptTexts domains;
  OptTexts accept;
  OptTexts reject;
  // A double, so a fraction such as 0.5 can be given; the type does not rule out negative numbers
  // either.
  std::optional<double> wait;
  OptCount quota;
  OptCount concurrency;
  OptFlag robots;
  OptText user_agent;
  OptFlag use_renderer;
  std::optional<JsonObject> options;
};

struct MirrorJobParams {
  std::string job_id;
  OptCount wait_seconds;
};

struct GetConfigParams {
  OptText profile;
  OptText crawl_id;
  OptFlag defaults;
};

struct SetConfigParams {
  std::string profile;
  // Values stay as unread JSON, so a wrong key or value type does not fail the reading of this
  // record and shows only when the object is applied to a typed configuration.
  JsonObject config;
  OptFlag replace;
};

struct ListCardsParams {
  std::string crawl_id;
  OptText filter;
  OptText kind;
  OptCount offset;
  OptCount limit;
};

struct GetCardParams {
  std::string crawl_id;
  std::string url;
  OptText view;
  OptCount text_offset;
  OptCount text_limit;
};

// Used as a list element in ProposeCardPropertiesParams. Unlike top-level arguments, which
// read_arguments accepts only as an object, a nested record may also arrive as an array filled by
// position, so changing the field order of its descriptor changes what such an array means.
struct CardPropertyParam {
  std::string key;
  std::string value;
  std::string quote;
};

struct ProposeCardPropertiesParams {
  std::string crawl_id;
  std::string url;
  OptText proposed_by;
  std::vector<CardPropertyParam> properties;
};

struct ListScenariosParams {
  std::string crawl_id;
  OptCount offset;
  OptCount limit;
};

struct SearchCardsParams {
  std::string crawl_id;
  OptText query;
  OptText scope;
  OptText kind;
  OptText brand;
  OptText availability;
  // An absent bound differs from 0, which is a bound the client did give.
  std::optional<double> min_price;
  std::optional<double> max_price;
  OptCount offset;
  OptCount limit;
};

struct ReasonParam {
  std::string text;
  std::string quote;
};

struct RecommendationParam {
  std::string url;
  std::vector<ReasonParam> reasons;
};

struct SubmitRecommendationParams {
  std::string crawl_id;
  std::string scenario_id;
  std::string run_label;
  std::vector<RecommendationParam> products;
  std::vector<std::string> missing;
  // Independent of products: the record can hold no_fit true beside a filled list, or false beside
  // an empty one.
  bool no_fit = false;
};

struct ScenarioParam {
  std::string name;
  std::string need;
  OptText scope;
};

struct ProposeScenariosParams {
  std::string crawl_id;
  std::vector<ScenarioParam> scenarios;
};

// Prompt arguments.
struct FixFindingsArgs {
  // MCP passes prompt arguments as strings, which is why the prompt records hold text members
  // only.
  OptText crawl_id;
  OptText url;
  OptText issue_id;
};

struct RunArgs {
  std::string crawl_id;
  OptText run_label;
};

// Same shape as CrawlIdParams but a separate type, because the descriptor is looked up by type
// through Codec<T>::desc() and a shared type would share its descriptor.
struct CrawlArg {
  std::string crawl_id;
};

struct AuditArgs {
  OptText crawl_id;
  OptText url;
};

}  // namespace brinvalk::mcp

// Stands outside brinvalk::mcp because a specialization must be declared in a namespace that
// encloses the primary template. It also has to precede any use that would instantiate Codec for a
// WordOrObject.
template <class Kind>
struct brinvalk::core::json::Codec<brinvalk::mcp::WordOrObject<Kind>> {
  // Takes the whole value first, since its JSON type decides the form. Just one member is set and
  // the other is left untouched, so v is expected to be newly made.
  static bool read(Source& s, brinvalk::mcp::WordOrObject<Kind>& v) {
    Value given;
    if (!s.read_value(given, false)) return false;
    if (given.is_string()) {
      v.word = given.as_string();
      return true;
    }
    // Anything but a string lands here, numbers, arrays and null included, and Kind's own reader
    // accepts or refuses it. Passing on null_word keeps the wording of the outer read, so a null
    // inside tool arguments is still called "unit value".
    auto kind = from_value<Kind>(given, s.null_word());
    // Hands the inner error to the outer source, so the caller of the whole read gets the reason
    // found inside this value.
    if (!kind) return s.adopt(std::move(kind.error()));
    v.object = std::move(*kind);
    return true;
  }
  static void write(Writer& w, const brinvalk::mcp::WordOrObject<Kind>& v) {
    // The object form wins when both members are set; without it the word is written, even if it
    // is empty.
    if (v.object) return Codec<Kind>::write(w, *v.object);
    w.string(v.word);
  }
};

// Words pair with enumerators by position: "json" is third, as FormatParam::Json is (value 2).
// Swapping two words would still compile but give clients the wrong format.
BRINVALK_JSON_ENUM(brinvalk::mcp::FormatParam, "FormatParam", "csv", "xlsx", "json", "ndjson", "xml")
BRINVALK_JSON_ENUM(brinvalk::mcp::RobotsParam, "RobotsParam", "respect", "ignore", "ignore_but_report")
BRINVALK_JSON_ENUM(brinvalk::mcp::PriorityParam, "PriorityParam", "low", "medium", "high")
BRINVALK_JSON_ENUM(brinvalk::mcp::CrawlModeParam, "CrawlModeParam", "site", "list")
BRINVALK_JSON_ENUM(brinvalk::mcp::LogFormatParam, "LogFormatParam", "auto", "combined", "w3c")
BRINVALK_JSON_ENUM(brinvalk::mcp::NgramSourceParam, "NgramSourceParam", "text", "headings", "anchors")
BRINVALK_JSON_ENUM(brinvalk::mcp::SitemapKindParam, "SitemapKindParam", "xml", "image")
BRINVALK_JSON_ENUM(brinvalk::mcp::KindParam, "KindParam", "error", "notice", "improvement")

BRINVALK_JSON_RECORD(brinvalk::mcp::StartCrawlParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::CrawlStatusParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::CrawlIdParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ResumeCrawlParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ListCrawlsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::OpenCrawlParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::DeleteCrawlParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ImportDataParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ImportLogsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::QueryUrlsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::UrlDetailsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::LinksParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ListIssuesParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::IssueUrlsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::AcceptFindingParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::UnacceptFindingParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ListFiltersParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ContentGradeParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::NgramsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::CompareParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::SerpPreviewParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ExportParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::BulkExportParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ReportParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::SitemapParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::MirrorSiteParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::MirrorJobParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::GetConfigParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::SetConfigParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ListCardsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::GetCardParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::CardPropertyParam)
BRINVALK_JSON_RECORD(brinvalk::mcp::ProposeCardPropertiesParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ListScenariosParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::SearchCardsParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ReasonParam)
BRINVALK_JSON_RECORD(brinvalk::mcp::RecommendationParam)
BRINVALK_JSON_RECORD(brinvalk::mcp::SubmitRecommendationParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::ScenarioParam)
BRINVALK_JSON_RECORD(brinvalk::mcp::ProposeScenariosParams)
BRINVALK_JSON_RECORD(brinvalk::mcp::FixFindingsArgs)
BRINVALK_JSON_RECORD(brinvalk::mcp::RunArgs)
BRINVALK_JSON_RECORD(brinvalk::mcp::CrawlArg)
BRINVALK_JSON_RECORD(brinvalk::mcp::AuditArgs)
