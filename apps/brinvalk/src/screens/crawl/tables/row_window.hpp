#pragma once
// The row-window protocol every paged table shares, without Qt: a generation
// counter that makes late answers harmless, one pending window, and a sparse
// cache of shared rows trimmed around the last answered window.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brinvalk::desktop::screens::crawl::tables {

struct RowRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  bool operator==(const RowRange&) const = default;
};

inline constexpr std::uint64_t kWindowMargin = 40;
inline constexpr std::uint64_t kMinWindow = 160;
inline constexpr std::size_t kTrimThreshold = 4000;
inline constexpr std::uint64_t kTrimMargin = 2000;
inline constexpr RowRange kFirstRows{0, 40};

// A count answer or a rows answer; `error` only for the tables whose reads
// can fail.
struct CountAnswer {
  CountAnswer(std::uint64_t t = 0, std::optional<std::string> e = std::nullopt) : total(t), error(std::move(e)) {}
  std::uint64_t total = 0;
  std::optional<std::string> error;
  // The pages table's probe also asks how the crawl was made and whether one
  // is open, so that its empty view never calls the backend itself.
  bool renders_javascript = true;
  bool crawl_open = true;
  // The pages table: the columns the backend sorts by (bit per column id).
  std::uint64_t sortable_columns = ~std::uint64_t{0};
  // Table-specific figures the probe gathered with the total (the AI cards
  // table: its strip counts, pages without HTML, the optional columns).
  std::vector<std::uint64_t> extras;
};

template <class Row>
struct RowsAnswer {
  std::vector<Row> rows;
  std::uint64_t total = 0;
  std::optional<std::string> error;
};

template <class Row>
class RowWindow {
 public:
  using Shared = std::shared_ptr<const Row>;

  // Starts a generation; the caller then runs the count probe under it.
  // Kept rows are only still right where new rows can only come after them:
  // otherwise (`rows_hold` false) they stay shown until the first new window
  // answers, which replaces the whole cache.
  std::uint64_t begin_reload(bool keep_position, bool rows_hold = true) {
    ++generation_;
    if (!keep_position) rows_.clear();
    stale_ = keep_position && (stale_ || !rows_hold) && !rows_.empty();
    pending_.reset();
    loading_ = !keep_position;
    counting_ = true;
    error_.reset();
    return generation_;
  }

  // False for an answer of an older generation, which changes nothing.
  bool apply_count(std::uint64_t generation, const CountAnswer& answer) {
    if (generation != generation_) return false;
    counting_ = false;
    if (answer.error) {
      total_ = 0;
      error_ = answer.error;
    } else {
      total_ = answer.total;
    }
    loading_ = false;
    // Rows past a shrunk view are no longer rows of it.
    rows_.erase(rows_.lower_bound(total_), rows_.end());
    return true;
  }

  // The window to fetch for the visible rows [first, last), or none when the
  // cache or the window in flight covers them; a returned window is pending.
  std::optional<RowRange> plan(std::uint64_t first, std::uint64_t last) {
    if (first >= last || total_ == 0) return std::nullopt;
    const std::uint64_t start = first < kWindowMargin ? 0 : first - kWindowMargin;
    const std::uint64_t stop = std::min(last + kWindowMargin, total_);
    if (start >= stop) return std::nullopt;
    if (!rows_.empty() && holds(start, stop)) return std::nullopt;
    if (pending_ && pending_->start <= start && pending_->end >= stop) return std::nullopt;
    const std::uint64_t end = std::min(std::max(last, start + kMinWindow), total_);
    pending_ = RowRange{start, end};
    return pending_;
  }

  bool apply_rows(std::uint64_t generation, RowRange window, RowsAnswer<Row> answer) {
    if (generation != generation_) return false;
    if (answer.error) {
      error_ = std::move(answer.error);
    } else {
      total_ = answer.total;
      error_.reset();
      if (std::exchange(stale_, false)) rows_.clear();
      std::uint64_t index = window.start;
      for (auto& row : answer.rows) rows_[index++] = std::make_shared<const Row>(std::move(row));
      rows_.erase(rows_.lower_bound(total_), rows_.end());
    }
    pending_.reset();
    if (rows_.size() > kTrimThreshold) {
      const std::uint64_t low = window.start < kTrimMargin ? 0 : window.start - kTrimMargin;
      rows_.erase(rows_.begin(), rows_.lower_bound(low));
      rows_.erase(rows_.lower_bound(window.end + kTrimMargin), rows_.end());
    }
    return true;
  }

  const Row* row(std::uint64_t index) const {
    auto it = rows_.find(index);
    return it == rows_.end() ? nullptr : it->second.get();
  }
  Shared shared_row(std::uint64_t index) const {
    auto it = rows_.find(index);
    return it == rows_.end() ? nullptr : it->second;
  }
  template <class F>
  void for_each_cached(F&& f) const {
    for (const auto& [index, row] : rows_) f(index, *row);
  }

  std::uint64_t generation() const { return generation_; }
  std::uint64_t total() const { return total_; }
  bool loading() const { return loading_; }
  // A reload, also one that keeps the rows shown, waits for its count.
  bool counting() const { return counting_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<RowRange>& pending() const { return pending_; }
  std::size_t cached() const { return rows_.size(); }
  // The cached rows are of an older generation and wait for their replacement.
  bool stale() const { return stale_; }

 private:
  // One lookup per index, stopping at the first one missing.
  bool holds(std::uint64_t start, std::uint64_t stop) const {
    if (stale_) return false;
    auto it = rows_.find(start);
    for (std::uint64_t i = start; i < stop; ++i, ++it)
      if (it == rows_.end() || it->first != i) return false;
    return true;
  }

  std::uint64_t generation_ = 0;
  std::optional<RowRange> pending_;
  std::map<std::uint64_t, Shared> rows_;
  bool stale_ = false;
  std::uint64_t total_ = 0;
  bool loading_ = true;
  bool counting_ = false;
  std::optional<std::string> error_;
};

// The count probe and the window fetch of a backend call that takes a query
// with `offset` and `limit` and answers its rows with their total.
template <auto Call, class Backend, class Query>
CountAnswer probe_count(Backend& backend, const Query& query) {
  auto probe = query;
  probe.offset = 0;
  probe.limit = 1;
  auto answer = (backend.*Call)(std::move(probe));
  if (!answer) return {0, answer.error()};
  return {answer->total, std::nullopt};
}

template <class Row, auto Call, class Backend, class Query>
RowsAnswer<Row> fetch_window(Backend& backend, const Query& query, std::uint64_t offset, std::uint64_t limit) {
  auto page_query = query;
  page_query.offset = offset;
  page_query.limit = limit;
  auto answer = (backend.*Call)(std::move(page_query));
  if (!answer) return {{}, 0, answer.error()};
  return {std::move(answer->rows), answer->total, std::nullopt};
}

}  // namespace brinvalk::desktop::screens::crawl::tables
