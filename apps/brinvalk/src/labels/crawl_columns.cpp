/*
 * Turns one crawled page record into the text of its table cells, and column codes into names and
 * translated headers. Everything hangs on the enumeration: its numeric value indexes the name
 * table, the name completes the header's translation key, and the same value selects a case in the
 * cell switch. Cells draw on the fetch result, the optional parsed page data and the optional
 * performance metrics, and where such a part is missing its cells are blank rather than zero.
 * Small helpers share the list, length and separator handling, so cells of one sort treat empty
 * input alike.
 */
#include "labels/crawl_columns.hpp"

#include <charconv>

#include "brinvalk/core/text.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/export/util.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::ui {

namespace {

// Entry i belongs to the enumerator with value i, so a column added or moved there must be added
// or moved here too. One name too many fails to compile, but one too few only leaves an empty name
// at the end, and a swap goes unnoticed.
constexpr std::array<std::string_view, kCrawlColumnCount> kNames = {
    "address", "content_type", "status_code", "status", "indexability", "indexability_status", "title", "title_len",
    "title_px", "meta_description", "meta_desc_len", "meta_desc_px", "h1", "h1_len", "h2", "h2_len", "word_count",
    "in_page_anchors", "tables", "lists", "size", "response_time", "depth", "inlinks", "unique_inlinks", "outlinks",
    "external_outlinks", "link_score", "canonical", "meta_robots", "hash", "redirect_url", "redirect_type", "lang",
    "image_alt", "crawled", "sentences", "readability", "closest_similarity", "near_duplicates", "hreflang",
    "structured_types", "og_title", "twitter_card", "viewport", "in_sitemap", "header", "cookie", "main_keyword",
    "meta_keywords", "search_results", "extracted", "script_results", "lcp", "lcp_element", "cls", "tbt", "fcp",
    "ttfb", "page_weight", "requests",
};

constexpr std::string_view kJoin = " \u00B7 ";
constexpr std::string_view kDash = "\u2013";

// Plain digits without grouping separators, unlike format_count, for codes and lengths. The
// largest 64-bit value has 20 digits, so the 24-byte buffer always suffices and the error code of
// to_chars need not be read.
std::string decimal(std::uint64_t n) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

std::string first(const std::vector<std::string>& list) { return list.empty() ? std::string() : list.front(); }

// The length of the first entry alone, in characters as the analysis counts them. An empty list
// gives "0", so a parsed page without a title shows 0 while a page that was never parsed shows a
// blank.
std::string first_length(const std::vector<std::string>& list) {
  return list.empty() ? "0" : decimal(analysis::text::char_count(list.front()));
}

std::string optional_text(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// The address comparison recognises the first item even when that item is empty. With ", " the
// list {"", "a"} becomes ", a"; testing only whether the output is empty would drop the separator
// and hide the empty entry.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty() || &item != &items.front()) out += sep;
    out += item;
  }
  return out;
}

// The first match wins, and null means there is none. The pointer refers to the value inside the
// list, so it must not outlive the headers or a change to them.
const std::string* header_named(const core::HeaderList& headers, std::string_view name, bool any_case) {
  for (const auto& [k, v] : headers)
    if (any_case ? core::iequals_ascii(k, name) : k == name) return &v;
  return nullptr;
}

// One entry per configured search, in stored order, with a translated yes or no: in English
// "price: Yes · stock: No". The names themselves are not translated.
std::string search_results(const core::PageData& d) {
  std::vector<std::string> items;
  for (const auto& [name, found] : d.custom_search)
    items.push_back(name + ": " + i18n::translate_key(found ? "ui.yes" : "ui.no"));
  return joined(items, kJoin);
}

// Two levels of separators: the values of one extraction are joined with " | ", the extractions
// with the middle dot. An extraction that matched nothing keeps its name and shows a dash, so it
// stays apart from one that was not configured.
std::string extraction_results(const core::PageData& d) {
  std::vector<std::string> items;
  for (const auto& [name, values] : d.custom_extraction)
    items.push_back(name + ": " + (values.empty() ? std::string(kDash) : joined(values, " | ")));
  return joined(items, kJoin);
}

// An empty script result shows as a dash after its name, as an extraction without values does.
std::string script_results(const core::PageData& d) {
  std::vector<std::string> items;
  for (const auto& [name, text] : d.custom_js) items.push_back(name + ": " + (text.empty() ? std::string(kDash) : text));
  return joined(items, kJoin);
}

}  // namespace

// A value beyond the table yields "address", which agrees with cell_text showing the page's URL
// for such a column.
std::string_view column_name(CrawlColumn c) {
  auto i = static_cast<std::size_t>(c);
  return i < kNames.size() ? kNames[i] : kNames[0];
}

// The name is part of the translation key, so renaming a column also means renaming its
// "crawl.col." entry in the locale tables.
std::string column_header(CrawlColumn c) { return i18n::translate_key("crawl.col." + std::string(column_name(c))); }

