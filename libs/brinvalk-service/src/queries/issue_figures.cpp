/*
 * Turns one issue's stored rows into one record per URL for a sink or a CSV file, sums an imported
 * column over an issue's URLs, and reshapes the comparison of two crawls for the service. The
 * record path relies on rows arriving grouped by URL: details gather in one pending row, which
 * goes out when the URL changes and once more after the walk. The sums use a lookup table that is
 * read once, stripped of excluded URLs and can then serve many issues.
 */
#include <algorithm>

#include "brinvalk/analysis/post/compare.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/service/queries.hpp"
#include "csv_file.hpp"
#include "issue_rows.hpp"

namespace brinvalk::service::queries {

namespace {

// An unset url means that nothing waits to be written, as before the first row and after each
// write.
struct PendingRow {
  std::optional<std::string> url;
  std::vector<std::string> details;
};

// The separator depends on out holding text already: {"a", "b"} gives "a; b", and no details give
// an empty text.
std::string join_details(const std::vector<std::string>& details) {
  std::string out;
  for (const auto& d : details) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace

Result<std::uint64_t> issue_url_records(OpenCrawlHandle& crawl, std::string_view issue_id,
                                        const ExclusionSet& exclusions, const CsvRecordSink& record) {
  // The header goes out even when no row follows, and it is not counted in the result.
  if (auto ok = record({"URL", "Finding ID", "Detail"}); !ok) return unexpected(ok.error());
  std::uint64_t records = 0;
  PendingRow pending;
  // Holds success until a write fails. The walk's visitor returns nothing and cannot stop the
  // walk, so the error is kept here and the remaining rows are passed over.
  Status failed;
  auto write_pending = [&]() -> Status {
    if (!pending.url) return {};
    // Details carry crawled text (a title, a heading): no spreadsheet may run
    // one as a formula, as in every table export.
    const auto url = exports::writers::guard_formula(*pending.url);
    const auto id = exports::writers::guard_formula(issue_id);
    const auto details = exports::writers::guard_formula(join_details(pending.details));
    auto ok = record({url, id, details});
    // Cleared whether or not the write succeeded, so a row is not sent twice.
    pending = {};
    if (ok) ++records;
    return ok;
  };
  auto walked = walk_issue_rows(*crawl.store, issue_id, [&](const core::Issue& row) {
    if (!failed || exclusions.is_excluded(row.url)) return;
    // Rows (a, x), (a, y), (b, z) give two records: a with "x; y" once b arrives, and b after the
    // walk. On the very first row write_pending has nothing to write.
    if (!pending.url || *pending.url != row.url) {
      failed = write_pending();
      pending.url = row.url;
    }
    // A blank detail adds nothing and a repeated one is listed once, in order of first appearance.
    // The URL keeps its record even when no detail is left.
    if (row.detail && !core::trim_unicode_ws(*row.detail).empty() &&
        std::find(pending.details.begin(), pending.details.end(), *row.detail) == pending.details.end())
      pending.details.push_back(*row.detail);
  });
  if (!failed) return unexpected(failed.error());
  if (!walked) return unexpected(walked.error());
  // No later row comes to push out the last URL, so it is written here, after both the sink and
  // the walk are known to have succeeded.
  if (auto ok = write_pending(); !ok) return unexpected(ok.error());
  return records;
}

Result<std::uint64_t> write_issue_urls_csv(OpenCrawlHandle& crawl, std::string_view issue_id,
                                           const ExclusionSet& exclusions, const std::filesystem::path& path) {
  auto file = CsvFile::create(path);
  if (!file) return unexpected(file.error());
  auto records = issue_url_records(crawl, issue_id, exclusions,
                                   [&](const std::vector<std::string_view>& fields) { return file->write_record(fields); });
  if (!records) return unexpected(records.error());
  // Reached only when all records were written; an error above returns without a commit.
  if (auto ok = file->commit(); !ok) return unexpected(ok.error());
  return records;
}

// Chooses between vectors indexed by id and the map as given. A negative id cannot index a vector,
// so a single one selects the map.
PriorityNumbers::PriorityNumbers(std::unordered_map<std::int64_t, double> numbers) {
  std::int64_t top = 0;
  for (const auto& [id, value] : numbers) {
    if (id < 0) {
      top = -1;
      break;
    }
    top = std::max(top, id);
  }
  // Dense unless the ids spread much wider than their count.
  if (top >= 0 && static_cast<std::uint64_t>(top) <= 4 * numbers.size() + 65536) {
    // With 1,000 numbers the limit is 4 * 1,000 + 65,536 = 69,536: a highest id of 69,536 still
    // gets the vectors, 69,537 does not. An empty map gets one slot, marked as not present.
    dense_.assign(static_cast<std::size_t>(top) + 1, 0.0);
    // Presence is kept apart from the values, since 0.0 can be a real imported number.
    present_.assign(dense_.size(), false);
    for (const auto& [id, value] : numbers) {
      dense_[static_cast<std::size_t>(id)] = value;
      present_[static_cast<std::size_t>(id)] = true;
    }
  } else {
    sparse_ = std::move(numbers);
  }
}

Result<PriorityNumbers> priority_numbers(OpenCrawlHandle& crawl, const core::ImportPriority& column,
                                         const ExclusionSet& exclusions) {
  auto numbers = crawl.store->import_numbers(column.source, column.column);
  if (!numbers) return unexpected(error::from_store_error(numbers.error()));
  if (exclusions.empty() || numbers->empty()) return PriorityNumbers(std::move(*numbers));
  // Each URL matched against the patterns once, not once per finding it carries.
  auto excluded = excluded_url_ids(crawl, exclusions);
  if (!excluded) return unexpected(excluded.error());
  // Erasing an id without a number does nothing, so the list may name URLs the column does not
  // cover.
  for (auto id : **excluded) numbers->erase(id);
  return PriorityNumbers(std::move(*numbers));
}

// An unset column gives an unset total, which is not the same as 0.0 for a chosen column without
// numbers on these URLs. To total several issues, build PriorityNumbers once and call the overload
// below.
Result<std::optional<double>> issue_import_total(OpenCrawlHandle& crawl, std::string_view issue_id,
                                                 const std::optional<core::ImportPriority>& column,
                                                 const ExclusionSet& exclusions) {
  if (!column) return std::optional<double>();
  auto numbers = priority_numbers(crawl, *column, exclusions);
  if (!numbers) return unexpected(numbers.error());
  auto total = issue_import_total(crawl, issue_id, *numbers);
  if (!total) return unexpected(total.error());
  return std::optional<double>(*total);
}

Result<double> issue_import_total(OpenCrawlHandle& crawl, std::string_view issue_id, const PriorityNumbers& numbers) {
  // The numbers are read once, not a URL's imported values for every URL
  // of every finding: half a minute for the findings of 100,000 pages.
  double total = 0.0;
  auto walked = crawl.store->issue_url_ids(issue_id, [&](std::int64_t id) {
    if (const double* value = numbers.find(id)) total += *value;
    return true;
  });
  if (!walked) return unexpected(error::from_store_error(walked.error()));
  return total;
}

Result<CrawlComparisonView> compare_crawls(store::CrawlStore& baseline, store::CrawlStore& current) {
  auto cmp = analysis::compare::compare_crawls(baseline, current);
  if (!cmp) return unexpected(error::from_store_error(cmp.error()));
  CrawlComparisonView view;
  // Counted while cmp is still whole: the lines below move its lists out.
  for (auto [name, count] : analysis::compare::change_counts(*cmp)) view.counts.emplace_back(std::string(name), count);
  view.new_urls = std::move(cmp->new_urls);
  view.removed_urls = std::move(cmp->removed_urls);
  view.unchanged = cmp->unchanged;
  view.changed.reserve(cmp->changed.size());
  for (auto& u : cmp->changed) {
    ChangedUrl out{std::move(u.url), {}};
    for (auto& c : u.changes)
      out.changes.push_back({std::string(analysis::compare::change_key(c.field)), std::move(c.old_value),
                             std::move(c.new_value)});
    view.changed.push_back(std::move(out));
  }
  return view;
}

}  // namespace brinvalk::service::queries
