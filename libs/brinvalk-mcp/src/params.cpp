/*
 * Describes argument structs as JSON records that tie each key to a member and to the text a
 * client reads about it. The fields go through param(), which also attaches the schema of the
 * member, and `tab` fields then set a schema listing the tab names. Ranges such as "max 200" are
 * only text here, so a changed number has to match the code that applies it. The prompt table
 * builds its prompt arguments from four of these records. The prompt texts also spell out several
 * keys, so renaming a key means checking them too.
 */
#include "brinvalk/mcp/params.hpp"

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/json/schema.hpp"
#include "brinvalk/core/tab_id.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

// A bulk export or a report is read as the word or as the object of one key
// (the URL for the kinds that carry one), but only the words are published:
// `url` carries the page of inlinks_of / outlinks_of / crawl_path.
template <class Kind>
struct brinvalk::core::json::SchemaForm<WordOrObject<Kind>> {
  // `Info::kind` is a constant, so its type carries a const that must be stripped before
  // member_traits can match it. What member_traits yields is the enum of plain words behind the
  // kind. The generator argument stays unnamed because a list of words needs nothing from it.
  static Value make(SchemaGen&) {
    using Info = DataEnumInfo<Kind>;
    using Word = typename member_traits<std::remove_cv_t<decltype(Info::kind)>>::type;
    // The words come from the enum's own table, so a kind added there shows up in the schema
    // without an edit here. The descriptions that mention kinds by name do not follow by
    // themselves.
    return words_schema(EnumInfo<Word>::words);
  }
};

namespace {

// A field that publishes its schema; `text` is its description (none when empty).
template <auto M>
json::FieldDesc param(std::string_view key, std::string_view text = {}) {
  // The member is a template argument, so one function serves every field type and a wrong member
  // name fails to compile. Key and text are views; the callers pass literals or the constants
  // below, which live as long as the program.
  json::FieldDesc f = json::field<M>(key);
  f.describe(text);
  // The schema function is chosen per member at compile time. A field that chains
  // schema_with(tab_schema) does so after this call, so its own choice is set last; that order has
  // to stay.
  f.schema_with(&json::schema_of_member<M>);
  return f;
}

// Tab names are text read by the tools; the schema offers the names in place (never nullable, even for an optional field).
json::Value tab_schema(json::SchemaGen&, const json::FieldDesc&) {
  // Both parameters are unused and are there to fit the callback signature. Reading the names from
  // the TabId enum keeps the published list in step with the tabs.
  return json::words_schema(json::EnumInfo<brinvalk::core::TabId>::words);
}

// Texts shared by several records, so that the same key reads the same across tools. A record
// whose key behaves differently passes its own text.
constexpr std::string_view kCrawlId = "Crawl id.";
constexpr std::string_view kSkip = "Rows to skip (default 0).";
// Fits only the fields with a default of 50 and a cap of 200 rows. Other lists have their own
// numbers, for example 100 and 300 for issues or 20 and 50 for the card search, and must not reuse
// this text.
constexpr std::string_view kRows = "Rows to return (default 50, max 200).";

}  // namespace

// The named fields cover common settings, and `overrides` reaches the remaining CrawlConfig fields
// by name. For `max_urls`, absent and 0 differ: absent falls back to the profile or to 10000,
// while 0 lifts the limit. The two must stay distinguishable when the value is read.
BRINVALK_JSON_DESCRIBE(StartCrawlParams) {
  using P = StartCrawlParams;
  // The record name is passed as text, here and in the records below, so renaming the struct does
  // not change it.
  return json::record<P>("StartCrawlParams", {
      param<&P::url>("url", "A single start URL (https://example.com/). Use `urls` for several."),
      param<&P::urls>("urls", "Several start URLs. With `mode: \"list\"` exactly these URLs are crawled (no link following)."),
      param<&P::profile>("profile", "Name of a saved configuration profile (see `get_config`) used as the base configuration."),
      param<&P::name>("name", "Label used in the crawl file name instead of the host name."),
      param<&P::mode>("mode", "`site` (default: follow links from the start URL) or `list` (crawl only the given URLs)."),
      param<&P::max_urls>("max_urls", "Stop after this many URLs. Defaults to 10000 when no profile sets it; pass 0 for unlimited."),
      param<&P::max_depth>("max_depth", "Maximum click depth from the start URL (0 = start page only)."),
      param<&P::render_js>("render_js", "Render pages with headless Chromium (needed for JavaScript-built sites; slower). Check `chromium_status` first."),
      param<&P::threads>("threads", "Parallel fetch workers (1-64, default 4). Keep low for sites you do not own.").as_usize(),
      param<&P::robots>("robots", "`respect` (default), `ignore` or `ignore_but_report` the site's robots.txt."),
      param<&P::include>("include", "Regexes: only URLs matching one of them are crawled."),
      param<&P::exclude>("exclude", "Regexes: URLs matching one of them are skipped."),
      param<&P::user_agent>("user_agent", "User-Agent header to send."),
      param<&P::list_file>("list_file", "List mode only: path of a .txt/.csv/.xlsx file or a sitemap .xml whose URLs are crawled."),
      param<&P::overrides>("overrides", "Any other CrawlConfig fields by name, e.g. {\"crawl_subdomains\": true, \"max_rps\": 2.0}. Use `get_config` to see all fields."),
  });
}

