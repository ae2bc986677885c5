#pragma once
// Issue queries of an open crawl that leave out the URLs its exclusion
// patterns match (the stored findings never change), the per-finding URL
// export and figures, and the comparison of two crawls. All block: run them
// on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::queries {

// Issue rows are read this many at a time, by key.
inline constexpr std::uint64_t kIssuePageRows = 5000;

// The settings' patterns, then the crawl configuration's.
Result<ExclusionSet> issue_exclusions(const Service& service, OpenCrawlHandle& crawl);

// The ids of the URLs the patterns match, in id order (none without
// patterns); cached on the crawl with the file's stamp while no run changes it.
Result<std::shared_ptr<const std::vector<std::int64_t>>> excluded_url_ids(OpenCrawlHandle& crawl,
                                                                          const ExclusionSet& set);

// The excluded URLs that carry the issue, each once; cached on the crawl.
Result<std::vector<std::string>> excluded_issue_urls(const Service& service, OpenCrawlHandle& crawl,
                                                      std::string_view issue_id);
// Distinct URLs per issue id without the excluded ones (an issue whose URLs
// are all excluded stays with 0); cached on the crawl. `stored`, when
// given, receives the counts as stored, exclusions aside.
Result<std::vector<store::IssueCount>> issue_summary(const Service& service, OpenCrawlHandle& crawl,
                                                    std::vector<store::IssueCount>* stored = nullptr);

// Makes a query whose filter is an issue select that issue's findings
// without the URLs the exclusion patterns match, as its count does.
Status select_issue_filter(const Service& service, OpenCrawlHandle& crawl, store::UrlQuery& query);

// One page of the pages table. With a filter that is a finding (or a
// plugin's), the URLs the exclusion patterns match are left out.
Result<store::UrlQueryPage> query_urls(const Service& service, OpenCrawlHandle& crawl, store::UrlQuery query);

// "URL","Finding ID","Detail": one record per URL, its distinct non-blank
// details joined with "; ". Returns the number of records.
Result<std::uint64_t> write_issue_urls_csv(OpenCrawlHandle& crawl, std::string_view issue_id,
                                           const ExclusionSet& exclusions, const std::filesystem::path& path);
// The same records handed to `record` (header first) rather than a file.
using CsvRecordSink = std::function<Status(const std::vector<std::string_view>& fields)>;
Result<std::uint64_t> issue_url_records(OpenCrawlHandle& crawl, std::string_view issue_id,
                                        const ExclusionSet& exclusions, const CsvRecordSink& record);
// The sum of the chosen imported column over the issue's URLs; none
// without a chosen column.
Result<std::optional<double>> issue_import_total(OpenCrawlHandle& crawl, std::string_view issue_id,
                                                 const std::optional<core::ImportPriority>& column,
                                                 const ExclusionSet& exclusions);
// A priority column's numbers by URL id, looked up once for every URL of
// every finding (millions at 100,000 pages): URL ids are the crawl's row
// ids, counted from 1, so they index a table; ids far apart keep a map.
class PriorityNumbers {
 public:
  PriorityNumbers() = default;
  explicit PriorityNumbers(std::unordered_map<std::int64_t, double> numbers);
  const double* find(std::int64_t id) const {
    if (!dense_.empty() || sparse_.empty()) {
      if (id < 0 || static_cast<std::uint64_t>(id) >= dense_.size() || !present_[static_cast<std::size_t>(id)])
        return nullptr;
      return &dense_[static_cast<std::size_t>(id)];
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }

 private:
  std::vector<double> dense_;
  std::vector<bool> present_;
  std::unordered_map<std::int64_t, double> sparse_;
};
// The column's numbers by URL id (CrawlStore::import_numbers) without the
// excluded URLs, read once for many findings.
Result<PriorityNumbers> priority_numbers(OpenCrawlHandle& crawl, const core::ImportPriority& column,
                                         const ExclusionSet& exclusions);
// The same sum from those numbers.
Result<double> issue_import_total(OpenCrawlHandle& crawl, std::string_view issue_id, const PriorityNumbers& numbers);

struct ChangeEntry {
  std::string field;  // "status_code_changed" …
  std::string old_value;
  std::string new_value;
  bool operator==(const ChangeEntry&) const = default;
};
struct ChangedUrl {
  std::string url;
  std::vector<ChangeEntry> changes;
  bool operator==(const ChangedUrl&) const = default;
};
struct CrawlComparisonView {
  std::vector<std::string> new_urls;
  std::vector<std::string> removed_urls;
  std::vector<ChangedUrl> changed;
  // "new_urls", "removed_urls", then the ten change kinds, always twelve.
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  std::uint64_t unchanged = 0;
};
// The baseline (older) crawl first.
Result<CrawlComparisonView> compare_crawls(store::CrawlStore& baseline, store::CrawlStore& current);

}  // namespace brinvalk::service::queries
