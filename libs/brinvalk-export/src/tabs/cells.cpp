// One cell per column and page: the same value in every tab that lists the column.
#include <unicode/uchar.h>

#include <cmath>
#include <set>

#include "brinvalk/core/records/render_results.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/util.hpp"

namespace brinvalk::exports::columns {

namespace {

using Strings = std::vector<std::string>;

// Infinity and NaN become an empty cell, so a bad ratio does not reach a numeric column.
Cell rounded(double v, int decimals) {
  double r = round_to(v, decimals);
  return std::isfinite(r) ? Cell{r} : empty_cell();
}

Cell count(std::uint64_t n) { return static_cast<std::int64_t>(n); }

// i counts from zero. A missing entry and an empty one look the same here, since text_cell turns
// empty text into an empty cell.
Cell nth(const Strings& list, std::size_t i) { return i < list.size() ? text_cell(list[i]) : empty_cell(); }

// Unlike nth, this tells the two apart: an entry that exists but is empty gives 0, a missing one
// gives an empty cell.
Cell nth_length(const Strings& list, std::size_t i) {
  return i < list.size() ? count(char_count(list[i])) : empty_cell();
}

Cell header(const core::PageRecord& page, std::string_view name) { return text_cell(util::header_value(page, name)); }

// The separator goes between entries only: "a" and "b" with "; " give "a; b". An empty list gives
// an empty cell, not empty text.
Cell joined(const Strings& list, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return text_cell(std::move(out));
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The hex digits of a percent escape ("%C3%A9" in a lower-case path) are no
// capitals: the URL rule that lists capitals in paths skips them too.
bool has_upper(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // The escape is stepped over as a unit of three. In "/caf%C3%A9" both escapes are skipped and
    // the answer is false. A "%" without two hex digits after it is read as an ordinary character.
    if (s[i] == '%' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2])) {
      i += 3;
      continue;
    }
    // utf8_next moves i past the character it decodes, which is what carries the loop forward.
    // Upper case is judged by ICU, so capitals outside ASCII count too.
    if (u_isupper(static_cast<UChar32>(core::utf8_next(s, i)))) return true;
  }
  return false;
}

// True when a path segment occurs twice, not necessarily side by side: "/a/b/a" repeats "a". Case
// matters, and empty segments from "//" are ignored. The set holds views into path, so no text is
// copied.
bool repeated_segment(std::string_view path) {
  std::set<std::string_view> seen;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (!seg.empty() && !seen.insert(seg).second) return true;
    // For the last segment, end is path.size(), so start becomes one more than that and the loop
    // ends.
    start = end + 1;
  }
  return false;
}

std::string_view readability_grade(double score) {
  // Each limit belongs to the higher grade, and the tests must run from high to low: 60 is
  // "Standard", 59.9 is "Fairly Difficult".
  if (score >= 90) return "Very Easy";
  if (score >= 80) return "Easy";
  if (score >= 70) return "Fairly Easy";
  if (score >= 60) return "Standard";
  if (score >= 50) return "Fairly Difficult";
  if (score >= 30) return "Difficult";
  return "Very Difficult";
}

// A page the audit did not check, or could not, has no counts: 0 would say
// it passed. Records written before the rendered flag existed show it by
// their kept HTML or their violations.
bool axe_counted(const core::PageRecord& page, const TabExtras& extras) {
  // These three rule a page out whatever else it holds. The next line then asks for a sign that
  // the page was rendered or has violations.
  if (!page.data || extras.audit_off || core::accessibility_audit_failed(page.fetch)) return false;
  return page.fetch.rendered || page.fetch.rendered_html || !page.axe_violations.empty();
}

Cell axe_impact_count(const core::PageRecord& page, const TabExtras& extras, std::string_view impact) {
  if (!axe_counted(page, extras)) return empty_cell();
  std::uint64_t n = 0;
  // The comparison yields 0 or 1, which is added up. A result of 0 here means the page was checked
  // and has none of that impact; an unchecked page has already left with an empty cell.
  for (const auto& v : page.axe_violations) n += core::iequals_ascii(v.impact, impact);
  return count(n);
}

