#pragma once
// Two stored crawls compared URL by URL, and the change summary built on the
// comparison and on both crawls' findings.
#include <cstdint>
#include <compare>
#include <initializer_list>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/config/change_summary.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::compare {

// The compared facts, in the order they are compared, reported and counted.
enum class ChangeField : std::uint8_t {
  StatusCode, Indexability, Title, MetaDescription, H1, WordCount, CrawlDepth, Inlinks, Outlinks, StructuredData,
};
inline constexpr std::size_t kChangeFieldCount = 10;
// "status_code_changed" … "structured_data_changed".
std::string_view change_key(ChangeField field);

struct FieldChange {
  ChangeField field = ChangeField::StatusCode;
  std::string old_value;  // the baseline's
  std::string new_value;  // the current crawl's
  bool operator==(const FieldChange&) const = default;
};

struct UrlChanges {
  std::string url;
  std::vector<FieldChange> changes;  // in ChangeField order, never empty
  bool operator==(const UrlChanges&) const = default;
};

struct CrawlComparison {
  std::vector<std::string> new_urls;      // byte order
  std::vector<std::string> removed_urls;  // byte order
  std::vector<UrlChanges> changed;        // by URL
  std::uint64_t unchanged = 0;
};

// The facts of one URL that take part.
struct UrlSnapshot {
  std::string title;  // first entry, ASCII white space collapsed
  std::string meta_description;
  std::string h1;
  std::vector<std::string> structured_types;  // sorted, distinct
  std::uint64_t word_count = 0;
  std::uint32_t depth = 0;
  std::uint32_t inlinks = 0;
  std::uint32_t outlinks = 0;
  std::uint16_t status = 0;
  core::Indexability indexability = core::Indexability::Indexable;
};

UrlSnapshot url_snapshot(const core::PageRecord& record);
core::Result<CrawlComparison> compare_crawls(store::StoreReadSeam& baseline, store::StoreReadSeam& current);
// "new_urls", "removed_urls", then one count per ChangeField; zeros included.
std::vector<std::pair<std::string_view, std::uint64_t>> change_counts(const CrawlComparison& comparison);

// The distinct (issue id, URL) pairs of a crawl's findings, plain filters
// dropped, in (id, URL) byte order. A large crawl holds millions of findings
// over far fewer URLs and ids, so each text is kept once and a pair is two
// indexes into the sorted texts (index order is byte order).
class FindingSet {
 public:
  struct Pair {
    std::uint32_t id = 0;
    std::uint32_t url = 0;
    auto operator<=>(const Pair&) const = default;
  };
  FindingSet() = default;
  FindingSet(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

  const std::vector<std::string>& ids() const { return ids_; }
  const std::vector<std::string>& urls() const { return urls_; }
  const std::vector<Pair>& pairs() const { return pairs_; }
  std::size_t size() const { return pairs_.size(); }

 private:
  friend class FindingSetBuilder;
  std::vector<std::string> ids_;
  std::vector<std::string> urls_;
  std::vector<Pair> pairs_;
};

// Collects pairs in any order, duplicates allowed.
class FindingSetBuilder {
 public:
  void add(std::string_view id, std::string_view url);
  FindingSet finish() &&;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;
  Index id_index_, url_index_;
  // Rows come grouped by id: the last one is looked up once.
  std::optional<std::uint32_t> last_id_;
  FindingSet set_;
};

core::Result<FindingSet> load_findings(store::StoreReadSeam& crawl);
std::uint64_t urls_with_class(const FindingSet& set, FilterKind kind);
std::set<std::string> error_issue_ids(const FindingSet& set);
std::map<std::string, std::uint64_t> urls_per_issue(const FindingSet& set);
// Ids on more URLs than before, largest growth first, at most 20.
std::vector<core::WorsenedFinding> worsened_findings(const FindingSet& baseline, const FindingSet& current);
std::uint64_t count_lost_indexable(const std::vector<UrlChanges>& changed);
std::uint64_t count_new_broken(const std::vector<UrlChanges>& changed);

// The summary with its regression reasons; `baseline` is left for the caller.
core::Result<core::ChangeSummary> summarize_changes(store::StoreReadSeam& baseline, store::StoreReadSeam& current);

}  // namespace brinvalk::analysis::compare
