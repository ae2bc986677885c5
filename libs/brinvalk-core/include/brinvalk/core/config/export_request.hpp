/*
 * Models an export request as nested variants: an ExportSpec pairs one ExportKind with a format
 * and a folder, and that kind is a single table, a report, a sitemap, a cards export or a preset
 * holding a list of simpler items. The tables after the types describe the same shapes for JSON by
 * position, so an enumerator or alternative must be added in its type and in each matching table
 * at the same index.
 */
#pragma once
// Export requests: what to export from a crawl, in which format, into which
// folder. Schedules keep lists of them; a preset bundles several items.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brinvalk/core/config/cards_export_options.hpp"
#include "brinvalk/core/config/sitemap_options.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::core {

// File format of the table files; also their extension.
enum class Format : std::uint8_t { Csv, Xlsx, Json, Ndjson, Xml };

// The order is shared with two tables below, the JSON words and DataEnumInfo<BulkExport>::kinds,
// each with one entry per enumerator. InlinksOf and OutlinksOf have the values 16 and 17, and
// those are the two Newtype places in kinds.
enum class BulkExportKind : std::uint8_t {
  LinkGraph,
  AllOutlinks,  // the same table as LinkGraph
  AnchorInventory,
  OutboundExternal,
  BrokenLinks,
  LinkOpportunities,
  NofollowedLinks,
  ImageInventory,
  ImagesWithoutAlt,
  RedirectHops,
  ResponseHeaders,
  ResponseHeadersWide,
  Cookies,
  Findings,
  ImportedData,
  BotHits,
  InlinksOf,   // carries a page URL
  OutlinksOf,  // carries a page URL
  // One file per crawled URL instead of a table.
  SavedHtml,
  RenderedHtml,
  ExtractedText,
  MarkdownCopy,
  Screenshots,
};

struct BulkExport {
  BulkExportKind kind = BulkExportKind::LinkGraph;
  // Equality compares the url for every kind, so a leftover url on a LinkGraph export makes it
  // differ from one without; leave it empty where the kind does not use it.
  std::string url;  // InlinksOf and OutlinksOf only
  bool operator==(const BulkExport&) const = default;
};

// The title of a bulk export ("Link graph (every link)", …, "Screenshots").
std::string_view bulk_export_title(BulkExportKind kind);

// As with BulkExportKind, the values index the word list and a kinds table. CrawlPath is last,
// with the value 26; a report added after it needs its word and its VariantKind at the end of
// both.
enum class ReportKind : std::uint8_t {
  CrawlSummary,
  RedirectMap,
  // BulkExportKind has a RedirectHops too, and both are written "redirect_hops"; the outer word,
  // "bulk" or "report", tells them apart.
  RedirectHops,
  RedirectCanonicalPaths,
  RedirectsEndingInErrors,
  CanonicalHops,
  CanonicalsToNonIndexable,
  HreflangEveryTag,
  HreflangBrokenTargets,
  HreflangTargetsNotLinked,
  HreflangMissingReturnTags,
  HreflangReturnLanguageMismatch,
  HreflangReturnNonCanonical,
  HreflangReturnNoindex,
  HreflangInvalidCodes,
  HreflangDuplicateLanguage,
  HreflangNoSelfTag,
  HreflangNonCanonicalPage,
  HreflangNoXDefault,
  MixedContent,
  SnippetLengths,
  OrphanPages,
  StructuredData,
  BrowserConsole,
  ResponseHeaderInventory,
  CookieInventory,
  CrawlPath,  // carries a page URL: how that URL was found
};

struct Report {
  ReportKind kind = ReportKind::CrawlSummary;
  std::string url;  // CrawlPath only
  bool operator==(const Report&) const = default;
};

// Takes the kind alone, so the title of a CrawlPath report cannot contain its URL.
std::string_view report_title(ReportKind kind);

// The rows of one tab, or of one of its filters.
struct TabExport {
  TabId tab = TabId::Internal;
  // An empty string is still a filter and is not the same as none.
  std::optional<std::string> filter;  // none: the whole tab
  bool operator==(const TabExport&) const = default;
};

using ExportItem = std::variant<TabExport, BulkExport, Report>;

// Its items are ExportItem values, which have no alternative for a preset, a sitemap or a cards
// export, so presets cannot nest. It has its own format and csv_bom next to those of the
// ExportSpec that holds it.
struct ExportPreset {
  std::string name = "export";
  std::vector<ExportItem> items;  // read leniently: items that do not read are dropped
  Format format = Format::Csv;
  bool csv_bom = false;
  bool operator==(const ExportPreset&) const = default;
};

using ExportKind = std::variant<TabExport, BulkExport, Report, SitemapOptions, ExportPreset, CardsExportOptions>;