template <class T>
Cell opt_int(const std::optional<T>& v) {
  return v ? Cell{static_cast<std::int64_t>(*v)} : empty_cell();
}

// Columns whose cell is Empty for a page without parsed content.
bool needs_content(std::uint8_t id) {
  // A column that reads parsed content has to be listed here, or a page without content would show
  // the defaults of an empty record: 0 for a count, "Index" for column 105. Columns that read the
  // page or fetch record, such as 8 and 14, are not listed, nor are those that deal with missing
  // content themselves, such as 33 and 96 to 104.
  switch (id) {
    case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
    case 32: case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44:
    case 45: case 46: case 49: case 61: case 62: case 64: case 65: case 70: case 87: case 88: case 89: case 90:
    case 91: case 92: case 93: case 94: case 95: case 105: case 106: case 107: case 108: case 109: case 110:
    case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119: case 120: case 121:
    case 123: case 124: case 125: case 136: case 143: case 144: case 145:
      return true;
    default:
      return false;
  }
}

// Columns shown from the page's own links.
bool shows_page_links(std::uint8_t id) { return id == 40 || id == 41 || id == 87 || id == 125; }

// Gives the value of one built-in column. The id is the column's identity, so a number must keep
// its meaning across needs_content, shows_page_links, the two cells_read functions and this
// switch.
Cell builtin_cell(std::uint8_t id, const core::PageRecord& page, const TabExtras& extras,
                  const util::PageLinkFacts* links) {
  if (needs_content(id) && !page.data) return empty_cell();
  // Stands in for missing content so that d can be a plain reference. Columns that would show its
  // defaults as facts have already returned above.
  static const core::PageData kNoData;
  const core::PageData& d = page.data ? *page.data : kNoData;
  const core::FetchResult& f = page.fetch;
  std::optional<util::PageLinkFacts> own;
  // Facts handed in by the caller win; otherwise they are worked out from the page's own links,
  // and only when one of the four link columns asks. The result refers to own or to *links, so it
  // must not outlive this call.
  auto link_facts = [&]() -> const util::PageLinkFacts& {
    if (links) return *links;
    if (!own) own = util::page_link_facts(d.links);
    return *own;
  };
  switch (id) {
    case 0: return text_cell(page.url);
    case 1: return text_cell(f.content_type);
    case 2: return std::int64_t{util::first_response_status(page)};
    case 3: return text_cell(util::page_status_text(page));
    case 4: return std::string(util::indexability_label(page.indexability));
    case 5:
      return page.indexability_reason ? text_cell(core::canonical_status_category_label(*page.indexability_reason))
                                      : empty_cell();
    case 6: return nth(d.titles, 0);
    case 7: return nth_length(d.titles, 0);
    case 8: return opt_int(page.title_px);
    case 9: return nth(d.titles, 1);
    case 10: return nth_length(d.titles, 1);
    case 11: return count(d.titles.size());
    case 12: return nth(d.meta_descriptions, 0);
    case 13: return nth_length(d.meta_descriptions, 0);
    case 14: return opt_int(page.desc_px);
    case 15: return nth(d.meta_descriptions, 1);
    case 16: return nth_length(d.meta_descriptions, 1);
    case 17: return count(d.meta_descriptions.size());
    case 18: return nth(d.meta_keywords, 0);
    case 19: return nth_length(d.meta_keywords, 0);
    case 20: return count(d.meta_keywords.size());
    case 21: return nth(d.h1, 0);
    case 22: return nth_length(d.h1, 0);
    case 23: return nth(d.h1, 1);
    case 24: return nth_length(d.h1, 1);
    case 25: return count(d.h1.size());
    case 26: return nth(d.h2, 0);
    case 27: return nth_length(d.h2, 0);
    case 28: return nth(d.h2, 1);
    case 29: return nth_length(d.h2, 1);
    case 30: return count(d.h2.size());
    case 31: return nth(d.directives.meta_robots, 0);
    case 32: return nth(d.directives.meta_robots, 1);
    case 33:
      // The parsed directive comes first. The raw header is the fallback, and it keeps the column
      // filled for a page whose content was not parsed, which is why 33 is missing from
      // needs_content.
      if (page.data && !d.directives.x_robots.empty()) return text_cell(d.directives.x_robots.front());
      return header(page, "x-robots-tag");
    case 34: return nth(d.directives.x_robots, 1);
    case 35: return text_cell(d.meta_refresh);
    case 36: return nth(d.canonicals, 0);
    case 37: return count(d.canonicals.size());
    // Without a canonical the flag says nothing, so the cell is empty rather than False.
    case 38: return d.canonicals.empty() ? empty_cell() : Cell{d.canonical_relative};
    case 39:
      if (d.canonicals.empty()) return std::string("Missing");
      // Only the first canonical is compared, byte for byte, so a difference of one trailing slash
      // already counts as "Other URL".
      return std::string(d.canonicals.front() == page.url ? "Self" : "Other URL");
    case 40: return text_cell(link_facts().next);
    case 41: return text_cell(link_facts().prev);
    case 42: return text_cell(d.amp_html_url);
    case 43: return d.is_amp;
    case 44: return count(d.word_count);
    case 45: return count(d.sentence_count);
    case 46:
      // Guards the division: 250 words in 20 sentences give 12.5, and no sentences give an empty
      // cell instead of infinity.
      if (d.sentence_count == 0) return empty_cell();
      return rounded(static_cast<double>(d.word_count) / static_cast<double>(d.sentence_count), 1);
    case 47: return page.readability ? rounded(*page.readability, 1) : empty_cell();
    case 48:
      return page.readability ? Cell{std::string(readability_grade(*page.readability))} : empty_cell();
    case 49:
      // Share of text in the HTML, in percent: 2,500 of 40,000 gives 6.25. Multiplying by 100.0 as
      // a double keeps the division from being cut to whole numbers.
      if (d.html_len == 0) return empty_cell();
      return rounded(static_cast<double>(d.body_text_len) * 100.0 / static_cast<double>(d.html_len), 2);
    case 50: return count(f.size_bytes);
    case 51: return std::int64_t{page.depth};
    case 52: return page.link_score ? rounded(*page.link_score, 3) : empty_cell();
    case 53: return std::int64_t{page.inlinks};
    case 54: return std::int64_t{page.unique_inlinks};
    case 55:
      // One page's equal share of the crawl in percent: with 400 pages each gets 0.25. The value
      // does not depend on the page.
      if (extras.page_count == 0) return empty_cell();
      return rounded(100.0 / static_cast<double>(extras.page_count), 4);
    case 56: return std::int64_t{page.outlinks};
    case 57: return std::int64_t{page.external_outlinks};
    case 58: return page.near_duplicate_similarity ? rounded(*page.near_duplicate_similarity, 3) : empty_cell();
    case 59: return text_cell(page.near_duplicate_of);
    case 60: return text_cell(page.duplicate_of);
    case 61: return count(page.spelling_errors.size());
    case 62: return text_cell(d.lang);
    case 63: return text_cell(page.main_keyword);
    case 64: return text_cell(d.charset);
    case 65: return text_cell(d.viewport);
    case 66: {
      // An HTTP redirect goes before a meta refresh here, and column 67 asks in the same order, so
      // the target and its type describe the same step.
      auto target = util::redirect_target(page);
      if (!target) target = util::meta_refresh_target(page);
      return text_cell(target);
    }
    case 67:
      if (!util::redirect_hops(page).empty()) return std::string("HTTP Redirect");
      if (util::meta_refresh_target(page)) return std::string("Meta Refresh");
      return empty_cell();
    case 68:
      // Time and status both 0 are read as no response at all. A status with 0 ms still shows 0;
      // otherwise milliseconds become seconds, 1234 to 1.234.
      if (f.response_ms == 0 && f.status == 0) return empty_cell();
      return static_cast<double>(f.response_ms) / 1000.0;
    case 69: return header(page, "last-modified");
    case 70: return text_cell(d.content_hash);
    case 71: return page.in_sitemap;
    case 72: return page.blocked_by_robots;
    case 73: return count(char_count(page.url));
    case 74: return has_upper(util::url_path(page.url));
    case 75: return util::url_path(page.url).find('_') != std::string::npos;
    case 76:
      // A raw space is looked for in the whole URL, the escaped one only in what url_path returns.
      return page.url.find(' ') != std::string::npos || util::url_path(page.url).find("%20") != std::string::npos;
    case 77: return page.url.find('?') != std::string::npos;
    case 78: return has_non_ascii(page.url);
    // Looks at the path because the scheme's own "//" would make the whole URL match every time.
    case 79: return util::url_path(page.url).find("//") != std::string::npos;
    case 80: return repeated_segment(util::url_path(page.url));
    case 81:
      if (page.url.starts_with("https://")) return std::string("HTTPS");
      if (page.url.starts_with("http://")) return std::string("HTTP");
      return empty_cell();
    case 82: return header(page, "strict-transport-security");
    case 83: return header(page, "x-content-type-options");
    case 84: return header(page, "x-frame-options");
    case 85: return header(page, "referrer-policy");
    case 86: return header(page, "content-security-policy");
    case 87:
      // The count has a meaning only on an https page; elsewhere the cell is empty, not 0.
      // cells_read_page_links repeats this condition, so the two have to change together.
      if (!page.url.starts_with("https://")) return empty_cell();
      return count(link_facts().insecure_resources);
    case 88: return count(d.hreflang.size());
    case 89: return count(d.structured.types.size());
    case 90: return joined(d.structured.types, "; ");
    case 91: return count(d.structured.json_ld.size());
    case 92: return joined(d.structured.microdata_types, "; ");
    case 93: return joined(d.structured.rdfa_types, "; ");
    case 94: return count(d.structured.parse_errors.size());
    case 95: return joined(d.structured.parse_errors, " | ");
    case 96: return meta_property_value(page.data ? &d.og : nullptr, "title");
    case 97: return meta_property_value(page.data ? &d.og : nullptr, "description");
    case 98: return meta_property_value(page.data ? &d.og : nullptr, "image");
    case 99: return meta_property_value(page.data ? &d.og : nullptr, "url");
    case 100: return meta_property_value(page.data ? &d.og : nullptr, "type");
    case 101: return meta_property_value(page.data ? &d.twitter : nullptr, "card");
    case 102: return meta_property_value(page.data ? &d.twitter : nullptr, "title");
    case 103: return meta_property_value(page.data ? &d.twitter : nullptr, "description");
    case 104: return meta_property_value(page.data ? &d.twitter : nullptr, "image");
    // The robots value "none" stands for noindex and nofollow together, so it is asked for in this
    // column and the next.
    case 105: return std::string(d.directives.noindex || d.directives.none ? "Noindex" : "Index");
    case 106: return std::string(d.directives.nofollow || d.directives.none ? "Nofollow" : "Follow");
    case 107: return d.directives.noarchive;
    case 108: return d.directives.nosnippet;
    case 109: return d.directives.noimageindex;
    case 110: return text_cell(d.directives.max_snippet);
    case 111: return text_cell(d.directives.max_image_preview);
    case 112: return text_cell(d.directives.max_video_preview);
    case 113: return text_cell(d.directives.unavailable_after);
    case 114: return d.directives.outside_head;
    case 115: return d.has_head;
    case 116: return count(d.head_count);
    case 117: return count(d.body_count);
    case 118: return count(d.elements_outside_head.size());
    case 119: return count(f.console_log.size());
    case 120: return count(count_console_errors(f.console_log));
    // Records written before the flag existed tell it by their kept HTML.
    case 121: return f.rendered || f.rendered_html.has_value();
    // The size in bytes. A page known to be rendered but without kept HTML has an empty cell here
    // while column 121 says True.
    case 122: return f.rendered_html ? count(f.rendered_html->size()) : empty_cell();
    case 123: return f.screenshot_png.has_value();
    // True means the viewport is absent; a tag holding nothing but whitespace counts as absent.
    case 124: return !d.viewport || core::trim_unicode_ws(*d.viewport).empty();
    case 125: return text_cell(link_facts().mobile_alt);
    case 126: return page.perf ? opt_int(page.perf->lcp_ms) : empty_cell();
    case 127: return page.perf ? text_cell(page.perf->lcp_element) : empty_cell();
    case 128: return page.perf && page.perf->cls ? rounded(*page.perf->cls, 3) : empty_cell();
    case 129: return page.perf ? opt_int(page.perf->tbt_ms) : empty_cell();
    case 130: return page.perf ? opt_int(page.perf->fcp_ms) : empty_cell();
    case 131: return page.perf ? opt_int(page.perf->ttfb_ms) : empty_cell();
    case 132: return page.perf ? opt_int(page.perf->load_ms) : empty_cell();
    case 133: return page.perf ? count(page.perf->transfer_bytes) : empty_cell();
    case 134: return page.perf ? Cell{std::int64_t{page.perf->request_count}} : empty_cell();
    case 135:
      if (!page.perf) return empty_cell();
      return std::string(page.perf->throttled ? "Mobile (CPU 4x slower, Slow 4G)" : "Desktop");
    case 136: return axe_counted(page, extras) ? count(page.axe_violations.size()) : empty_cell();
    case 137: return axe_impact_count(page, extras, "critical");
    case 138: return axe_impact_count(page, extras, "serious");
    case 139: return axe_impact_count(page, extras, "moderate");
    case 140: return axe_impact_count(page, extras, "minor");
    case 141: {
      Strings ids;
      for (const auto& v : page.axe_violations) ids.push_back(v.id);
      return joined(ids, "; ");
    }
    case 142: {
      // A page without an entry has 0 findings, not an empty cell, unlike the accessibility counts
      // above.
      auto it = extras.finding_counts.find(page.url);
      return std::int64_t{it == extras.finding_counts.end() ? 0 : it->second};
    }
    case 143: return count(d.toc_links);
    case 144: return count(d.tables);
    case 145: return count(d.lists);
    default: return empty_cell();
  }
}

}  // namespace

