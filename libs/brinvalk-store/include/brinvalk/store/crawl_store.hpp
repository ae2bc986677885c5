#pragma once
// The handle of one open crawl file: one writer connection, a pool of reader
// connections, the write buffer, and a copy of the crawl configuration.
// Callers share it through std::shared_ptr; every operation is thread-safe.
//
// Lock order: the writer lock may be held while the buffer, config or
// sort-index lock is taken, never the reverse; the pool lock is held alone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/read/page_row.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "brinvalk/store/write/pending.hpp"

namespace brinvalk::store {

class CrawlStore;

// A reader connection lent by the pool; goes back to it when dropped.
class ReaderLease {
 public:
  ReaderLease(const CrawlStore* store, sqlite::Connection conn) : store_(store), conn_(std::move(conn)) {}
  ReaderLease(ReaderLease&&) noexcept = default;
  ReaderLease& operator=(ReaderLease&&) = delete;
  ~ReaderLease();
  sqlite::Connection& conn() { return conn_; }
  sqlite::Connection* operator->() { return &conn_; }

 private:
  const CrawlStore* store_;
  sqlite::Connection conn_;
};

struct FrontierEntry {
  std::string url;
  std::uint32_t depth = 0;
  bool operator==(const FrontierEntry&) const = default;
};

struct PageHtml {
  std::string body;                    // as fetched, any encoding; empty when not kept
  std::optional<std::string> rendered;  // UTF-8
  bool operator==(const PageHtml&) const = default;
};

struct SitemapUrl {
  std::string url;
  std::string sitemap;
  std::optional<std::string> lastmod;
  std::optional<std::string> changefreq;
  std::optional<double> priority;
};

struct LinkOpportunity {
  std::string source_url;
  std::string target_url;
  std::string keyword;
  std::string anchor;
  std::string context;
  bool via_redirect = false;
};

class CrawlStore {
 public:
  // The buffer weight at which queued rows are written.
  static constexpr std::uint64_t kBatchLimit = 1000;
  // Idle reader connections kept open.
  static constexpr std::size_t kReaderPoolSize = 8;

  // "<path> already exists" unless the path is missing or an empty file.
  static core::Result<std::shared_ptr<CrawlStore>> create(const std::string& path, const core::CrawlConfig& config);
  // "<path> does not exist", the identity errors, "crawl file has no config".
  static core::Result<std::shared_ptr<CrawlStore>> open(const std::string& path);

  CrawlStore(const CrawlStore&) = delete;
  CrawlStore& operator=(const CrawlStore&) = delete;
  // Writes what is still buffered; a failure is logged.
  ~CrawlStore();

  const std::string& path() const { return path_; }
  std::uint64_t page_count() const { return page_count_.load(); }
  // The queued frontier count; 0 rather than negative.
  std::uint64_t frontier_queued() const;
  std::int64_t frontier_in_progress() const { return frontier_in_progress_.load(); }

  core::Status flush();
  core::CrawlConfig config() const;
  core::Status update_config(const core::CrawlConfig& config);
  // Writes the buffer, builds every sort index, optimizes and truncates the WAL.
  core::Status close();
  core::Result<ReaderLease> take_reader() const;
  std::size_t idle_readers() const;

  // Meta keys.
  core::Result<core::CrawlState> crawl_state() const;
  core::Status set_state(core::CrawlState state);
  core::Result<std::optional<std::uint64_t>> elapsed_secs() const;
  core::Status set_elapsed_secs(std::uint64_t secs);
  core::Result<std::optional<core::HealthRecord>> health_score() const;
  core::Status set_health_score(const core::HealthRecord& health);
  core::Result<std::optional<core::SiteFacts>> site_facts();
  core::Status set_site_facts(const core::SiteFacts& facts);

