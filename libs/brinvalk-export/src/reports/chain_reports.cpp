// Redirect and canonical reports: views of the chains, and where canonical
// tags point.
#include <memory>
#include <unordered_map>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/chains.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

namespace {

using chains::ChainSummary;
using chains::HopKind;

// A single redirect with no loop is left out: one hop fails the test and two pass. A loop passes
// whatever its hop count.
bool multi_hop(const ChainSummary& c) { return c.hops >= 2 || c.is_loop; }

// A final status of 0 counts as an error, as does 400 or above. When the final status is absent,
// the chain counts just when it is a loop.
bool ends_in_error(const ChainSummary& c) {
  return c.is_loop || (c.final_status && (*c.final_status == 0 || *c.final_status >= 400));
}

// Checks that both kinds of hop occur in the chain, not which of them came first.
bool redirect_then_canonical(const ChainSummary& c) { return multi_hop(c) && c.has_canonical && c.has_redirect; }

// One row per chain, made as it is written.
ExportTable redirect_map(chains::ChainIndex index) {
  // The source runs after this function has returned, so the index moves into shared ownership.
  // Copies of the lambda then share one index instead of duplicating it.
  auto shared = std::make_shared<chains::ChainIndex>(std::move(index));
  auto source = make_source([shared](RowSink& sink) {
    return chains::for_each_chain_summary(*shared, chains::ChainMode::Redirects, [&](const ChainSummary& c) -> core::Status {
      // The second status wins over the final one. With a second status of 301 and a final status
      // of 200, this column shows 301 and the last column shows 200. With neither, the cell stays
      // empty.
      Cell destination = empty_cell();
      if (c.second_status) {
        destination = std::int64_t{*c.second_status};
      } else if (c.final_status) {
        destination = std::int64_t{*c.final_status};
      }
      return sink.write_row(make_row(text_cell(c.url), std::int64_t{c.status}, text_cell(util::status_label(c.status)),
                                std::string(chains::hop_kind_label(c.first_hop.kind)), text_cell(c.first_hop.url),
                                std::move(destination), static_cast<std::int64_t>(c.hops), c.is_loop,
                                text_cell(c.final_url),
                                c.final_status ? Cell{std::int64_t{*c.final_status}} : empty_cell()));
    });
  });
  return ExportTable{{"URL", "Status Code", "Status", "Redirect Type", "Redirect URL", "Destination Status Code",
                      "Redirect hops", "Redirect Loop", "Final URL", "Final Status Code"},
                     std::move(source)};
}

}  // namespace

// The chain index is built up front, so a failure to build it is returned before there is a table.
// RedirectMap then gets one row per chain, while the other kinds share the hop table and differ in
// the mode and filter they pass to it.
Sections chain_report(store::StoreReadSeam& reader, ReportKind kind) {
  auto index = chains::build_chain_index(reader);
  if (!index) return core::unexpected(index.error());
  // RedirectHops and RedirectsEndingInErrors fall through to the Redirects mode. RedirectMap does
  // not use this value, since redirect_map names its mode itself.
  chains::ChainMode mode = kind == ReportKind::CanonicalHops            ? chains::ChainMode::Canonicals
                           : kind == ReportKind::RedirectCanonicalPaths ? chains::ChainMode::RedirectsThenCanonicals
                                                                        : chains::ChainMode::Redirects;
  std::string title(core::report_title(kind));
  std::vector<ReportSection> out;
  if (kind == ReportKind::RedirectMap) {
    out.push_back(ReportSection{std::move(title), redirect_map(std::move(*index))});
    return out;
  }
  // RedirectHops and CanonicalHops share the multi_hop filter, and the mode is what separates
  // them.
  bool (*keep)(const ChainSummary&) = kind == ReportKind::RedirectsEndingInErrors  ? ends_in_error
                               : kind == ReportKind::RedirectCanonicalPaths ? redirect_then_canonical
                                                                            : multi_hop;
  out.push_back(ReportSection{std::move(title), chains::chain_hop_table(std::move(*index), mode, keep)});
  return out;
}