std::string resource_kind_content_type(core::ResourceType kind) {
  using core::ResourceType;
  switch (kind) {
    case ResourceType::Html: return "text/html";
    case ResourceType::Js: return "application/javascript";
    case ResourceType::Css: return "text/css";
    case ResourceType::Image: return "image/jpeg";
    case ResourceType::Pdf: return "application/pdf";
    case ResourceType::Media: return i18n::translate_key("ui.resource.media");
    case ResourceType::Font: return i18n::translate_key("ui.resource.font");
    case ResourceType::Other: return i18n::translate_key("ui.resource.other");
    case ResourceType::Unknown: return {};
  }
  return {};
}

// The robots check comes first because a blocked page would otherwise be judged by its status, and
// a status of 0 would read as "No Response". Any non-zero status returns the server's stored text
// untranslated, even when that text is empty.
std::string status_text(const core::PageRecord& page) {
  if (page.blocked_by_robots) return i18n::translate_key("ui.status.blocked_by_robots");
  if (page.fetch.status != 0) return page.fetch.status_text;
  return i18n::translate_key("ui.status.no_response");
}

std::string cell_text(const core::PageRecord& page, CrawlColumn column) {
  using C = CrawlColumn;
  const auto& f = page.fetch;
  const core::PageData* d = page.data ? &*page.data : nullptr;
  const bool responded = f.status != 0;
  // Runs the given function only when the page has parsed data and returns a blank otherwise, so
  // the functions passed in may use the data without a check of their own.
  auto parsed = [&](auto&& make) -> std::string { return d ? make(*d) : std::string(); };
  auto counted = [](std::uint64_t n) { return i18n::format_count(n); };
  // The pointer to member lets one helper serve the four millisecond timings. A page without
  // metrics and metrics without this value both give a blank, so a missing measurement is never
  // shown as 0.
  auto perf_ms = [&](std::optional<std::uint64_t> core::PerfMetrics::*field) {
    return page.perf && ((*page.perf).*field) ? counted(*((*page.perf).*field)) : std::string();
  };
  // Scores and ratios keep "." in every language, as the exports write them.
  auto fixed = [](const std::optional<double>& v, int decimals) { return v ? fixed_decimals(*v, decimals) : std::string(); };

  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // new column. Until it has a case, such a column falls through to the URL after the switch.
  switch (column) {
    case C::address: return page.url;
    // The content type received with the response wins; the resource kind is consulted only when
    // none was stored.
    case C::content_type: return f.content_type ? *f.content_type : resource_kind_content_type(page.resource_type);
    case C::status_code: return responded ? decimal(f.status) : std::string();
    case C::status: return status_text(page);
    case C::indexability:
      // Just two texts exist here: any state other than Indexable reads as non-indexable. The
      // reason has its own column.
      return i18n::translate_key(page.indexability == core::Indexability::Indexable ? "ui.indexability.indexable"
                                                                                     : "ui.indexability.non_indexable");
    case C::indexability_status:
      return page.indexability_reason ? i18n::indexability_reason_label(*page.indexability_reason) : std::string();
    case C::title: return parsed([](auto& d) { return first(d.titles); });
    case C::meta_description: return parsed([](auto& d) { return first(d.meta_descriptions); });
    case C::h1: return parsed([](auto& d) { return first(d.h1); });
    case C::h2: return parsed([](auto& d) { return first(d.h2); });
    case C::canonical: return parsed([](auto& d) { return first(d.canonicals); });
    case C::meta_robots: return parsed([](auto& d) { return first(d.directives.meta_robots); });
    case C::title_len: return parsed([](auto& d) { return first_length(d.titles); });
    case C::meta_desc_len: return parsed([](auto& d) { return first_length(d.meta_descriptions); });
    case C::h1_len: return parsed([](auto& d) { return first_length(d.h1); });
    case C::h2_len: return parsed([](auto& d) { return first_length(d.h2); });
    // The pixel widths are stored on the page record and not in the parsed data, so they depend
    // only on their own optional value.
    case C::title_px: return page.title_px ? decimal(*page.title_px) : std::string();
    case C::meta_desc_px: return page.desc_px ? decimal(*page.desc_px) : std::string();
    case C::word_count: return parsed([&](auto& d) { return counted(d.word_count); });
    case C::in_page_anchors: return parsed([&](auto& d) { return counted(d.toc_links); });
    case C::tables: return parsed([&](auto& d) { return counted(d.tables); });
    case C::lists: return parsed([&](auto& d) { return counted(d.lists); });
    // Size and response time are blank without a response, because a 0 would look like a measured
    // value.
    case C::size: return responded ? counted(f.size_bytes) : std::string();
    case C::response_time: return responded ? counted(f.response_ms) : std::string();
    case C::depth: return decimal(page.depth);
    case C::inlinks: return counted(page.inlinks);
    case C::unique_inlinks: return counted(page.unique_inlinks);
    case C::outlinks: return counted(page.outlinks);
    case C::external_outlinks: return counted(page.external_outlinks);
    // Scores get one decimal, while similarity and layout shift get three, since their differences
    // lie in the later digits.
    case C::link_score: return fixed(page.link_score, 1);
    case C::readability: return fixed(page.readability, 1);
    case C::closest_similarity: return fixed(page.near_duplicate_similarity, 3);
    case C::cls: return page.perf ? fixed(page.perf->cls, 3) : std::string();
    case C::hash: return parsed([](auto& d) { return d.content_hash; });
    case C::lang: return parsed([](auto& d) { return optional_text(d.lang); });
    case C::viewport: return parsed([](auto& d) { return optional_text(d.viewport); });
    // The Location as received may be relative: the cell shows the URL it
    // leads to, as the exports do.
    case C::redirect_url: return exports::util::redirect_target(page).value_or(std::string());
    case C::redirect_type:
      // Shows the status of the first hop, not of the last: a chain of 301 and then 302 gives 301.
      // The early return also protects front(), which must not be called on an empty chain.
      if (f.redirect_chain.empty()) return {};
      return i18n::translate_key("ui.redirect.http", std::nullopt, {{"status", decimal(f.redirect_chain.front().status)}});
    case C::image_alt: return {};
    case C::crawled: {
      // This lookup is case-sensitive, so the header has to be stored in exactly this lower-case
      // spelling. Without it the cell is blank.
      const std::string* at = header_named(f.headers, "x-brinvalk-crawled-at", false);
      return at ? *at : std::string();
    }
    case C::sentences: return parsed([](auto& d) { return decimal(d.sentence_count); });
    case C::hreflang: return parsed([](auto& d) { return decimal(d.hreflang.size()); });
    // A flag rather than a count: "1" when the page is recorded as a near duplicate of another,
    // else "0".
    case C::near_duplicates: return page.near_duplicate_of ? "1" : "0";
    case C::structured_types: return parsed([](auto& d) { return joined(d.structured.types, ", "); });
    case C::og_title: return parsed([](auto& d) {
      const std::string* v = d.og.find("og:title");
      return v ? *v : std::string();
    });
    case C::twitter_card: return parsed([](auto& d) {
      const std::string* v = d.twitter.find("twitter:card");
      return v ? *v : std::string();
    });
    case C::in_sitemap: return i18n::translate_key(page.in_sitemap ? "ui.yes" : "ui.no");
    case C::header:
      // Out of all headers the cell shows Strict-Transport-Security alone, matched in any case but
      // printed with the name as received. Other headers leave it blank.
      for (const auto& [name, value] : f.headers)
        if (core::iequals_ascii(name, "strict-transport-security")) return name + ": " + value;
      return {};
    // Only the first cookie is shown, however many were set.
    case C::cookie: return f.cookies.empty() ? std::string() : f.cookies.front();
    case C::main_keyword: return optional_text(page.main_keyword);
    case C::meta_keywords: return parsed([](auto& d) { return joined(d.meta_keywords, " | "); });
    // These three helpers take the page data directly, so they can be handed to parsed without a
    // wrapping lambda.
    case C::search_results: return parsed(search_results);
    case C::extracted: return parsed(extraction_results);
    case C::script_results: return parsed(script_results);
    case C::lcp: return perf_ms(&core::PerfMetrics::lcp_ms);
    case C::lcp_element: return page.perf ? optional_text(page.perf->lcp_element) : std::string();
    case C::tbt: return perf_ms(&core::PerfMetrics::tbt_ms);
    case C::fcp: return perf_ms(&core::PerfMetrics::fcp_ms);
    case C::ttfb: return perf_ms(&core::PerfMetrics::ttfb_ms);
    case C::page_weight: return page.perf ? format_bytes(page.perf->transfer_bytes) : std::string();
    case C::requests: return page.perf ? counted(page.perf->request_count) : std::string();
  }
  return page.url;
}

}  // namespace brinvalk::desktop::ui

namespace brinvalk::desktop::i18n {

// The core library turns the stored text into an index, and the key list must follow that
// library's numbering. An index past the seven keys marks a text it does not know, which is
// returned as it came. For a known reason the core's English wording goes along as the default
// text.
std::string indexability_reason_label(std::string_view reason) {
  static constexpr std::string_view kKeys[] = {
      "crawl.indexability_reason.blocked_robots", "crawl.indexability_reason.unreachable",
      "crawl.indexability_reason.redirect",       "crawl.indexability_reason.client_error",
      "crawl.indexability_reason.server_error",   "crawl.indexability_reason.noindex",
      "crawl.indexability_reason.canonical_elsewhere",
  };
  auto index = core::status_category_from_label(reason);
  if (index >= std::size(kKeys)) return std::string(reason);
  return translate_key(kKeys[index], core::indexability_reason_label(index));
}

}  // namespace brinvalk::desktop::i18n