// True for a raw byte above 0x7F or for an escape that stands for one: "%C3" is 12 * 16 + 3 = 195
// and counts, "%20" is 32 and does not. A "%" without two hex digits after it is passed over.
bool has_non_ascii(std::string_view url) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (static_cast<unsigned char>(url[i]) > 0x7F) return true;
    if (url[i] == '%' && i + 2 < url.size()) {
      int hi = hex(url[i + 1]), lo = hex(url[i + 2]);
      if (hi >= 0 && lo >= 0 && hi * 16 + lo >= 0x80) return true;
    }
  }
  return false;
}

// Finds the first entry, in list order, whose property is the name itself or one prefix and the
// name. Properties are lowercased but name is not, so callers must pass it in lower case. A match
// with an empty value ends the search with an empty cell; later entries are not tried.
Cell meta_property_value(const std::vector<std::pair<std::string, std::string>>* entries, std::string_view name) {
  if (!entries) return empty_cell();
  for (const auto& [property, value] : *entries) {
    std::string lower = core::ascii_lowercase(property);
    if (lower == name) return text_cell(value);
    // "og:url" is the page's own; "og:image:url" and "og:image:type" describe
    // its image and stand before "og:url" and "og:type" on many pages.
    if (lower.size() > name.size() && lower.ends_with(name) && lower[lower.size() - name.size() - 1] == ':' &&
        lower.find(':') == lower.size() - name.size() - 1)
      return text_cell(value);
  }
  return empty_cell();
}