// The seo_audit and fix_findings prompts ask for wait_seconds: 30, which fits under the 120 stated
// here. Lowering the cap below 30 would mean changing those texts as well.
BRINVALK_JSON_DESCRIBE(CrawlStatusParams) {
  using P = CrawlStatusParams;
  return json::record<P>("CrawlStatusParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::wait_seconds>("wait_seconds", "Wait up to this many seconds (max 120) for the crawl to leave the running/analysing state before answering.\nSaves polling round trips. Default 0 (answer immediately)."),
  });
}

// For calls that need nothing but the crawl. CrawlArg further down has the same single key, but it
// feeds prompts and asks for a finished crawl.
BRINVALK_JSON_DESCRIBE(CrawlIdParams) {
  using P = CrawlIdParams;
  return json::record<P>("CrawlIdParams", {
      param<&P::crawl_id>("crawl_id", "Crawl id as returned by `start_crawl` / `list_crawls`."),
  });
}

// The two keys are alternatives. The record lists them independently, so the rule that one of them
// identifies the crawl is carried by the descriptions and not by the structure.
BRINVALK_JSON_DESCRIBE(ResumeCrawlParams) {
  using P = ResumeCrawlParams;
  return json::record<P>("ResumeCrawlParams", {
      param<&P::crawl_id>("crawl_id", "Id of an open crawl."),
      param<&P::path>("path", "Alternatively the path of a saved .brinvalk file (it is opened first)."),
  });
}

// There is a limit but no offset, so a client cannot page through older crawls with this record; a
// larger limit is the way to see more of them.
BRINVALK_JSON_DESCRIBE(ListCrawlsParams) {
  using P = ListCrawlsParams;
  return json::record<P>("ListCrawlsParams", {
      param<&P::limit>("limit", "Maximum number of crawls to return, newest first (default 30, max 200)."),
  });
}

// The hint points at the `path` field in the answer of another tool, so the two names have to
// change together.
BRINVALK_JSON_DESCRIBE(OpenCrawlParams) {
  using P = OpenCrawlParams;
  return json::record<P>("OpenCrawlParams", {
      param<&P::path>("path", "Path of a saved .brinvalk crawl file (see `list_crawls`, field `path`)."),
  });
}

// `confirm` is marked with_default, so a call may leave it out and still be read. Missing consent
// is therefore a matter for the code that deletes, not for the parsing of the arguments. The crawl
// is named either by id or by path.
BRINVALK_JSON_DESCRIBE(DeleteCrawlParams) {
  using P = DeleteCrawlParams;
  return json::record<P>("DeleteCrawlParams", {
      param<&P::crawl_id>("crawl_id", "Id of an open crawl to delete."),
      param<&P::path>("path", "Or the path of a saved .brinvalk file to delete."),
      param<&P::confirm>("confirm", "Must be true: deleting a crawl file cannot be undone.").with_default(),
  });
}

// Both column numbers count from 0, so for a header of url,clicks the value 1 selects clicks. In
// `url_column`, 0 is the first column and absent asks for recognition, so 0 must not be treated as
// "not given".
BRINVALK_JSON_DESCRIBE(ImportDataParams) {
  using P = ImportDataParams;
  return json::record<P>("ImportDataParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::path>("path", "Path of a local .csv, .tsv or .xlsx file with one row per URL (at most 256 MB). Files on this computer only:\nremote URLs are not downloaded."),
      param<&P::name>("name", "Name of the imported source (e.g. `gsc`, `backlinks`); importing the same name again replaces it.\nDefault: the file name without extension."),
      param<&P::url_column>("url_column", "0-based index of the column that holds the URLs. Default: recognised from the file.").as_usize(),
      param<&P::priority_column>("priority_column", "0-based index of a numeric column to use as the crawl's priority column.").as_usize(),
  });
}

