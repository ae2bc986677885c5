// The twelve hreflang reports over one collection of annotated pages.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "brinvalk/analysis/lang_codes.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

namespace {

// An empty string passes, so callers test the length first.
bool all_ascii_letters(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Also passes an empty string; the region check asks for exactly three characters before calling
// it.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The keys of refs_to are views of the URL strings inside refs. Changing refs after indexing would
// leave them dangling, and a copied page would still point into the original's strings.
struct HreflangPage {
  std::vector<core::HreflangRef> refs;
  // Stands in as the page's own language when it has no hreflang tag to itself.
  std::optional<std::string> lang;
  bool canonicalised = false;
  // Positions in refs of the tags to each URL, in order: return-tag checks
  // look a page up once per tag pointing at it, which must not rescan refs.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> refs_to;

  void index_refs() {
    refs_to.clear();
    for (std::uint32_t i = 0; i < refs.size(); ++i) refs_to[refs[i].url].push_back(i);
  }
  // Returns a shared empty list for a URL without tags, so callers can loop over the result
  // without a check. The reference holds until the page is indexed again.
  const std::vector<std::uint32_t>& positions_to(std::string_view url) const {
    static const std::vector<std::uint32_t> kNone;
    auto it = refs_to.find(url);
    return it == refs_to.end() ? kNone : it->second;
  }
};

// The defaults describe a URL that is not in the crawl: found is false and the other fields carry
// no information.
struct Target {
  bool found = false;
  std::uint16_t status = 0;
  bool noindex = false;
  bool canonicalised = false;
  bool parsed = false;
  bool indexable = false;
};

// Remembers what the store said about each annotated URL. Alternates tend to name the same few
// URLs from many pages, and each URL then costs one lookup.
class Targets {
 public:
  // A URL that is not in the crawl is remembered as well, with found left false. A store error is
  // not, so a later call for the same URL asks again.
  core::Result<Target> get(store::StoreReadSeam& reader, const std::string& url) {
    if (auto it = memo_.find(url); it != memo_.end()) return it->second;
    auto record = reader.page_alternates_by_url(url);
    if (!record) return core::unexpected(record.error());
    Target t;
    if (*record) {
      const core::PageRecord& page = **record;
      t.found = true;
      t.status = util::first_response_status(page);
      t.parsed = page.data.has_value();
      // In robots directives "none" means noindex and nofollow together, so it counts here too.
      // This flag rests on the parsed page alone and stays false when there is no parsed data.
      t.noindex = page.data && (page.data->directives.noindex || page.data->directives.none);
      t.canonicalised = util::canonical_elsewhere(page, page.url).has_value();
      // The crawl's own judgement also counts: a redirect, an error page or a
      // PDF whose X-Robots-Tag says noindex is not indexable either.
      t.indexable = !t.noindex && !t.canonicalised && page.indexability == core::Indexability::Indexable;
    }
    memo_.emplace(url, t);
    return t;
  }

 private:
  std::unordered_map<std::string, Target> memo_;
};

// With no default case, a compiler that checks enum switches can point out a source added later.
// The empty string covers values outside the enum.
std::string_view source_name(core::HreflangSource s) {
  switch (s) {
    case core::HreflangSource::Html: return "HTML";
    case core::HreflangSource::Header: return "HTTP Header";
    case core::HreflangSource::Sitemap: return "Sitemap";
  }
  return "";
}

// Positions are stored in rising order, so the front one is the earliest tag on the page.
const core::HreflangRef* first_ref_to(const HreflangPage& page, std::string_view url) {
  const auto& at = page.positions_to(url);
  return at.empty() ? nullptr : &page.refs[at.front()];
}

// The annotation that names `url`'s language: the first one to it that is not
// x-default, else the first. A page that is both the English and the x-default
// version is still "en" where a page lists its x-default first.
const core::HreflangRef* language_ref_to(const HreflangPage& page, std::string_view url) {
  const core::HreflangRef* first = nullptr;
  for (auto i : page.positions_to(url)) {
    const auto& r = page.refs[i];
    if (!core::iequals_ascii(core::trim_unicode_ws(r.lang), "x-default")) return &r;
    if (!first) first = &r;
  }
  return first;
}

// Every language `page` names `url` by: its tags to it that are not
// x-default, or x-default when that is all it says. One URL may stand for
// several languages (en-GB and en-IE), so a return tag agrees with a page
// when it shares any of them.
std::vector<std::string_view> naming_langs(const HreflangPage& page, std::string_view url) {
  std::vector<std::string_view> langs, x_default;
  for (auto i : page.positions_to(url)) {
    const auto& r = page.refs[i];
    const auto lang = core::trim_unicode_ws(r.lang);
    (core::iequals_ascii(lang, "x-default") ? x_default : langs).push_back(lang);
  }
  // With no tag to the URL both lists are empty, and shares_lang then finds no match.
  return langs.empty() ? x_default : langs;
}

// Whole tags are compared without regard to case: "en-GB" matches "en-gb" but not "en".
bool shares_lang(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (auto x : a)
    for (auto y : b)
      if (core::iequals_ascii(x, y)) return true;
  return false;
}

}  // namespace

// The annotated pages, keyed by URL, and what is known of their targets.
struct HreflangCollection {
  // The ordered map gives the report rows in URL order, and its nodes stay in place, so the
  // indexed pages do not move as others are added.
  std::map<std::string, HreflangPage> pages;
  // Filled as reports ask for targets, so reports that share the collection also share the
  // lookups.
  Targets targets;
};

namespace {

// Works in two phases: the walk copies what the checks need from the annotated pages, and the
// indexing follows once the walk has succeeded.
core::Result<std::unique_ptr<HreflangCollection>> collect_hreflang(store::StoreReadSeam& reader) {
  auto c = std::make_unique<HreflangCollection>();
  // Of each record only what an annotated page's checks read: most pages
  // carry no annotation, and decoding them whole was most of each report.
  auto st = reader.for_each_page_alternates([&](const core::PageRecord& page) {
    if (!page.data || page.data->hreflang.empty()) return true;
    // If the walk delivers the same URL twice, the later record replaces the earlier one. The
    // reference index is left empty here.
    c->pages.insert_or_assign(page.url, HreflangPage{page.data->hreflang, page.data->lang,
                                                     util::canonical_elsewhere(page, page.url).has_value(), {}});
    return true;
  });
  if (!st) return core::unexpected(st.error());
  // Indexing waits until each page sits in the map, because the index views strings owned by that
  // page's refs.
  for (auto& [url, page] : c->pages) page.index_refs();
  return c;
}

}  // namespace

// Constructor and destructor are defined here, where HreflangCollection is a complete type,
// because destroying it through the owning pointer needs the full definition.
SharedCollections::SharedCollections() = default;
SharedCollections::~SharedCollections() = default;

// The first call walks the store and later calls return the same collection without looking at
// their reader, so one object must serve one store. The pointer belongs to this object and ends
// with it. A failed walk stores nothing, so the next call tries again.
core::Result<HreflangCollection*> SharedCollections::hreflang(store::StoreReadSeam& reader) {
  if (!hreflang_) {
    auto c = collect_hreflang(reader);
    if (!c) return core::unexpected(c.error());
    hreflang_ = std::move(*c);
  }
  return hreflang_.get();
}

// Returns nothing for an acceptable code, else the first problem found. For "zh-Hant-TW", "zh"
// passes as the language, "Hant" is stepped over as a script, and "TW" is checked as the region.
std::optional<std::string> check_hreflang_code(std::string_view code) {
  std::string_view c = core::trim_unicode_ws(code);
  if (c.empty()) return "Empty value";
  if (core::iequals_ascii(c, "x-default")) return std::nullopt;
  // Tested before the split, so "en_GB" gets this reason instead of being called an unknown
  // language.
  if (c.find('_') != std::string_view::npos) return "Uses underscore instead of hyphen";
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // Empty parts are kept: "en-" splits into "en" and an empty part, which then fails as an
    // invalid region.
    std::size_t dash = c.find('-', start);
    parts.push_back(c.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::string_view language = parts[0];
  std::string lower = core::ascii_lowercase(language);
  // Two-letter languages must be in the code list, while three-letter ones are accepted by shape.
  bool good = (lower.size() == 2 && analysis::is_language_code(lower)) || (lower.size() == 3 && all_ascii_letters(lower));
  if (!good) return "Unknown language code '" + std::string(language) + "'";
  std::size_t i = 1;
  if (i == parts.size()) return std::nullopt;
  // Four letters straight after the language are taken as a script, which may also end the code,
  // as in "zh-Hant".
  if (parts[i].size() == 4 && all_ascii_letters(parts[i])) {
    if (++i == parts.size()) return std::nullopt;
  }
  // Two-character regions are looked up, and three digits pass by shape, as in "es-419".
  std::string_view region = parts[i];
  // Two letters must name a real region: en-UK (for en-GB) is the classic
  // mistake, and search engines drop such a tag like any other invalid one.
  if (!((region.size() == 2 && analysis::is_region_code(region)) || (region.size() == 3 && all_digits(region)))) {
    return "Invalid region '" + std::string(region) + "'";
  }
  // Reached once the region is valid, so "en-GB-x" gets this reason while "en-UK-x" is reported
  // for its region.
  if (i + 1 < parts.size()) return "Unexpected subtags";
  return std::nullopt;
}

// Given shared collections, successive reports reuse the annotated pages and the looked-up
// targets. Without them, a local set serves this call alone.
Sections hreflang_report(store::StoreReadSeam& reader, ReportKind kind, SharedCollections* shared) {
  SharedCollections own;
  auto collection = (shared ? *shared : own).hreflang(reader);
  if (!collection) return core::unexpected(collection.error());
  const auto& pages = (*collection)->pages;
  auto& targets = (*collection)->targets;
  TableRows t;
  const std::vector<std::string> tag_headers = {"URL", "Hreflang", "Hreflang URL"};
  // Extra headers follow the three tag columns, so each case must append its cells to tag_row in
  // the same order.
  auto with = [&](std::vector<std::string> extra) {
    auto h = tag_headers;
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  };
  auto tag_row = [](const std::string& url, const core::HreflangRef& r) {
    return make_row(text_cell(url), text_cell(r.lang), text_cell(r.url));
  };
  std::string error_text;
  // Starts as success. Cases that make no target lookups leave it alone, and the check after the
  // switch then passes.
  core::Status failed;
  // Runs f over every (page, annotation); stops at a store error.
  auto each_ref = [&](auto&& f) -> core::Status {
    for (const auto& [url, page] : pages) {
      for (const auto& r : page.refs) {
        if (auto s = f(url, page, r); !s) return s;
      }
    }
    return {};
  };

  switch (kind) {
    case ReportKind::HreflangEveryTag:
      t.headers = with({"Source", "Status Code", "Indexability"});
      failed = each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        auto target = targets.get(reader, r.url);
        if (!target) return core::unexpected(target.error());
        Row row = tag_row(url, r);
        row.push_back(std::string(source_name(r.source)));
        if (target->found) {
          row.push_back(std::int64_t{target->status});
          row.push_back(std::string(target->indexable ? "Indexable" : "Non-indexable"));
        } else {
          // Two empty cells keep the row as wide as the headers when the target was not crawled.
          row.insert(row.end(), 2, empty_cell());
        }
        t.rows.push_back(std::move(row));
        return {};
      });
      break;
    case ReportKind::HreflangBrokenTargets:
      t.headers = with({"Status Code", "Status"});
      failed = each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        auto target = targets.get(reader, r.url);
        if (!target) return core::unexpected(target.error());
        // Just a crawled 200 is left out. A 301 is listed with its status, and a target outside
        // the crawl as "Not Crawled".
        if (target->found && target->status == 200) return {};
        Row row = tag_row(url, r);
        if (target->found) {
          row.push_back(std::int64_t{target->status});
          row.push_back(text_cell(util::status_label(target->status)));
        } else {
          row.push_back(empty_cell());
          row.push_back(std::string("Not Crawled"));
        }
        t.rows.push_back(std::move(row));
        return {};
      });
      break;
    case ReportKind::HreflangTargetsNotLinked: {
      t.headers = tag_headers;
      std::unordered_set<std::string> annotated, linked;
      for (const auto& [url, page] : pages) {
        for (const auto& r : page.refs) annotated.insert(r.url);
      }
      // With no annotated URLs there is nothing to match, so the links are not read.
      if (!annotated.empty()) {
        auto to_annotated = [&](std::string_view to) { return annotated.contains(std::string(to)); };
        auto ls = reader.links_to(to_annotated, [&](const core::Link& link) {
          // A page's link to itself does not count, and neither do link kinds other than
          // Hyperlink.
          if (link.kind == core::LinkKind::Hyperlink && link.from != link.to && annotated.contains(link.to)) {
            linked.insert(link.to);
          }
          return true;
        });
        if (!ls) return core::unexpected(ls.error());
      }
      (void)each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        // The rows are per tag, so an unlinked target named by three pages appears three times.
        if (!linked.contains(r.url)) t.rows.push_back(tag_row(url, r));
        return {};
      });
      break;
    }
    case ReportKind::HreflangMissingReturnTags:
      t.headers = tag_headers;
      failed = each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        if (r.url == url) return {};
        bool missing = false;
        // An annotated target is answered from its index. One outside the collection has no
        // hreflang tags on record, so its return tag is missing if it was crawled and parsed;
        // otherwise its tags are unknown and no row is made.
        if (auto other = pages.find(r.url); other != pages.end()) {
          missing = first_ref_to(other->second, url) == nullptr;
        } else {
          auto target = targets.get(reader, r.url);
          if (!target) return core::unexpected(target.error());
          missing = target->found && target->parsed;
        }
        if (missing) t.rows.push_back(tag_row(url, r));
        return {};
      });
      break;
    case ReportKind::HreflangReturnLanguageMismatch:
      t.headers = with({"Return Hreflang", "Expected Hreflang"});
      for (const auto& [url, page] : pages) {
        std::optional<std::string> expected;
        std::vector<std::string_view> own = naming_langs(page, url);
        // The page's tag to itself sets the expected language, and its declared language is the
        // fallback. With neither there is nothing to compare, and the page is skipped.
        if (const auto* self = language_ref_to(page, url)) {
          expected = self->lang;
        } else if (page.lang) {
          expected = page.lang;
          // The list was empty because the page has no tag to itself, so the declared language
          // takes its place.
          own = {core::trim_unicode_ws(*page.lang)};
        }
        if (!expected) continue;
        for (const auto& r : page.refs) {
          if (r.url == url) continue;
          auto other = pages.find(r.url);
          if (other == pages.end()) continue;
          const auto* back = language_ref_to(other->second, url);
          // A target with no tag back is left to the missing return tags report. If the page names
          // itself en-GB and en-IE, a return tag of "en-ie" agrees, while "en" alone gives a row.
          if (!back || shares_lang(naming_langs(other->second, url), own)) continue;
          Row row = tag_row(url, r);
          row.push_back(text_cell(back->lang));
          row.push_back(text_cell(*expected));
          t.rows.push_back(std::move(row));
        }
      }
      break;
    case ReportKind::HreflangReturnNonCanonical:
    case ReportKind::HreflangReturnNoindex: {
      t.headers = tag_headers;
      bool noindex = kind == ReportKind::HreflangReturnNoindex;
      failed = each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        if (r.url == url) return {};
        auto target = targets.get(reader, r.url);
        if (!target) return core::unexpected(target.error());
        // One flag picks which fact is tested. Both are false for a target outside the crawl, so
        // it gives no row.
        if (noindex ? target->noindex : target->canonicalised) t.rows.push_back(tag_row(url, r));
        return {};
      });
      break;
    }
    case ReportKind::HreflangInvalidCodes:
      t.headers = with({"Reason"});
      (void)each_ref([&](const std::string& url, const HreflangPage&, const core::HreflangRef& r) -> core::Status {
        // A row is made for each faulty tag, with the returned text as its reason.
        if (auto problem = check_hreflang_code(r.lang)) {
          Row row = tag_row(url, r);
          row.push_back(std::move(*problem));
          t.rows.push_back(std::move(row));
        }
        return {};
      });
      break;
    case ReportKind::HreflangDuplicateLanguage:
      t.headers = {"URL", "Hreflang", "Occurrences", "Hreflang URLs"};
      for (const auto& [url, page] : pages) {
        std::map<std::string, std::vector<const core::HreflangRef*>> groups;
        // Grouping by lowercase code puts "en-GB" and "en-gb" together. The groups hold pointers
        // into the page's refs, which stay unchanged here.
        for (const auto& r : page.refs) groups[core::ascii_lowercase(r.lang)].push_back(&r);
        for (const auto& [lang, refs] : groups) {
          // Two tags with one code count as duplicates even when they name the same URL.
          if (refs.size() < 2) continue;
          std::string urls;
          for (std::size_t i = 0; i < refs.size(); ++i) {
            if (i) urls += " | ";
            urls += refs[i]->url;
          }
          t.rows.push_back(make_row(text_cell(url), text_cell(lang), static_cast<std::int64_t>(refs.size()),
                               text_cell(std::move(urls))));
        }
      }
      break;
    // Serves the reports with one row per page. A kind with no case and no branch here is treated
    // as the check for a missing x-default.
    default: {
      t.headers = {"URL", "Hreflang tags found"};
      for (const auto& [url, page] : pages) {
        bool row = false;
        if (kind == ReportKind::HreflangNoSelfTag) {
          row = first_ref_to(page, url) == nullptr;
        } else if (kind == ReportKind::HreflangNonCanonicalPage) {
          row = page.canonicalised;
        } else {
          // Assumes x-default is missing until a tag with it is found.
          row = true;
          for (const auto& r : page.refs) {
            if (core::iequals_ascii(r.lang, "x-default")) row = false;
          }
        }
        if (row) t.rows.push_back(make_row(text_cell(url), static_cast<std::int64_t>(page.refs.size())));
      }
      break;
    }
  }
  // A failed lookup discards the rows gathered so far, so a partial table is not returned as a
  // full report.
  if (!failed) return core::unexpected(failed.error());
  std::vector<ReportSection> out;
  out.push_back(make_section("Hreflang", std::move(t)));
  return out;
}

}  // namespace brinvalk::exports::reports
