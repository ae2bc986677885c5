#pragma once
// The handle of one open crawl file: one writer connection, a pool of reader
// connections, the write buffer, and a copy of the crawl configuration.
// Callers share it through std::shared_ptr; every operation is thread-safe.
//
// A handle reads from the start; its writer connection opens with the first
// write (or claim_writer) and holds the file's writer lock until the handle
// is dropped, so that one handle in one process writes a file at a time and
// readers elsewhere take no lock the writer needs.
//
// Readers write the buffered rows first (unless noted), then run on a pooled
// reader connection. Writers hold the writer lock for their whole run.
// Lock order: the writer lock may be held while the buffer, config,
// sort-index or checkpointer locks are taken, never the reverse; the pool
// lock is held alone. A thread of its own copies the write-ahead log into
// the file, on a connection of its own (write/checkpointer.hpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/accepted/accepted.hpp"
#include "brinvalk/store/cards/card_query.hpp"
#include "brinvalk/store/read/links.hpp"
#include "brinvalk/store/read/overview.hpp"
#include "brinvalk/store/read/page_row.hpp"
#include "brinvalk/store/read/site_views.hpp"
#include "brinvalk/store/read/url_query.hpp"
#include "brinvalk/store/seams.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "brinvalk/store/write/commit_group.hpp"
#include "brinvalk/store/write/log_backstop.hpp"
#include "brinvalk/store/write/pending.hpp"
#include "brinvalk/store/write/planner_stats.hpp"
#include "brinvalk/store/write/text_counts.hpp"
#include "brinvalk/store/write/url_id_cache.hpp"

namespace brinvalk::store {

namespace write {
class Checkpointer;
class WriterLock;
}
namespace read {
struct UrlTexts;
}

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

class CrawlStore final : public StoreSeam {
 public:
  // The buffer weight at which queued rows are written.
  static constexpr std::uint64_t kBatchLimit = 1000;
  // The memory of rows an open group keeps to give back, at which it commits
  // (twice this from a group scale of two).
  static constexpr std::uint64_t kMostGroupBytes = std::uint64_t{64} << 20;
  // Idle reader connections kept open.
  static constexpr std::size_t kReaderPoolSize = 8;

  // "<path> already exists" unless the path is missing or an empty file.
  // The new handle writes.
  static core::Result<std::shared_ptr<CrawlStore>> create(const std::string& path, const core::CrawlConfig& config);
  // "<path> does not exist", the identity errors, "crawl file has no config".
  // Opens for reading only; a file from before the accepted-findings tables
  // gets them when it can be written.
  static core::Result<std::shared_ptr<CrawlStore>> open(const std::string& path);

  CrawlStore(const CrawlStore&) = delete;
  CrawlStore& operator=(const CrawlStore&) = delete;
  // Writes what is still buffered; a failure is logged.
  ~CrawlStore() override;

  const std::string& path() const { return path_; }
  // On a handle that does not write, the counts are read again whenever
  // another handle or process has changed the file since.
  std::uint64_t page_count() const;
  std::int64_t frontier_in_progress() const;
  // Grows with every change made to a crawl's data after its run (imports,
  // accepted findings, cards), through this handle or, as the counts see it,
  // another: windows showing the crawl compare it to know when to read again.
  std::uint64_t edit_count() const { return edits_.load(std::memory_order_relaxed); }

  // Opens the writer connection unless it is open. False, with nothing
  // opened, while another handle (in any process) writes the file; Io
  // "cannot write to <file or folder>: <reason>" on storage this process
  // cannot write. Every write opens it the same way, failing with
  // "<path> is already open for writing" where this gives false.
  core::Result<bool> claim_writer();
  // claim_writer, failing as a write would where it gives false.
  core::Status require_writer();
  bool has_writer();
  // Back to reading once a run or an import is over: the buffered rows are
  // written, the log copied into the file and emptied, and the writer lock
  // let go, so that another program may write the crawl; the next write
  // here takes it again. Nothing happens without a writer.
  core::Status release_writer();