// Lines in the `combined` format normally carry no host name, so for them the fallback to the host
// of the crawl's start URL decides the attribution. Give `host` when the logs belong to another
// host name of the same site.
BRINVALK_JSON_DESCRIBE(ImportLogsParams) {
  using P = ImportLogsParams;
  return json::record<P>("ImportLogsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::paths>("paths", "One or more local server log files or folders with `.log`, `.txt` and `.gz` files (a folder is read in\nsorted order; nested folders are not descended into). Files on this computer only: remote URLs are refused.\nUp to 2 GB of log files per call."),
      param<&P::host>("host", "Host the lines are attributed to (e.g. `www.example.com`). Default: the line's own host field, otherwise the\nhost of the crawl's start URL."),
      param<&P::format>("format", "Log format: `auto` (default, recognised from the files), `combined` or `w3c`."),
  });
}

// `tab` can be left out with a filter because the filter id already starts with the tab:
// `page_titles.missing` belongs to `page_titles`. Paging goes by row: with a limit of 50, the
// second page starts at offset 50.
BRINVALK_JSON_DESCRIBE(QueryUrlsParams) {
  using P = QueryUrlsParams;
  return json::record<P>("QueryUrlsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::tab>("tab", "Tab to read (see `list_filters`). Optional when `filter` is given.").schema_with(tab_schema),
      param<&P::filter>("filter", "Filter id from `list_filters`, e.g. `page_titles.missing`, `response_codes.client_error_4xx`, `internal.html`,\nor `<tab>.all`. Issue ids from `list_issues` work as filters too."),
      param<&P::search>("search", "Case-insensitive substring searched in the URL and the page title."),
      param<&P::sort_by>("sort_by", "Sort column, e.g. `address`, `status_code`, `response_time`, `title_len`, `inlinks`."),
      param<&P::sort_desc>("sort_desc", "Sort descending (default false)."),
      param<&P::columns>("columns",
                         "Columns to return. Default: url, status, indexability, title, depth, inlinks. Use [\"all\"] for every column.\n"
                         "Available: id, url, status, status_text, resource_type, is_internal, is_https, depth, indexability,\n"
                         "indexability_reason, blocked_by_robots, robots_flags, in_sitemap, content_type, title, title_len, title_px,\n"
                         "meta_desc, meta_desc_len, desc_px, h1, h1_len, h2, canonical, lang, word_count, size, response_ms, content_hash,\n"
                         "inlinks, unique_inlinks, outlinks, external_outlinks, link_score, redirect_url, redirect_hops, duplicate_of,\n"
                         "near_duplicate_of, near_duplicate_similarity, readability, error_kind, crawled_at."),
      param<&P::offset>("offset", "Rows to skip (default 0). Use `next_offset` of the previous answer."),
      param<&P::limit>("limit", kRows),
      param<&P::bot>("bot", "\"Bot hits\" tab only: restrict the counts to one bot id (`googlebot`, `gptbot`, \u2026)."),
  });
}

// `link_sample` bounds a preview of both link directions, not the full lists. Those are paged with
// LinksParams, which is why this record has no offset.
BRINVALK_JSON_DESCRIBE(UrlDetailsParams) {
  using P = UrlDetailsParams;
  return json::record<P>("UrlDetailsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::url>("url", "Exact URL as listed by `query_urls`."),
      param<&P::link_sample>("link_sample", "How many inlinks / outlinks to include as a sample (default 10, max 50). Use `get_inlinks` / `get_outlinks` for more."),
  });
}

// No key gives the direction of the links, so inlinks and outlinks are told apart by the tool that
// is called and not by the arguments.
BRINVALK_JSON_DESCRIBE(LinksParams) {
  using P = LinksParams;
  return json::record<P>("LinksParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::url>("url", "The page whose links are wanted (exact URL as in the crawl)."),
      param<&P::offset>("offset", kSkip),
      param<&P::limit>("limit", kRows),
  });
}

