// "Crawl summary": one pass over the findings and one over the pages.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "catalogue_names.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

namespace {

// Counters of the page pass. `urls`, `blocked`, `codes` and `classes` cover all URLs; the other
// maps, `deepest`, the sizes and the response times cover internal ones only. Each breakdown must
// therefore be set against the matching total, `urls` or `internal`.
struct Tally {
  std::uint64_t urls = 0, internal = 0, external = 0, html = 0, html_with_errors = 0, indexable = 0,
                non_indexable = 0, blocked = 0, sitemap = 0, internal_bytes = 0, response_sum = 0,
                response_count = 0;
  std::uint32_t deepest = 0;
  std::map<std::uint16_t, std::uint64_t> codes;
  std::map<std::string, std::uint64_t> classes;
  std::map<std::uint32_t, std::uint64_t> depths;
  std::map<std::string, std::uint64_t> resource_types;
  std::map<std::string, std::uint64_t> content_types;
  std::map<std::pair<std::string, std::string>, std::uint64_t> indexability;
};

// Pages without a recorded reason give an empty string and so share one row in the indexability
// breakdown.
std::string reason_of(const core::PageRecord& page) {
  if (!page.indexability_reason) return {};
  return core::canonical_status_category_label(*page.indexability_reason);
}

Cell text_or_empty(std::string_view s) { return text_cell(std::string(s)); }

// URLs with findings as small numbers, and sets of them as bits: a large
// crawl has millions of findings but only its URLs (and a few hundred ids).
struct UrlSets {
  // Numbers are given in order of first sight from 0, with no gaps, so they can serve directly as
  // positions in UrlBits.
  std::unordered_map<std::string, std::uint32_t> index;

  // Findings come grouped by URL: the last one is kept at hand.
  std::uint32_t of(std::string_view url) {
    // A repeat of the previous URL skips both the string copy and the hash lookup. Findings in
    // another order would still get the right numbers, only more slowly.
    if (!last_url || url != *last_url) {
      auto it = index.try_emplace(std::string(url), static_cast<std::uint32_t>(index.size())).first;
      last_url = &it->first;
      last = it->second;
    }
    return last;
  }
  // Looks up without adding, so pages that have no findings take no number.
  std::optional<std::uint32_t> find(const std::string& url) const {
    auto it = index.find(url);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::string* last_url = nullptr;  // keys stay in place as the map grows
  std::uint32_t last = 0;
};

// A set of URL numbers that keeps its size as it goes, so reading `count` needs no scan.
struct UrlBits {
  std::vector<bool> bits;
  std::uint64_t count = 0;