// A message counts once however many of the tests it meets. "uncaught" may stand anywhere, but the
// words "error" and "exception" must open the message after leading whitespace, so "No error
// found" is not counted.
std::uint64_t count_console_errors(const std::vector<std::string>& messages) {
  std::uint64_t n = 0;
  for (const auto& m : messages) {
    std::string_view s = m;
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t at = i;
      if (!core::is_unicode_whitespace(core::utf8_next(s, i))) {
        // utf8_next has already moved past the first character that is not whitespace, so the
        // index goes back to where that character began.
        i = at;
        break;
      }
    }
    std::string lower = core::ascii_lowercase(s.substr(i));
    n += lower.starts_with("error") || lower.starts_with("[error") || lower.find("uncaught") != std::string::npos ||
         lower.starts_with("exception") || lower.starts_with("[exception");  // the renderer's uncaught exceptions
  }
  return n;
}

// Lets the caller find out beforehand whether builtin_cell would ask for link facts on this page.
// It must agree with the cases there that call link_facts: 40, 41, 87 and 125, with 87 only on
// https.
bool cells_read_page_links(const std::vector<ExportColumn>& cols, const core::PageRecord& page) {
  if (!page.data) return false;
  for (const auto& c : cols)
    if (auto* b = std::get_if<Builtin>(&c.source); b && shows_page_links(b->id))
      if (b->id != 87 || page.url.starts_with("https://")) return true;
  return false;
}