  // The write buffer. A call whose flush fails takes its own rows back out of
  // the buffer, so a retry stores them once; older rows stay for a later flush.
  core::Status queue_page(const core::PageRecord& record);
  core::Status queue_links(const std::vector<core::Link>& links);
  core::Status queue_issues(const std::vector<core::Issue>& issues);
  // A page with its links and issues: buffered together or not at all.
  core::Status queue_page_with(const core::PageRecord& record, const std::vector<core::Link>& links,
                               const std::vector<core::Issue>& issues);
  // Deletes the findings whose id is or starts with the prefix (all without
  // one) from issues and shelved issues, in one transaction.
  core::Status clear_issues(std::optional<std::string_view> prefix);
  core::Status replace_link_opportunities(const std::vector<LinkOpportunity>& opportunities);
  // The post-crawl analysis's findings in one transaction: the buffered rows,
  // the deletion of the given id prefixes, the new issues and the new link
  // opportunities (when given).
  core::Status replace_findings(const std::vector<std::string>& prefixes, const std::vector<core::Issue>& issues,
                                const std::optional<std::vector<LinkOpportunity>>& opportunities);
  core::Status write_sitemap_urls(const std::vector<SitemapUrl>& urls);

  // The frontier.
  core::Result<std::uint64_t> enqueue_frontier(const std::vector<FrontierEntry>& entries);
  // Lowest depth first, then lowest URL id.
  core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max);
  core::Status mark_urls_done(const std::vector<std::string>& urls);
  // Claims whose page was written become done, the others queued again.
  core::Status reset_in_progress();
  core::Result<bool> is_known_url(std::string_view url) const;

  // Page records and HTML.
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url);
  core::Status for_each_page_record(const std::function<bool(const core::PageRecord&)>& visit);
  core::Result<std::optional<PageHtml>> page_html_by_url(std::string_view url);

  // Page rows.
  core::Status all_page_rows(const std::function<bool(const PageRow&)>& visit);
  core::Result<std::optional<PageRow>> page_row_by_url(std::string_view url);
  // Creates the sort index of a pages column; the writer lock must be held.
  core::Status ensure_sort_index(sqlite::Connection& writer, std::string_view column);

 private:
  friend class ReaderLease;
  CrawlStore(std::string path, sqlite::Connection writer, core::CrawlConfig config);
  static core::Result<std::shared_ptr<CrawlStore>> build_handle(const std::string& path, sqlite::Connection writer,
                                                                core::CrawlConfig config);
  void give_back(sqlite::Connection conn) const;

  // With the writer lock held.
  core::Status write_pending();
  core::Status write_batch(write::PendingWrites& batch, std::uint64_t& new_pages, std::int64_t& done_queued,
                           std::int64_t& done_in_progress);
  core::Result<std::int64_t> intern_url_id(std::string_view url);
  core::Status insert_issues(const std::vector<core::Issue>& issues);
  core::Status insert_link_opportunities(const std::vector<LinkOpportunity>& opportunities);
  core::Status delete_issue_prefix(std::optional<std::string_view> prefix);
  // Forgets URL ids after a rollback: SQLite reuses the rolled-back ids.
  void forget_url_ids() { url_ids_.clear(); }

  // Appends under the buffer lock, applies the flush rule, and on a failed
  // flush takes the call's rows back out.
  core::Status enqueue(write::PendingWrites rows);

  std::string path_;

  mutable std::mutex pool_mu_;
  mutable std::vector<sqlite::Connection> reader_pool_;

  std::mutex buffer_mu_;
  write::PendingWrites pending_;
  std::uint64_t next_call_ = 0;

  std::mutex writer_mu_;
  sqlite::Connection writer_;
  std::unordered_map<std::string, std::int64_t> url_ids_;  // under writer_mu_

  mutable std::mutex config_mu_;
  core::CrawlConfig config_;

  std::mutex sort_mu_;
  std::set<std::string> sort_indexes_;

  std::atomic<std::uint64_t> page_count_{0};
  std::atomic<std::int64_t> frontier_queued_{0};
  std::atomic<std::int64_t> frontier_in_progress_{0};
  std::atomic<bool> store_html_{false};
};

}  // namespace brinvalk::store