// `kind` selects one value, whereas `min_impact` is a threshold: `medium` keeps medium and high.
// Fix texts are off by default to keep answers short, and the fix_findings prompt switches them on
// because it needs them. The limit has its own text since its numbers differ from kRows.
BRINVALK_JSON_DESCRIBE(ListIssuesParams) {
  using P = ListIssuesParams;
  return json::record<P>("ListIssuesParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::kind>("kind", "Only this kind: `error`, `notice` or `improvement`."),
      param<&P::min_impact>("min_impact", "Only this impact or higher: `low`, `medium` or `high`."),
      param<&P::tab>("tab", "Only issues of this tab (e.g. `page_titles`).").schema_with(tab_schema),
      param<&P::include_fix>("include_fix", "Include the recommended fix text of each issue (default false; makes the answer longer)."),
      param<&P::offset>("offset", kSkip),
      param<&P::limit>("limit", "Issues to return (default 100, max 300)."),
  });
}

// The same issue id also works as `filter` in QueryUrlsParams, which is the way to choose the
// columns. The prompts pass limits of 10 and 15, below the default of 50, when they only need
// examples.
BRINVALK_JSON_DESCRIBE(IssueUrlsParams) {
  using P = IssueUrlsParams;
  return json::record<P>("IssueUrlsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::issue_id>("issue_id", "Issue id from `list_issues`, e.g. `page_titles.missing`."),
      param<&P::offset>("offset", kSkip),
      param<&P::limit>("limit", kRows),
  });
}

// The presence of `url` decides the reach: one page when given, the whole crawl when absent. An
// omitted URL is thus a meaningful choice and not an incomplete call.
BRINVALK_JSON_DESCRIBE(AcceptFindingParams) {
  using P = AcceptFindingParams;
  return json::record<P>("AcceptFindingParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::issue_id>("issue_id", "Finding id from list_issues (e.g. `page_titles.missing`)."),
      param<&P::url>("url", "Accept it only for this URL of the crawl. Default: the whole crawl."),
      param<&P::note>("note", "Why it is a deliberate choice (at most 500 characters)."),
  });
}

// Uses the same pair of issue id and URL that gave the acceptance. Leaving out `url` selects the
// acceptance of the whole crawl; it does not stand for the acceptances given to single URLs.
BRINVALK_JSON_DESCRIBE(UnacceptFindingParams) {
  using P = UnacceptFindingParams;
  return json::record<P>("UnacceptFindingParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::issue_id>("issue_id", "Finding id."),
      param<&P::url>("url", "The acceptance given for this URL. Default: the whole-crawl one."),
  });
}

// `crawl_id` switches between two answers: the static catalogue without counts, or the filters of
// one crawl with counts. `include_empty` only has a meaning in the second case, because the
// catalogue has no counts to be empty.
BRINVALK_JSON_DESCRIBE(ListFiltersParams) {
  using P = ListFiltersParams;
  return json::record<P>("ListFiltersParams", {
      param<&P::crawl_id>("crawl_id", "Crawl id. Without it the static catalogue of all filters/issues is returned (no counts)."),
      param<&P::tab>("tab", "Only this tab.").schema_with(tab_schema),
      param<&P::include_empty>("include_empty", "With a crawl: also list filters that match no URL (default false)."),
  });
}

// With a title "Red shoes shop" and an H1 "Red shoes", the words shared are red and shoes, so they
// form the default keyword. Pass `keyword` when title and H1 share nothing useful.
BRINVALK_JSON_DESCRIBE(ContentGradeParams) {
  using P = ContentGradeParams;
  return json::record<P>("ContentGradeParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::url>("url", "URL of an HTML page of the crawl."),
      param<&P::keyword>("keyword", "Keyword to grade for. Default: the page's main keyword (the words its title and H1 share)."),
  });
}

// The range covers each length from `min_n` to `max_n`. With the defaults 1 to 3, the phrase "red
// running shoes" yields three single words, two pairs and one triple, and each of these then needs
// two occurrences to pass the default `min_count`.
BRINVALK_JSON_DESCRIBE(NgramsParams) {
  using P = NgramsParams;
  return json::record<P>("NgramsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::source>("source", "Text to analyse: `text` (page body, default), `headings` or `anchors` (link anchor text)."),
      param<&P::min_n>("min_n", "Smallest n-gram length in words (default 1).").as_usize(),
      param<&P::max_n>("max_n", "Largest n-gram length in words (default 3, max 6).").as_usize(),
      param<&P::skip_stopwords>("skip_stopwords", "Ignore stop words (default true)."),
      param<&P::min_count>("min_count", "Minimum number of occurrences (default 2).").as_usize(),
      param<&P::urls>("urls", "Restrict to these URLs (default: all internal HTML pages)."),
      param<&P::limit>("limit", "Entries to return (default 50, max 200).").as_usize(),
  });
}