// A default-constructed spec is a valid request value: the variant starts with its first
// alternative, a TabExport of the whole Internal tab, as CSV. Reordering ExportKind would change
// that default as well as the JSON words.
struct ExportSpec {
  ExportKind kind;
  Format format = Format::Csv;
  std::filesystem::path dir;  // a scheduled run replaces "{date}", "{time}" and "{crawl}"
  bool csv_bom = false;       // CSV files begin with the UTF-8 byte-order mark
  bool operator==(const ExportSpec&) const = default;
};

}  // namespace brinvalk::core

// These words also serve as file extensions, so renaming one changes file names as well as stored
// requests.
BRINVALK_JSON_ENUM(brinvalk::core::Format, "Format", "csv", "xlsx", "json", "ndjson", "xml")
BRINVALK_JSON_ENUM(brinvalk::core::BulkExportKind, "BulkExportKind", "link_graph", "all_outlinks", "anchor_inventory",
                   "outbound_external", "broken_links", "link_opportunities", "nofollowed_links", "image_inventory",
                   "images_without_alt", "redirect_hops", "response_headers", "response_headers_wide", "cookies",
                   "findings", "imported_data", "bot_hits", "inlinks_of", "outlinks_of", "saved_html", "rendered_html",
                   "extracted_text", "markdown_copy", "screenshots")
BRINVALK_JSON_ENUM(brinvalk::core::ReportKind, "ReportKind", "crawl_summary", "redirect_map", "redirect_hops",
                   "redirect_canonical_paths", "redirects_ending_in_errors", "canonical_hops",
                   "canonicals_to_non_indexable", "hreflang_every_tag", "hreflang_broken_targets",
                   "hreflang_targets_not_linked", "hreflang_missing_return_tags", "hreflang_return_language_mismatch",
                   "hreflang_return_non_canonical", "hreflang_return_noindex", "hreflang_invalid_codes",
                   "hreflang_duplicate_language", "hreflang_no_self_tag", "hreflang_non_canonical_page",
                   "hreflang_no_x_default", "mixed_content", "snippet_lengths", "orphan_pages", "structured_data",
                   "browser_console", "response_header_inventory", "cookie_inventory", "crawl_path")

template <>
struct brinvalk::core::json::DataEnumInfo<brinvalk::core::BulkExport> {
  // Pointers to members, through which generic JSON code can reach the kind and its payload in any
  // BulkExport object.
  static constexpr auto kind = &brinvalk::core::BulkExport::kind;
  static constexpr auto data = &brinvalk::core::BulkExport::url;
  // Unit marks a kind without a payload, Newtype one that carries the url. A wrong entry would
  // drop the URL of a kind that needs it or expect one where there is none.
  static constexpr VariantKind kinds[] = {
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Newtype, VariantKind::Newtype, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit,
  };
};
template <>
struct brinvalk::core::json::DataEnumInfo<brinvalk::core::Report> {
  static constexpr auto kind = &brinvalk::core::Report::kind;
  static constexpr auto data = &brinvalk::core::Report::url;
  // 27 entries for 27 report kinds; only the last, CrawlPath, carries a url.
  static constexpr VariantKind kinds[] = {
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Unit,    VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
      VariantKind::Unit, VariantKind::Newtype,
  };
};
template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::ExportItem> {
  // Same order as the alternatives of ExportItem. The first three words of ExportKind below are
  // identical, so an item has the same word inside a preset as on its own.
  static constexpr std::string_view words[] = {"tab", "bulk", "report"};
  static constexpr VariantKind kinds[] = {VariantKind::Struct, VariantKind::Newtype, VariantKind::Newtype};
};
template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::ExportKind> {
  static constexpr std::string_view words[] = {"tab", "bulk", "report", "sitemap", "preset", "cards"};
  // TabExport is the one Struct entry; the other five alternatives wrap a single value each.
  static constexpr VariantKind kinds[] = {VariantKind::Struct,  VariantKind::Newtype, VariantKind::Newtype,
                                          VariantKind::Newtype, VariantKind::Newtype, VariantKind::Newtype};
};

// Registered from the inside out: the two payload enumerations and TabExport, then the item
// variant, the preset built from it, the kind that includes the preset, and the spec last.
BRINVALK_JSON_DATA_ENUM(brinvalk::core::BulkExport)
BRINVALK_JSON_DATA_ENUM(brinvalk::core::Report)
BRINVALK_JSON_RECORD(brinvalk::core::TabExport)
BRINVALK_JSON_VARIANT(brinvalk::core::ExportItem)
BRINVALK_JSON_RECORD(brinvalk::core::ExportPreset)
BRINVALK_JSON_VARIANT(brinvalk::core::ExportKind)
BRINVALK_JSON_RECORD(brinvalk::core::ExportSpec)