  core::Status flush() override;
  void set_commit_interval(std::chrono::milliseconds every) override;
  core::CrawlConfig config() const;
  core::Status update_config(const core::CrawlConfig& config);
  core::Status prepare_close() override;
  core::Status prepare_sort_indexes(std::span<const std::string_view> later, const std::atomic<bool>& stop) override;
  core::Status defer_lookup_indexes() override;
  core::Status build_lookup_indexes() override;
  core::Status close() override;
  core::Result<ReaderLease> take_reader() const;
  std::size_t idle_readers() const;
  void release_idle_readers() override;

  // Meta keys. crawl_state, elapsed_secs and health_score do not write the buffer first.
  core::Result<core::CrawlState> crawl_state();
  core::Status set_state(core::CrawlState state) override;
  // A run's sitemap reading was cut short (see kSitemapsUnreadKey); false
  // when the key cannot be read.
  bool sitemaps_unread();
  core::Status set_sitemaps_unread(bool unread) override;
  core::Result<std::optional<std::uint64_t>> elapsed_secs();
  core::Status set_elapsed_secs(std::uint64_t secs);
  // When the crawl was made; none when the file does not say.
  core::Result<std::optional<core::DateTime>> created_at();
  core::Result<std::optional<core::HealthRecord>> health_score();
  core::Status set_health_score(const core::HealthRecord& health);
  core::Result<std::optional<core::SiteFacts>> site_facts() override;
  core::Status set_site_facts(const core::SiteFacts& facts) override;

  // The write buffer. A call whose flush fails takes its own rows back out of
  // the buffer, so a retry stores them once; older rows stay for a later flush.
  // A call whose rows another thread's flush stored while it waited for the
  // writer returns without writing the rows queued since.
  core::Status queue_page(const core::PageRecord& record) override;
  core::Status queue_links(const std::vector<core::Link>& links) override;
  core::Status queue_links(std::vector<core::Link>&& links) override;
  core::Status queue_issues(const std::vector<core::Issue>& issues) override;
  // A page with its links and issues: buffered together or not at all.
  core::Status queue_page_with(const core::PageRecord& record, const std::vector<core::Link>& links,
                               const std::vector<core::Issue>& issues);
  // The same in two steps: the rows encoded, then appended.
  core::Result<PreparedPage> prepare_page(const core::PageRecord& record, std::vector<core::Link>&& links,
                                          const std::vector<core::Issue>& issues) override;
  core::Result<PreparedPage> prepare_stored_page(std::int64_t id, const core::PageRecord& record) override;
  core::Status queue_prepared(PreparedPage&& page) override;
  // In one transaction, from issues and shelved issues.
  core::Status clear_issues(std::optional<std::string_view> prefix) override;
  core::Status clear_issue_id(std::string_view id) override;
  // Runs before each write of the buffer, so that data kept beside the crawl
  // file for the buffered pages (plugin columns) is written before them.
  void set_before_write(std::function<void()> hook);
  core::Status replace_link_opportunities(const std::vector<LinkOpportunity>& opportunities) override;
  core::Status replace_findings(const std::vector<std::string>& prefixes, const std::vector<core::Issue>& issues,
                                const std::optional<std::vector<LinkOpportunity>>& opportunities) override;
  core::Status write_sitemap_urls(const std::vector<SitemapUrl>& urls, const std::vector<core::Link>& links) override;

  // The frontier; the buffer is not written first except by reset_in_progress.
  core::Result<std::uint64_t> enqueue_frontier(std::vector<FrontierEntry> entries) override;
  core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max,
                                                                std::uint32_t deepest = UINT32_MAX) override;
  core::Status mark_urls_done(const std::vector<std::string>& urls) override;
  core::Status reset_in_progress() override;
  core::Result<bool> is_known_url(std::string_view url) override;
  std::uint64_t pending_frontier_count() override;
  std::uint64_t crawl_file_size() override;
  std::uint64_t stored_page_count() override { return page_count(); }
  core::Result<std::uint64_t> stored_error_page_count() override;