// The order matters: swapping the ids reverses the direction of every change. The limit shortens
// lists but not counts, so 40 entries in a category give 25 listed by default and a count of 40.
BRINVALK_JSON_DESCRIBE(CompareParams) {
  using P = CompareParams;
  return json::record<P>("CompareParams", {
      param<&P::old_crawl_id>("old_crawl_id", "The older crawl (open crawl id)."),
      param<&P::new_crawl_id>("new_crawl_id", "The newer crawl (open crawl id)."),
      param<&P::limit>("limit", "Maximum entries listed per category (default 25, max 200). Counts are always complete.").as_usize(),
  });
}

// Works in two ways: with texts passed directly, or with texts read from a crawl through
// `crawl_id` and `page_url`. The first is what the title_meta_review prompt needs, since proposed
// titles exist in no crawl. `url` only sets the line shown in the preview and does not select a
// page.
BRINVALK_JSON_DESCRIBE(SerpPreviewParams) {
  using P = SerpPreviewParams;
  return json::record<P>("SerpPreviewParams", {
      param<&P::title>("title", "Page title to preview. Omit to read it from `crawl_id` + `page_url`."),
      param<&P::description>("description", "Meta description to preview."),
      param<&P::url>("url", "The page URL (shown as the breadcrumb line)."),
      param<&P::crawl_id>("crawl_id", "Read title/description of `page_url` from this crawl instead of passing them."),
      param<&P::page_url>("page_url", "Page of the crawl to preview (used with `crawl_id`)."),
  });
}

// The extension in the default path follows the format. With the tab page_titles, no filter and no
// format, the name ends in -page_titles.csv; a filter adds one more part, which keeps filtered and
// full exports apart.
BRINVALK_JSON_DESCRIBE(ExportParams) {
  using P = ExportParams;
  return json::record<P>("ExportParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::tab>("tab", "Tab to export.").schema_with(tab_schema),
      param<&P::filter>("filter", "Optional filter id (see `list_filters`) to export only matching rows."),
      param<&P::format>("format", "File format (default csv)."),
      param<&P::path>("path", "Output file path. Default: `<data dir>/exports/<crawl>-<tab>[-filter].<ext>`."),
  });
}

// The meaning of `path` depends on `which`: a file for table exports, a directory for exports that
// write one file per URL. `format` only matters for the tables. A new kind has to be placed in one
// of these groups, and the texts naming the kinds updated by hand.
BRINVALK_JSON_DESCRIBE(BulkExportParams) {
  using P = BulkExportParams;
  return json::record<P>("BulkExportParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::which>("which", "Which bulk export. `inlinks_of` / `outlinks_of` need `url`. `saved_html`, `rendered_html`, `extracted_text`,\n`markdown_copy` and `screenshots` write one file per URL into the directory `path`."),
      param<&P::url>("url", "Page URL for `inlinks_of` / `outlinks_of`."),
      param<&P::format>("format", "File format for table exports (default csv)."),
      param<&P::path>("path", "Output file (table exports) or directory (per-URL file exports). Default under `<data dir>/exports/`."),
  });
}

// Takes a directory where ExportParams takes a file, because one report may consist of several
// tables.
BRINVALK_JSON_DESCRIBE(ReportParams) {
  using P = ReportParams;
  return json::record<P>("ReportParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::report>("report", "Report name. `crawl_path` needs `url`."),
      param<&P::url>("url", "Target URL for `crawl_path` (shortest link path from the start URL)."),
      param<&P::format>("format", "Format of the table files (default csv)."),
      param<&P::dir>("dir", "Output directory (one file per table). Default `<data dir>/exports/<crawl>-<report>/`."),
  });
}

// With all flags off the sitemap keeps to indexable pages that answer normally. The three flags
// for noindex, non-200 and canonicalised pages widen that set, and the two pattern lists narrow
// it. `base_url` matters for a split sitemap because the index must name its parts by absolute
// URL; the sitemap protocol allows 50,000 URLs per file.
BRINVALK_JSON_DESCRIBE(SitemapParams) {
  using P = SitemapParams;
  return json::record<P>("SitemapParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::dir>("dir", "Output directory. Default `<data dir>/exports/<crawl>-sitemap/`."),
      param<&P::kind>("kind", "`xml` (default) or `image` sitemap."),
      param<&P::base_url>("base_url", "Public base URL of the sitemap files (used in the index file when the sitemap is split)."),
      param<&P::include_noindex>("include_noindex", "Include noindex pages (default false)."),
      param<&P::include_non_200>("include_non_200", "Include URLs that redirect or error (default false)."),
      param<&P::include_canonicalised>("include_canonicalised", "Include pages whose canonical points elsewhere (default false)."),
      param<&P::include_images>("include_images", "Add image entries to each page (default false)."),
      param<&P::hreflang>("hreflang", "Add hreflang alternates (default false)."),
      param<&P::gzip>("gzip", "Write .xml.gz files (default false)."),
      param<&P::include_patterns>("include_patterns", "Regexes: only matching URLs are listed."),
      param<&P::exclude_patterns>("exclude_patterns", "Regexes: matching URLs are left out."),
  });
}