// Columns 121 to 123 look at the kept HTML or the screenshot. A new column that reads either has
// to be brought into this range test.
bool cells_read_page_files(const std::vector<ExportColumn>& cols) {
  for (const auto& c : cols)
    if (auto* b = std::get_if<Builtin>(&c.source); b && b->id >= 121 && b->id <= 123) return true;
  return false;
}

// Picks the reader by the kind of the column's source. std::visit needs an overload for each kind,
// so a new kind without one fails to compile. links may be null, in which case link columns work
// from the page's own links.
Cell page_cell_value(const ExportColumn& column, const core::PageRecord& page, const TabExtras& extras,
                     const util::PageLinkFacts* links) {
  struct Visit {
    const core::PageRecord& page;
    const TabExtras& extras;
    const util::PageLinkFacts* links;
    bool numeric;
    Cell operator()(const Builtin& b) const { return builtin_cell(b.id, page, extras, links); }
    Cell operator()(const HreflangLanguage& h) const {
      // n counts from zero, so the language and URL columns with the same n describe the same
      // hreflang entry. A page with fewer entries gets an empty cell.
      if (!page.data || h.n >= page.data->hreflang.size()) return empty_cell();
      return text_cell(page.data->hreflang[h.n].lang);
    }
    Cell operator()(const HreflangUrl& h) const {
      if (!page.data || h.n >= page.data->hreflang.size()) return empty_cell();
      return text_cell(page.data->hreflang[h.n].url);
    }
    Cell operator()(const CustomSearch& c) const {
      if (!page.data) return empty_cell();
      const bool* met = page.data->custom_search.find(c.name);
      // A null pointer means this page has no result for that search name, which stays empty;
      // False is kept for a search that has a result and was not met.
      return met ? Cell{*met} : empty_cell();
    }
    Cell operator()(const CustomExtractor& c) const {
      if (!page.data) return empty_cell();
      const auto* values = page.data->custom_extraction.find(c.name);
      return values ? joined(*values, " | ") : empty_cell();
    }
    Cell operator()(const CustomScript& c) const {
      if (!page.data) return empty_cell();
      const std::string* value = page.data->custom_js.find(c.name);
      return value ? text_cell(*value) : empty_cell();
    }
    Cell operator()(const Imported& i) const {
      // Three lookups in a row: import source, column position, then the page's URL as an exact
      // key. A miss at one of them gives an empty cell.
      auto s = extras.imported.find(i.source);
      if (s == extras.imported.end()) return empty_cell();
      auto c = s->second.find(i.position);
      if (c == s->second.end()) return empty_cell();
      auto v = c->second.find(page.url);
      if (v == c->second.end()) return empty_cell();
      // The number is used only when the column is numeric; otherwise the imported text is shown.
      // A numeric column falls back to the text where no number is held, so its cells can mix both
      // types.
      if (v->second.number && numeric) {
        return std::isfinite(*v->second.number) ? Cell{*v->second.number} : empty_cell();
      }
      return text_cell(v->second.text);
    }
  };
  return std::visit(Visit{page, extras, links, column.numeric}, column.source);
}

}  // namespace brinvalk::exports::columns