  void insert(std::uint32_t i) {
    // Grows to at least double, so rising numbers do not resize each time: with 6 bits in place,
    // inserting 6 gives max(7, 12) = 12.
    if (i >= bits.size()) bits.resize(std::max<std::size_t>(i + 1, bits.size() * 2), false);
    if (!bits[i]) {
      bits[i] = true;
      ++count;
    }
  }
  // A number can lie past the end: each set grows only to the numbers it received, while the
  // numbering is shared by all of them.
  bool contains(std::uint32_t i) const { return i < bits.size() && bits[i]; }
};

}  // namespace

// The findings are read before the pages because the page pass asks `error_urls` which HTML pages
// have an error.
Sections crawl_summary(store::StoreReadSeam& reader) {
  UrlSets urls;
  UrlBits error_urls, finding_urls;
  // Each id's catalogue entry, looked up once, beside its URLs: millions of
  // findings have a few hundred ids.
  struct IdUrls {
    const analysis::FilterDef* def = nullptr;
    UrlBits urls;
  };
  // `std::less<>` lets the lookup take the id as it comes; a string is built only when a new id is
  // stored.
  std::map<std::string, IdUrls, std::less<>> by_id;
  std::uint64_t hits = 0;
  auto read = reader.for_each_issue_pair([&](const store::IssuePair& issue) {
    auto id = by_id.find(issue.issue_id);
    if (id == by_id.end())
      id = by_id.emplace(std::string(issue.issue_id), IdUrls{analysis::find_filter(issue.issue_id), {}}).first;
    const analysis::FilterDef* def = id->second.def;
    // Catalogue entries that are not issues are left out of every count. An id the catalogue
    // doesn't know still counts as a finding, but never as an error.
    if (def && !def->is_issue) return true;
    ++hits;
    const std::uint32_t url = urls.of(issue.url);
    if (def && def->kind == analysis::FilterKind::Error) error_urls.insert(url);
    // The same id twice on one URL adds 2 to `hits` but only one URL here.
    id->second.urls.insert(url);
    finding_urls.insert(url);
    return true;
  });
  if (!read) return core::unexpected(read.error());

  Tally t;
  auto st = reader.for_each_page_fields(store::PageFields::Summary, [&](const core::PageRecord& page) {
    ++t.urls;
    std::uint16_t status = util::first_response_status(page);
    ++t.codes[status];
    ++t.classes[std::string(util::status_class_label(status))];
    if (page.blocked_by_robots) ++t.blocked;
    // External URLs stop here, after the status and robots counts, and stay out of the internal
    // totals below.
    if (!page.is_internal) {
      ++t.external;
      return true;
    }
    ++t.internal;
    t.deepest = std::max(t.deepest, page.depth);
    ++t.depths[page.depth];
    ++t.resource_types[std::string(util::resource_type_label(page.resource_type))];
    // Pages without a content type add no row, so these counts can sum to less than the internal
    // total.
    if (auto ct = util::content_type(page); !ct.empty()) ++t.content_types[ct];
    if (page.resource_type == core::ResourceType::Html) {
      ++t.html;
      if (auto url = urls.find(page.url); url && error_urls.contains(*url)) ++t.html_with_errors;
    }
    if (page.indexability == core::Indexability::Indexable) {
      ++t.indexable;
      ++t.indexability[{"Indexable", ""}];
    } else {
      ++t.non_indexable;
      ++t.indexability[{"Non-indexable", reason_of(page)}];
    }
    if (page.in_sitemap) ++t.sitemap;
    t.internal_bytes += page.fetch.size_bytes;
    // A time of 0 is left out of both sum and count, so it does not pull the average down.
    if (page.fetch.response_ms != 0) {
      t.response_sum += page.fetch.response_ms;
      ++t.response_count;
    }
    return true;
  });
  if (!st) return core::unexpected(st.error());

  auto stored_score = reader.health_score_value();
  if (!stored_score) return core::unexpected(stored_score.error());
  auto stored_counts = reader.health_counts();
  if (!stored_counts) return core::unexpected(stored_counts.error());

  Cell health = empty_cell();
  std::uint64_t pages_with_errors = t.html_with_errors;
  // The stored score is used only together with the stored counts, so that the score and the
  // number of pages with errors come from the same source.
  if (*stored_score && *stored_counts) {
    health = std::int64_t{**stored_score};
    pages_with_errors = (*stored_counts)->second;
  } else if (t.html > 0) {
    // Share of HTML pages without errors: 40 pages with 3 in error give 37 * 100 / 40 = 92.5,
    // rounded to 93. `html_with_errors` is raised only beside `html`, so the unsigned subtraction
    // cannot wrap. Without HTML pages the score stays empty.
    double score = std::round(static_cast<double>(t.html - t.html_with_errors) * 100.0 / static_cast<double>(t.html));
    health = static_cast<std::int64_t>(std::max(0.0, score));
  }
  Cell average = empty_cell();
  if (t.response_count > 0) {
    double a = static_cast<double>(t.response_sum) / static_cast<double>(t.response_count);
    // Rounds to whole milliseconds, then converts to seconds: 1234.6 ms becomes 1.235.
    average = std::round(a) / 1000.0;
  }
  auto count = [](std::uint64_t n) { return Cell{static_cast<std::int64_t>(n)}; };

  std::vector<ReportSection> out;
  TableRows summary{{"Metric", "Value"}, {}};
  auto metric = [&](const char* name, Cell value) { summary.rows.push_back(make_row(std::string(name), std::move(value))); };
  metric("URLs discovered", count(t.urls));
  metric("Internal URLs", count(t.internal));
  metric("External URLs", count(t.external));
  metric("HTML pages", count(t.html));
  metric("Indexable pages", count(t.indexable));
  metric("Non-indexable pages", count(t.non_indexable));
  metric("Disallowed by robots.txt", count(t.blocked));
  metric("Listed in sitemap", count(t.sitemap));
  metric("Deepest level", count(t.deepest));
  metric("Average Response Time (s)", average);
  metric("Internal size (bytes)", count(t.internal_bytes));
  metric("Findings (total hits)", count(hits));
  metric("URLs with findings", count(finding_urls.count));
  metric("Health Score", health);
  metric("HTML pages with errors", count(pages_with_errors));
  out.push_back(make_section("Summary", std::move(summary)));

  std::vector<std::pair<Row, std::uint64_t>> items;
  // Each class row is followed by the rows of its codes. Both maps are raised once per URL, so the
  // codes of a class add up to its count.
  for (const auto& [label, n] : t.classes) {
    items.push_back({make_row(label, empty_cell(), empty_cell()), n});
    for (const auto& [code, m] : t.codes) {
      if (util::status_class_label(code) != label) continue;
      items.push_back({make_row(empty_cell(), std::int64_t{code}, text_cell(util::status_label(code))), m});
    }
  }
  out.push_back(make_section("HTTP status", breakdown_table({"Response", "Status Code", "Status"}, std::move(items),
                                                            t.urls)));

  // The move leaves the vector in an unspecified state; clearing it makes it empty again for the
  // next table.
  items.clear();
  for (const auto& [name, n] : t.resource_types) items.push_back({make_row(std::string("Resource Type"), text_or_empty(name)), n});
  for (const auto& [type, n] : t.content_types) items.push_back({make_row(std::string("Content Type"), text_or_empty(type)), n});
  out.push_back(make_section("Content Types", breakdown_table({"Group", "Value"}, std::move(items), t.internal)));

  items.clear();
  for (const auto& [key, n] : t.indexability) items.push_back({make_row(text_or_empty(key.first), text_or_empty(key.second)), n});
  out.push_back(make_section("Indexability", breakdown_table({"Indexability", "Reason"}, std::move(items), t.internal)));

  items.clear();
  for (const auto& [depth, n] : t.depths) items.push_back({make_row(std::int64_t{depth}), n});
  out.push_back(make_section("Crawl depth", breakdown_table({"Crawl depth"}, std::move(items), t.internal)));

  std::vector<std::pair<std::string, std::uint64_t>> findings;
  findings.reserve(by_id.size());
  // `by_id` also holds the ids skipped in the first pass, with empty URL sets; they are dropped
  // here.
  for (const auto& [id, with] : by_id)
    if (!with.def || with.def->is_issue) findings.emplace_back(id, with.urls.count);
  std::stable_sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  TableRows table{{"Finding ID", "Tab", "Finding", "Kind", "Impact", "URLs"}, {}};
  for (const auto& [id, n] : findings) {
    Row row{text_cell(id)};
    if (const analysis::FilterDef* def = analysis::find_filter(id)) {
      row.push_back(std::string(tab_title(def->tab)));
      row.push_back(text_or_empty(def->label));
      row.push_back(std::string(kind_name(def->kind)));
      row.push_back(std::string(priority_name(def->priority)));
    } else {
      // Four empty cells stand in for Tab, Finding, Kind and Impact, so the count still lands in
      // the "URLs" column.
      row.insert(row.end(), 4, empty_cell());
    }
    row.push_back(count(n));
    table.rows.push_back(std::move(row));
  }
  out.push_back(make_section("Findings", std::move(table)));
  return out;
}

}  // namespace brinvalk::exports::reports