// `wget_command` takes over completely, apart from `directory`, so the other keys are not merged
// into it. The default of `offline` depends on whether individual flags were sent, so an absent
// flag has to stay distinct from one set to false.
BRINVALK_JSON_DESCRIBE(MirrorSiteParams) {
  using P = MirrorSiteParams;
  // 0 means no bound for both `level` and `quota`, not "nothing". `options` covers what has no key
  // of its own: as with wget, a cut_dirs of 1 drops the first remote directory, so /a/b.html is
  // saved as b.html below the host directory.
  return json::record<P>("MirrorSiteParams", {
      param<&P::wget_command>("wget_command", "A real wget command line, e.g. `wget -m -p -k -E -np https://example.com/`. When set it replaces every other\noption except `directory`."),
      param<&P::urls>("urls", "Start URLs to download."),
      param<&P::directory>("directory", "Output directory (wget -P). Default `<data dir>/mirrors/<host>-<id>/`."),
      param<&P::offline>("offline", "Offline-browsable preset (wget -m -p -k -E -np). Default true unless you set the individual flags yourself."),
      param<&P::recursive>("recursive", "Follow links recursively (wget -r)."),
      param<&P::level>("level", "Recursion depth (wget -l, 0 = infinite)."),
      param<&P::page_requisites>("page_requisites", "Download images/CSS/JS needed to display pages (wget -p)."),
      param<&P::convert_links>("convert_links", "Rewrite links to local paths (wget -k)."),
      param<&P::adjust_extension>("adjust_extension", "Add .html/.css extensions by content type (wget -E)."),
      param<&P::no_parent>("no_parent", "Never ascend to the parent directory (wget -np)."),
      param<&P::span_hosts>("span_hosts", "Follow links to other hosts (wget -H), limited to `domains` when given."),
      param<&P::domains>("domains", "Allowed domains with span_hosts (wget -D)."),
      param<&P::accept>("accept", "File name suffixes/globs to accept (wget -A)."),
      param<&P::reject>("reject", "File name suffixes/globs to reject (wget -R)."),
      param<&P::wait>("wait", "Seconds between requests (wget -w)."),
      param<&P::quota>("quota", "Stop after this many bytes (wget -Q, 0 = unlimited)."),
      param<&P::concurrency>("concurrency", "Parallel downloads (default 1).").as_usize(),
      param<&P::robots>("robots", "Obey robots.txt (default true)."),
      param<&P::user_agent>("user_agent", "User-Agent header."),
      param<&P::use_renderer>("use_renderer", "Save the Chromium-rendered HTML (needs Chromium, see `chromium_status`)."),
      param<&P::options>("options", "Any other MirrorOptions field by its wget-like snake_case name, e.g. {\"limit_rate\": 200000, \"cut_dirs\": 1}."),
  });
}

// Shared by several mirror calls, though `wait_seconds` counts for one of them only. Another call
// that starts to honour it needs this text changed.
BRINVALK_JSON_DESCRIBE(MirrorJobParams) {
  using P = MirrorJobParams;
  return json::record<P>("MirrorJobParams", {
      param<&P::job_id>("job_id", "Mirror job id as returned by `mirror_site` / `list_mirrors`."),
      param<&P::wait_seconds>("wait_seconds", "`mirror_status` only: wait up to this many seconds (max 120) for the job to finish. Default 0."),
  });
}

// With no keys at all the answer is the list of profiles, not a configuration. `defaults` is only
// looked at when neither a profile nor a crawl is named.
BRINVALK_JSON_DESCRIBE(GetConfigParams) {
  using P = GetConfigParams;
  return json::record<P>("GetConfigParams", {
      param<&P::profile>("profile", "Profile name. Omit to list the saved profiles."),
      param<&P::crawl_id>("crawl_id", "Or the id of a crawl: returns the configuration that crawl was started with."),
      param<&P::defaults>("defaults", "Without `profile`/`crawl_id`: return the built-in default configuration instead of the profile list."),
  });
}