  // Page records and HTML.
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) override;
  // The URLs of the stored pages whose fetch failed (their record holds the
  // error) or ended throttled (429, 503): few beside a list of millions,
  // each of which would be looked up.
  core::Result<std::unordered_set<std::string>> failed_page_urls();
  // The stored records of the page ids, in one statement; an id without a
  // stored record is left out. Order follows `ids`.
  core::Result<std::vector<std::pair<std::int64_t, core::PageRecord>>> page_records_by_ids(
      const std::vector<std::int64_t>& ids);
  core::Status for_each_page_record(const Visitor<core::PageRecord>& visit) override;
  core::Status take_each_page_record(const std::function<bool(core::PageRecord&&)>& visit) override;
  core::Status take_each_stored_page(const std::function<bool(std::int64_t id, core::PageRecord&&)>& visit) override;
  core::Status for_each_page_brief(const Visitor<core::PageRecord>& visit) override;
  core::Status for_each_page_status(const Visitor<core::PageRecord>& visit) override;
  core::Status for_each_page_alternates(const Visitor<core::PageRecord>& visit) override;
  core::Status for_each_page_fields(PageFields fields, const Visitor<core::PageRecord>& visit) override;
  core::Result<std::optional<core::PageRecord>> page_alternates_by_url(std::string_view url) override;
  core::Result<std::optional<PageHtml>> page_html_by_url(std::string_view url) override;
  core::Result<std::optional<std::string>> screenshot_by_url(std::string_view url) override;

  // Page rows and the URL table. A sort of a crawl of 20000 pages or more
  // first builds the column's index. Errors: "cannot sort by '<name>'".
  core::Result<UrlQueryPage> query_pages(const UrlQuery& query);
  core::Status for_each_query_url(const UrlQuery& query, const Visitor<std::string>& visit) override;
  // The URL of every page query_pages lists, in its order (paging aside).
  core::Status for_each_listed_url(const UrlQuery& query, const Visitor<std::string>& visit);
  core::Status all_page_rows(const Visitor<PageRow>& visit);
  core::Result<std::optional<PageRow>> page_row_by_url(std::string_view url);
  // Whether the URL is a stored page, without reading its row.
  core::Result<bool> has_page(std::string_view url);
  // Creates the sort index of a pages column; the writer lock must be held.
  core::Status ensure_sort_index(sqlite::Connection& writer, std::string_view column);
  // The sort index of a listing's key (none: nothing) on a large file, where
  // this handle writes; the writer lock is taken for it.
  core::Status ensure_listing_index(const std::optional<std::string>& key);

  // Overview counts and issues.
  // The 40 overview counts, then one count of distinct URLs per issue id.
  core::Result<std::vector<OverviewCount>> overview_counts();
  // The 40 overview counts alone (the issue counts take longer: callers that
  // count issues their own way need only these).
  core::Result<std::vector<OverviewCount>> page_counts();
  core::Result<std::vector<IssueCount>> issue_counts();
  // The same counts over only these URLs (those absent count nothing).
  core::Result<std::vector<IssueCount>> issue_counts_among(const std::vector<std::int64_t>& url_ids);
  // The ids of the stored URLs, of every kind, that `keep` takes.
  core::Result<std::vector<std::int64_t>> url_ids_where(const std::function<bool(std::string_view url)>& keep);
  // The rows of one issue by URL id and detail, `limit` after skipping `offset`.
  core::Result<std::vector<core::Issue>> issue_urls_page(std::string_view issue_id, std::uint64_t offset,
                                                         std::uint64_t limit);
  // The rows of one issue after a key (from the start without one), in the
  // same order: deep pages cost no more than the first.
  core::Result<std::vector<KeyedIssue>> issue_urls_after(std::string_view issue_id,
                                                         const std::optional<IssueKey>& after, std::uint64_t limit);
  core::Result<std::vector<core::Issue>> issues_for_url(std::string_view url);
  core::Result<std::vector<core::Issue>> all_issues() override;
  std::vector<std::string> start_urls() override { return config().start_urls; }
  core::UrlRewrite url_rewrite() override { return config().url_rewrite; }
  std::optional<bool> accessibility_audited() override;
  core::Status for_each_issue(const Visitor<core::Issue>& visit) override;
  core::Status for_each_issue_pair(const Visitor<IssuePair>& visit) override;
  // A range of the primary key: only the rows of those findings are read.
  core::Status for_each_issue_with_prefix(std::string_view prefix, const Visitor<core::Issue>& visit) override;
  // Pages that answered 400 or more or got no response: the crawl's errors
  // over all its runs.
  core::Result<std::uint64_t> error_page_count();
  // Internal pages stored without a response for a failure that a later
  // attempt may get past: a name lookup, a time-out, a refused connection.
  core::Result<std::uint64_t> network_failure_count();
  core::Result<std::uint64_t> flush_and_count_limited() override;
  // Whether the pages that count against `max_urls` (count_limited_pages)
  // have reached it; never without a limit.
  core::Result<bool> url_limit_reached(std::optional<std::uint64_t> max_urls);
  // Rows (one per URL and detail), not URLs.
  core::Result<std::int64_t> count_issue_rows(std::string_view issue_id);
  // Internal HTML pages carrying any of the issues.
  core::Result<std::int64_t> count_urls_with_issues(const std::vector<std::string>& issue_ids);
  core::Status urls_with_issues(const std::vector<std::string>& issue_ids,
                                const std::function<void(const std::string&)>& visit);
  // The same pages by URL id, once for each of their findings of the issues:
  // without the set of distinct rows SQLite would hold for the whole pass.
  core::Status url_ids_with_issues(const std::vector<std::string>& issue_ids,
                                   const std::function<void(std::int64_t url_id)>& visit);

  // Links and link opportunities.
  core::Result<LinksPage> query_links(std::string_view url, LinkDirection direction, std::uint64_t offset,
                                      std::uint64_t limit);
  core::Status all_links(const Visitor<core::Link>& visit) override;
  // Only the nofollowed rows have their URLs read.
  core::Status nofollow_links(const Visitor<core::Link>& visit) override;
  // Only the rows of those kinds, or to the targets kept, have their URLs read.
  core::Status links_of_kinds(const std::vector<core::LinkKind>& kinds, const Visitor<core::Link>& visit) override;
  core::Status links_to(const std::function<bool(std::string_view to)>& keep, const Visitor<core::Link>& visit) override;
  core::Status all_link_ids(const Visitor<UrlId>& url, const Visitor<LinkIds>& link) override;
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) override;
  core::Result<std::vector<core::Link>> outlinks_of(std::string_view url) override;
  core::Result<std::vector<core::Link>> first_inlinks(std::string_view url, std::uint64_t limit) override;
  core::Result<std::vector<core::Link>> first_outlinks(std::string_view url, std::uint64_t limit) override;
  core::Status outlink_views(std::string_view url, const Visitor<core::LinkView>& visit) override;
  core::Status outlink_views_of_kinds(std::string_view url, const std::vector<core::LinkKind>& kinds,
                                      const Visitor<core::LinkView>& visit) override;
  std::shared_ptr<const void> hold_url_texts() override;
  core::Result<LinkOpportunitiesPage> query_link_opportunities(const LinkOpportunityQuery& query,
                                                               std::uint64_t offset, std::uint64_t limit);
  core::Result<std::int64_t> link_opportunity_count();
  core::Status all_link_opportunities(const Visitor<LinkOpportunity>& visit) override;

  // Server-log tables. A write replaces the whole previous import.
  core::Status write_log_import(const LogImportRecord& record, const std::vector<core::BotHit>& hits,
                                const std::vector<core::BotDay>& days) override;
  core::Status clear_log_import() override;
  core::Result<std::optional<LogImportRecord>> read_log_import() override;
  // Errors: "cannot sort by '<key>': not a bot hits column".
  core::Result<BotUrlPage> query_bot_urls(log::BotHitFilter filter, const std::optional<std::string>& bot_id,
                                          const std::optional<std::string>& sort_key, bool descending,
                                          std::uint64_t offset, std::uint64_t limit);
  core::Result<LogFilterCounts> log_filter_counts();
  // Internal indexable HTML pages no bot hit; 0 without a stored import.
  core::Result<std::uint64_t> count_unhit_indexable_pages();
  core::Result<std::vector<core::BotHit>> bot_hits_for_url(std::string_view url);
  core::Result<std::vector<BotTotal>> bot_summaries();
  core::Status all_bot_hits(const Visitor<core::BotHit>& visit) override;
  core::Status all_bot_days(const Visitor<core::BotDay>& visit) override;

  // Imported data.
  core::Status write_import_values(const ImportSource& source, const std::vector<ImportColumn>& columns,
                                   const std::vector<ImportValue>& values) override;
  // The same with the values handed out batch by batch (none at the end), so
  // that a large file is never held whole; one transaction, and a failing
  // batch leaves the crawl as it was.
  using ImportBatches = std::function<core::Result<std::optional<std::vector<ImportValue>>>()>;
  core::Status write_import_stream(const ImportSource& source, const std::vector<ImportColumn>& columns,
                                   const ImportBatches& next_batch);
  core::Status delete_import_source(std::string_view name) override;
  core::Status set_import_priority(const std::optional<ImportRef>& priority) override;
  // Does not write the buffer first.
  core::Result<std::optional<ImportRef>> import_priority() override;
  core::Result<std::vector<ImportSource>> list_import_sources() override;
  core::Result<std::vector<ImportColumn>> import_columns(std::string_view source) override;
  core::Result<std::vector<UrlImportValue>> import_values_for_url(std::string_view url);
  // A URL id to the number of one imported column (the first column of that
  // name in the source), for the URLs whose value there is a number.
  core::Result<std::unordered_map<std::int64_t, double>> import_numbers(std::string_view source,
                                                                        std::string_view column);
  // The id of each URL of a finding once, in id order.
  using IssueUrlVisitor = std::function<bool(std::int64_t id)>;
  core::Status issue_url_ids(std::string_view issue_id, const IssueUrlVisitor& visit);
  core::Status all_import_values(const Visitor<ImportValue>& visit) override;
  core::Status import_values_of_url(std::string_view url, const Visitor<ImportValue>& visit) override;
  core::Result<ImportCounts> import_counts();
  // Sort keys: url, source, status or matched, or an imported column's name.
  // Errors: "cannot sort by '<key>': not an imported column".
  core::Result<ImportedRowsPage> query_imported_rows(const std::optional<std::string>& source,
                                                     ImportMatchFilter filter,
                                                     const std::optional<std::string>& sort_key, bool descending,
                                                     std::uint64_t offset, std::uint64_t limit);

  // Accepted findings. Errors: "<url> is not in this crawl".
  core::Status accept_finding(std::string_view rule, const std::optional<std::string>& url, std::string_view note);
  core::Status import_accepted_findings(const std::vector<AcceptedFinding>& findings);
  // True when an entry was deleted.
  core::Result<bool> remove_accepted(std::string_view rule, const std::optional<std::string>& url);
  core::Result<std::vector<AcceptedFinding>> list_accepted();
  core::Result<bool> has_shelved_issues(std::string_view issue_id) override;

  // Broken links and page statistics.
  core::Result<BrokenLinksPage> query_broken_links(const BrokenLinkQuery& query, std::uint64_t offset,
                                                   std::uint64_t limit);
  core::Result<BrokenLinkCounts> broken_link_counts();
  core::Result<std::vector<FolderIndexability>> folder_indexability();
  // Internal HTML pages in row order.
  core::Result<std::vector<StructureRow>> structure_rows();
  // Internal pages that answered, by response time; the bounds ascend.
  core::Result<std::vector<ResponseTimeBucket>> response_time_buckets(const std::vector<std::uint64_t>& bounds);

  // Cards and card properties.
  core::Result<std::vector<core::CardProperty>> card_props_for_url(std::string_view url) override;
  core::Status all_card_props(const Visitor<core::CardProperty>& visit) override;
  core::Result<bool> has_cards();
  core::Status list_cards(const Visitor<core::Card>& visit) override;
  core::Result<CardPage> query_cards_page(const CardQuery& query);
  core::Result<std::optional<std::string>> cards_meta(std::string_view name);
  core::Status replace_cards(const std::vector<core::Card>& cards) override;
  // One card's row: none before the cards are built; saving replaces it.
  core::Result<std::optional<core::Card>> card_row(std::string_view url);
  core::Status save_card_row(const core::Card& card);
  core::Status save_card_props(const std::vector<core::CardProperty>& props) override;
  core::Status set_cards_meta(std::string_view name, std::string_view value);

  // Card test scenarios and runs.
  core::Status save_card_scenario(const core::CardScenario& scenario) override;
  // The scenario and its answers in every run, in one transaction.
  core::Status delete_card_scenario(std::string_view id) override;
  core::Status save_card_run(const core::CardRun& run) override;
  core::Result<std::vector<core::CardScenario>> list_card_scenarios() override;
  core::Result<std::vector<core::CardRun>> list_card_runs() override;

  // The rest of the read side.
  core::Result<std::uint64_t> flush_and_count() override;
  core::Result<std::optional<std::uint8_t>> health_score_value() override;
  core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> health_counts() override;

 private:
  friend class ReaderLease;
  CrawlStore(std::string path, core::CrawlConfig config);
  // The rest of open() on the reader it made; its errors are open()'s.
  static core::Result<std::shared_ptr<CrawlStore>> open_through(const std::string& path, sqlite::Connection reader);
  // With `lock`, `conn` is the writer; without it a reader, kept in the pool.
  static core::Result<std::shared_ptr<CrawlStore>> build_handle(const std::string& path, sqlite::Connection conn,
                                                                core::CrawlConfig config,
                                                                std::unique_ptr<write::WriterLock> lock);
  // With the writer lock held: counts, the checkpointer, then the handle's
  // writer fields from a writer connection, writer_lock_ already taken.
  core::Status install_writer(sqlite::Connection conn);
  // With the writer lock held: claim_writer.
  core::Result<bool> open_writer();
  // On drop: the log of a file moved away under the writer goes into it.
  void empty_log_of_moved_file();
  // The findings' planner statistics counted on a reader while the writer
  // works on; optimize_with stores them in place of their ANALYZE.
  struct FindingsStatsAhead {
    std::optional<ReaderLease> reader;
    std::int64_t writer_changes = 0;
    std::optional<core::Result<std::vector<write::StatRow>>> rows;
    std::optional<std::jthread> counting;  // joined before the reader goes back
  };
  core::Status count_findings_stats_ahead(FindingsStatsAhead& ahead);
  // With the writer lock held, the count done: PRAGMA optimize.
  core::Status optimize_with(FindingsStatsAhead& ahead);
  // Takes the writer lock with the writer connection open, the open group
  // of writes committed.
  core::Result<std::unique_lock<std::mutex>> lock_writer();
  // The same, an open group left open for the caller's grouped write.
  core::Result<std::unique_lock<std::mutex>> lock_writer_in_group();
  // For a write that may be grouped: lock_writer when grouping is off. A
  // failed group is told once; `keep_failure` tells it and keeps it for a
  // caller that does not ignore it.
  core::Result<std::unique_lock<std::mutex>> lock_writer_for_crawl(bool keep_failure = false);
  void give_back(sqlite::Connection conn) const;
  // flush, then take_reader.
  core::Result<ReaderLease> read_lease();
  // For reads of links only: flushes only while links wait to be committed.
  // The end-of-crawl hooks read each page's links beside the analysis's
  // write-back of the pages; flushing for each read committed the write-back
  // every few dozen pages.
  core::Result<ReaderLease> links_read_lease();
  // The walk of for_each_page_record, take_each_page_record,
  // for_each_page_brief and for_each_page_alternates, each blob decoded by `decode`.
  // The record of the page at `url`, its blob decoded by `decode`.
  core::Result<std::optional<core::PageRecord>> page_record_at(
      std::string_view url, core::Result<core::PageRecord> (*decode)(std::string_view));
  core::Status walk_page_records(core::Result<core::PageRecord> (*decode)(std::string_view),
                                 const std::function<bool(std::int64_t id, core::PageRecord&)>& visit);

  // With the writer lock held. With `spent`, the stored rows are moved there
  // for the caller to free once the lock is released.
  // `grouped`: the rows may go into the open group (when grouping is on).
  core::Status write_pending(write::PendingWrites* spent = nullptr, bool grouped = false);
  // Empties a stored batch's lists, outside the buffer lock, and keeps them for the buffer.
  void keep_spare(write::PendingWrites&& spent);
  // The batch's rows, inside a transaction or group.
  core::Status write_batch(const write::PendingWrites& batch, std::uint64_t& new_pages, std::int64_t& done_queued,
                           std::int64_t& done_in_progress);
  core::Result<std::int64_t> intern_url_id(std::string_view url);
  core::Result<std::int64_t> intern_url_id(std::string_view url, std::size_t hash);
  // The URL's id, without the cache.
  core::Result<std::int64_t> stored_url_id(std::string_view url);
  // Pages the writer connection has written so far.
  std::int64_t log_pages_written();
  core::Status insert_issues(const std::vector<core::Issue>& issues);
  // Issues at(0) to at(n - 1), each stored once (a stored one is kept).
  core::Status insert_issue_rows(std::size_t n, const std::function<const core::Issue&(std::size_t)>& at);
  core::Status insert_link_opportunities(const std::vector<LinkOpportunity>& opportunities);
  core::Status delete_issue_prefix(std::optional<std::string_view> prefix);
  void forget_url_ids() { url_ids_.clear(); }
  // Runs body in one transaction on the writer; forgets the URL ids of a
  // rolled-back transaction (SQLite reuses them).
  core::Status writer_transaction(const std::function<core::Status()>& body);
  // Takes the writer lock, writes the buffer, then runs body in one transaction.
  core::Status locked_write(const std::function<core::Status()>& body);
  // locked_write for the changes edit_count counts.
  core::Status edit_write(const std::function<core::Status()>& body);
  // edit_write for an import, which is one transaction however large: the
  // log then holds all of it, and stays that size on disk until the writer
  // closes unless it is emptied after the commit.
  core::Status bulk_write(const std::function<core::Status()>& body);
  void note_edit() const { edits_.fetch_add(1, std::memory_order_relaxed); }

  // Grouped writes (write/commit_group.cpp), all under writer_mu_.
  bool grouping() const { return commit_every_.count() > 0; }
  // How many times the set interval and weight a group may reach: more as
  // the crawl knows more URLs (up to four times from 300,000). A commit
  // rewrites every leaf of the URLs' unique index its new URLs fall in, and
  // they come in no order: while a 300,000-page site was being found, three
  // or four commits a second each rewrote most of that index.
  std::uint64_t group_scale() const {
    const std::int64_t known = static_cast<std::int64_t>(page_count_) + frontier_queued_;
    return std::min<std::uint64_t>(4, 1 + static_cast<std::uint64_t>(std::max<std::int64_t>(0, known)) / 100000);
  }
  // Body in the open group (begun if none) under a savepoint: a failed body
  // leaves the group's earlier rows in place.
  core::Status write_in_group(const std::function<core::Status()>& body);
  core::Status begin_group();
  // The writer's page cache and log hold a group's changed pages up to its scale.
  void set_writer_scale(std::uint64_t scale);
  // Commits the open group (or writes a failed group's frontier writes
  // again); on failure the group's rows go back to the buffer and its
  // frontier writes to the retry list.
  core::Status commit_group();
  core::Status commit_group_if_due();
  void give_back_group();
  void run_group_timer();
  // The frontier writes, inside a transaction or group.
  core::Status enqueue_rows(const std::vector<FrontierEntry>& entries, std::uint64_t& added,
                            std::vector<std::int64_t>& asked);
  core::Status enqueue_start_rows(const std::vector<FrontierEntry>& entries, std::uint64_t& added,
                                  std::vector<std::int64_t>& asked);
  core::Status mark_done_rows(const std::vector<std::string>& urls, std::int64_t& done_queued,
                              std::int64_t& done_in_progress);
  // A failed group's claims, each still waiting, in progress again at its depth.
  core::Status claim_rows_again(const std::vector<write::ClaimedRow>& claims, std::int64_t& claimed);
  void remember_known(const std::vector<std::int64_t>& ids);

  // Appends under the buffer lock, applies the flush rule, and on a failed
  // flush takes the call's rows back out.
  core::Status enqueue(write::PendingWrites rows);

  std::string path_;

  mutable std::mutex pool_mu_;
  mutable std::vector<sqlite::Connection> reader_pool_;

  // The URL texts outlink reads name their targets from while a walk holds them.
  std::shared_ptr<const read::UrlTexts> held_url_texts() const;
  mutable std::mutex url_texts_mu_;
  std::weak_ptr<const read::UrlTexts> url_texts_;

  std::mutex buffer_mu_;
  write::PendingWrites pending_;
  // The link units of pending_'s links, kept as rows come and go: summed
  // over the whole buffer at every queue call, they took as long as a
  // batch's link rows times its pages.
  std::uint64_t pending_link_units_ = 0;
  // A stored batch's lists, emptied, that the buffer fills next: a batch of
  // ten thousand link rows grown from nothing moved and faulted in its rows
  // again at every doubling.
  write::PendingWrites spare_;
  std::uint64_t next_call_ = 0;

  std::mutex writer_mu_;
  mutable std::atomic<std::uint64_t> edits_{0};
  // Taken while writer_ is open; its file stays open until the handle ends.
  std::unique_ptr<write::WriterLock> writer_lock_;
  write::LogBackstop log_backstop_;  // before writer_: its hook points here
  sqlite::Connection writer_;
  std::unique_ptr<write::Checkpointer> checkpointer_;
  std::int64_t last_batch_pages_ = 0;  // under writer_mu_: pages the last batch wrote
  std::function<void()> before_write_;  // under writer_mu_
  // Under writer_mu_: the rows of every queue call up to this one are stored.
  std::uint64_t stored_through_call_ = 0;
  write::UrlIdCache url_ids_;  // under writer_mu_
  write::TextCounts text_counts_;  // its own lock: walks read it beside the writer
  // Under writer_mu_: by URL id, whether the URL has a committed frontier or
  // page row, so queuing it again cannot add a row and needs no statement.
  // Rows are never removed, so an entry stays true.
  std::vector<bool> frontier_known_;
  std::chrono::milliseconds commit_every_{0};  // under writer_mu_
  std::uint64_t writer_scale_ = 1;              // under writer_mu_: the group scale the writer is set for
  std::optional<write::CommitGroup> group_;     // under writer_mu_
  write::GroupRetry group_retry_;               // under writer_mu_
  std::atomic<bool> group_open_{false};         // group_ or group_retry_ holds writes
  std::atomic<bool> group_links_{false};        // group_ holds links
  bool group_timer_stop_ = false;               // under writer_mu_
  // Under writer_mu_: why the timer's last commit failed, for the next crawl
  // write to return (its rows wait in the buffer). A crawl whose file can no
  // longer be written (a full disk) ends instead of fetching on.
  std::optional<core::CoreError> group_failure_;
  std::condition_variable group_cv_;
  std::thread group_timer_;

  mutable std::mutex config_mu_;
  core::CrawlConfig config_;

  std::mutex sort_mu_;
  std::set<std::string> sort_indexes_;

  // Counts the file again unless a writer keeps the counts or nothing was
  // committed since the last count.
  void refresh_counts() const;

  mutable std::atomic<std::uint64_t> page_count_{0};
  mutable std::atomic<std::int64_t> frontier_queued_{0};
  mutable std::atomic<std::int64_t> frontier_in_progress_{0};
  std::atomic<bool> writing_{false};  // set once the writer connection is installed
  bool credentials_missing_ = false;  // the secrets file was missing at open
  // The counts' own reader, kept out of the pool, and its data_version at
  // the last count: data_version compares only with the same connection, and
  // the pool hands back whichever connection was returned last.
  mutable std::mutex counts_mu_;
  mutable sqlite::Connection counts_reader_;
  mutable std::optional<std::int64_t> counted_version_;
  std::atomic<bool> store_html_{false};
};

}  // namespace brinvalk::store