namespace {

// What the report needs of a canonical target, kept instead of its record:
// a crawl whose pages are all canonical to others held every target's whole
// record until the end.
struct CanonicalTarget {
  std::uint16_t status = 0;
  bool blocked = false;
  bool noindex = false;
  bool canonical_elsewhere = false;
  std::optional<std::string> reason;
};

// Copies the few facts the issue checks need, so the full record can be released as soon as the
// lookup is done. The status is that of the first response, which is how a redirecting target can
// show up as 3xx.
CanonicalTarget canonical_target(const core::PageRecord& page) {
  CanonicalTarget t;
  t.status = util::first_response_status(page);
  t.blocked = page.blocked_by_robots;
  t.noindex = util::says_noindex(page);
  t.canonical_elsewhere = util::canonical_elsewhere(page, page.url).has_value();
  t.reason = page.indexability_reason;
  return t;
}

}  // namespace

// Works in two steps: one walk collects the page and canonical pairs, then each distinct canonical
// is looked up. Holding the pairs back keeps the lookups out of the walk.
Sections canonicals_to_non_indexable(store::StoreReadSeam& reader) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto st = reader.for_each_page_alternates([&](const core::PageRecord& page) {
    if (auto target = util::canonical_elsewhere(page, page.url)) pairs.emplace_back(page.url, std::move(*target));
    return true;
  });
  if (!st) return core::unexpected(st.error());

  TableRows t{{"URL", "Canonical URL", "Canonical Status Code", "Canonical Indexability Reason", "Issue"}, {}};
  // An empty optional records a target that is not in the crawl, so misses are remembered as well
  // as hits. If 500 pages share one canonical, the store is asked once.
  std::unordered_map<std::string, std::optional<CanonicalTarget>> targets;
  for (auto& [page_url, canonical] : pairs) {
    auto it = targets.find(canonical);
    if (it == targets.end()) {
      auto record = reader.page_record_by_url(canonical);
      if (!record) return core::unexpected(record.error());
      std::optional<CanonicalTarget> found;
      if (*record) found = canonical_target(**record);
      it = targets.emplace(canonical, std::move(found)).first;
    }
    // Nothing is known of a target outside the crawl, so the pair gives no row.
    if (!it->second) continue;
    const CanonicalTarget& target = *it->second;
    const std::uint16_t status = target.status;
    std::string issue;
    // A row carries one issue, so the order of these branches is their precedence. A blocked
    // target is reported as such whatever its status, and noindex comes before a canonical that
    // points elsewhere.
    if (target.blocked) {
      issue = "Disallowed in robots.txt";
    } else if (status >= 200 && status <= 299) {
      // A PDF or image target says noindex in its X-Robots-Tag headers.
      if (target.noindex) {
        issue = "noindex";
      } else if (target.canonical_elsewhere) {
        issue = "Canonical points elsewhere";
      } else {
        // A 2xx target that is not blocked, not noindex and not canonical to another URL has no
        // issue to report.
        continue;
      }
    } else if (status >= 300 && status <= 399) {
      issue = "Redirects";
    } else if (status >= 400 && status <= 499) {
      issue = "4xx error";
    } else if (status >= 500 && status <= 599) {
      issue = "5xx error";
    } else {
      // Statuses below 200 or above 599 end here, including 0.
      issue = "Unreachable";
    }
    // The reason is the one stored with the target's record and does not feed into the issue, so
    // it can be empty in a row that names an issue.
    Cell reason = empty_cell();
    if (target.reason) reason = text_cell(core::canonical_status_category_label(*target.reason));
    t.rows.push_back(make_row(text_cell(page_url), text_cell(canonical), std::int64_t{status}, std::move(reason),
                         std::move(issue)));
  }
  std::vector<ReportSection> out;
  out.push_back(make_section(std::string(core::report_title(ReportKind::CanonicalsToNonIndexable)), std::move(t)));
  return out;
}

}  // namespace brinvalk::exports::reports