// If a profile holds 8 threads and `config` sets only max_depth, a merge keeps the 8 and `replace`
// puts threads back to the default. Values copied from get_config may contain a masked secret;
// masked_secret_refusal has the error text for that case, which asks for the real value.
BRINVALK_JSON_DESCRIBE(SetConfigParams) {
  using P = SetConfigParams;
  return json::record<P>("SetConfigParams", {
      param<&P::profile>("profile", "Profile name to create or update (letters, digits, space and _ - . ( ) only)."),
      param<&P::config>("config", "CrawlConfig fields to set (partial object). Unknown fields are rejected. See `get_config` for the field list."),
      param<&P::replace>("replace", "true: start from the default configuration instead of merging into the existing profile (default false)."),
  });
}

// `filter` takes one of the words listed in its text, not a filter id from list_filters. The
// complete_cards prompt relies on the word `incomplete`. `offset` uses the empty default text of
// param() and so has no description.
BRINVALK_JSON_DESCRIBE(ListCardsParams) {
  using P = ListCardsParams;
  return json::record<P>("ListCardsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::filter>("filter", "all, incomplete, proposals, feed_ready, products, pages. Default: all."),
      param<&P::kind>("kind", "product or page."),
      param<&P::offset>("offset"),
      param<&P::limit>("limit", "Default 50, max 200."),
  });
}

// The page text is paged by characters, independently of any row limit. A text of 10000 characters
// read with the default of 4000 needs offsets 0, 4000 and 8000. The complete_cards prompt has the
// agent read all of it, because quotes are checked against this text.
BRINVALK_JSON_DESCRIBE(GetCardParams) {
  using P = GetCardParams;
  return json::record<P>("GetCardParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::url>("url", "URL of the page."),
      param<&P::view>("view", "`full` (default) shows every property with its status; `published` keeps only what goes into the files."),
      param<&P::text_offset>("text_offset", "Start of the page text to return (characters)."),
      param<&P::text_limit>("text_limit", "How many characters of the page text to return (default 4000, max 20000)."),
  });
}

// The quote is the evidence for the value. For a fact, the complete_cards prompt requires the
// value inside the quote: a material of oak could rest on "Made of solid oak", but not on a
// sentence that leaves the word out.
BRINVALK_JSON_DESCRIBE(CardPropertyParam) {
  using P = CardPropertyParam;
  return json::record<P>("CardPropertyParam", {
      param<&P::key>("key", "Property key (see the `allowed_keys` of get_card)."),
      param<&P::value>("value"),
      param<&P::quote>("quote", "The exact sentence of the page text the value comes from."),
  });
}

// The limit of 50 properties is repeated in the complete_cards prompt, which asks for one call per
// card; both numbers belong together.
BRINVALK_JSON_DESCRIBE(ProposeCardPropertiesParams) {
  using P = ProposeCardPropertiesParams;
  return json::record<P>("ProposeCardPropertiesParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::url>("url", "URL of the card."),
      param<&P::proposed_by>("proposed_by", "Optional label of the agent that proposes."),
      param<&P::properties>("properties", "At most 50 properties in one call."),
  });
}

// Has its own limit text because the default is 100 here, where kRows would announce 50.
BRINVALK_JSON_DESCRIBE(ListScenariosParams) {
  using P = ListScenariosParams;
  return json::record<P>("ListScenariosParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::offset>("offset"),
      param<&P::limit>("limit", "Default 100, max 200."),
  });
}

// `scope` is a "contains" test and not anchored at the start of the path: /shoes also matches
// /men/shoes/. The cap of 50 is repeated in the run_recommendation_tests prompt.
BRINVALK_JSON_DESCRIBE(SearchCardsParams) {
  using P = SearchCardsParams;
  return json::record<P>("SearchCardsParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::query>("query", "Words searched in the title, description and published properties."),
      param<&P::scope>("scope", "Only cards whose URL contains this text (a path prefix, for example)."),
      param<&P::kind>("kind", "product or page."),
      param<&P::brand>("brand"),
      param<&P::availability>("availability", "in_stock, out_of_stock, preorder or backorder."),
      param<&P::min_price>("min_price"),
      param<&P::max_price>("max_price"),
      param<&P::offset>("offset"),
      param<&P::limit>("limit", "Default 20, max 50."),
  });
}

// Pairs an argument with its proof. The quote has to come from the published card, so text seen
// only in the full view does not support a reason.
BRINVALK_JSON_DESCRIBE(ReasonParam) {
  using P = ReasonParam;
  return json::record<P>("ReasonParam", {
      param<&P::text>("text", "Why the product fits the need."),
      param<&P::quote>("quote", "The exact quote of the published card the reason rests on."),
  });
}

// `reasons` is marked with_default, so a recommendation holding just a URL can still be read.
BRINVALK_JSON_DESCRIBE(RecommendationParam) {
  using P = RecommendationParam;
  return json::record<P>("RecommendationParam", {
      param<&P::url>("url", "URL of the recommended product."),
      param<&P::reasons>("reasons").with_default(),
  });
}

// The last three fields have defaults so that either kind of answer stays short: a ranked list
// needs no `no_fit`, and a no-fit answer needs no products. Sending the same `run_label` again
// replaces the earlier answer to that scenario, so repeating a submission does not add a second
// one.
BRINVALK_JSON_DESCRIBE(SubmitRecommendationParams) {
  using P = SubmitRecommendationParams;
  return json::record<P>("SubmitRecommendationParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::scenario_id>("scenario_id", "Scenario id from list_scenarios."),
      param<&P::run_label>("run_label", "Label of this run (the same label again replaces the previous answer for the scenario)."),
      param<&P::products>("products", "Up to three products, best first.").with_default(),
      param<&P::missing>("missing", "What the agent could not find and would have needed.").with_default(),
      param<&P::no_fit>("no_fit", "True when no product of the site fits the need.").with_default(),
  });
}

// `name` and `need` have no default, so only `scope` is optional. In the positional form the order
// of the fields gives the values their meaning, so a new field belongs at the end.
BRINVALK_JSON_DESCRIBE(ScenarioParam) {
  using P = ScenarioParam;
  // scope may be left out of the positional form too.
  return json::record<P>("ScenarioParam", {
      param<&P::name>("name"),
      param<&P::need>("need"),
      param<&P::scope>("scope").with_default(),
  });
}

// Sends scenarios for one crawl in a single call. `scenarios` has no description, so a client
// learns its shape from the schema alone.
BRINVALK_JSON_DESCRIBE(ProposeScenariosParams) {
  using P = ProposeScenariosParams;
  return json::record<P>("ProposeScenariosParams", {
      param<&P::crawl_id>("crawl_id", kCrawlId),
      param<&P::scenarios>("scenarios"),
  });
}

// The fix_findings prompt looks at `crawl_id` first and at `url` second, and asks the user when
// both are absent. Both therefore have to stay optional. Without `issue_id` the prompt covers all
// findings.
BRINVALK_JSON_DESCRIBE(FixFindingsArgs) {
  using P = FixFindingsArgs;
  return json::record<P>("FixFindingsArgs", {
      param<&P::crawl_id>("crawl_id", "Id of a finished crawl. Omit when `url` is given."),
      param<&P::url>("url", "Site URL to crawl when no crawl_id is given."),
      param<&P::issue_id>("issue_id", "Restrict the work to one finding id (see list_issues)."),
  });
}

// The default label is applied in run_recommendation_tests, not by this record, so the wording
// here and the fallback there have to be changed together.
BRINVALK_JSON_DESCRIBE(RunArgs) {
  using P = RunArgs;
  return json::record<P>("RunArgs", {
      param<&P::crawl_id>("crawl_id", "Id of the crawl whose scenarios to run."),
      param<&P::run_label>("run_label", "Label of this run, so two runs can be compared. Default: \"agent run\"."),
  });
}

// Shared by three prompts, so a key added here becomes an argument of all three. Their bodies use
// `crawl_id` directly as a string and have no branch for a missing id.
BRINVALK_JSON_DESCRIBE(CrawlArg) {
  using P = CrawlArg;
  return json::record<P>("CrawlArg", {
      param<&P::crawl_id>("crawl_id", "Id of a finished crawl (see list_crawls)."),
  });
}

// When both keys are given, seo_audit uses the crawl and does not mention the URL.
BRINVALK_JSON_DESCRIBE(AuditArgs) {
  using P = AuditArgs;
  return json::record<P>("AuditArgs", {
      param<&P::crawl_id>("crawl_id", "Id of an existing finished crawl. Omit to have the agent start one."),
      param<&P::url>("url", "Site URL to crawl when no crawl_id is given."),
  });
}
