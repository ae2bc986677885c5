#include "brinvalk/store/crawl_store.hpp"

#include <algorithm>
#include <chrono>


#include <spdlog/spdlog.h>

#include "brinvalk/core/time.hpp"
#include "brinvalk/store/codec/config.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/secrets.hpp"
#include "brinvalk/store/write/checkpointer.hpp"
#include "write/writer_lock.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

ReaderLease::~ReaderLease() {
  if (store_ && conn_) store_->give_back(std::move(conn_));
}

CrawlStore::CrawlStore(std::string path, core::CrawlConfig config)
    : path_(std::move(path)), config_(std::move(config)) {
  store_html_ = config_.store_html;
}

namespace {
// How long the writer's last copy of its log waits for readers.
constexpr std::chrono::milliseconds kLastCopyWait{5000};
// The writer's wait for the locks of other connections (configure_connection).
constexpr std::chrono::milliseconds kWriterWait{30000};
}  // namespace

CrawlStore::~CrawlStore() {
  {
    std::lock_guard lock(writer_mu_);
    group_timer_stop_ = true;
  }
  group_cv_.notify_all();
  if (group_timer_.joinable()) group_timer_.join();
  if (auto st = flush(); !st) spdlog::error("flush on drop failed: {}", st.error().display());
  checkpointer_.reset();
  const bool read_only = !writer_;
  reader_pool_.clear();
  counts_reader_.close();
  empty_log_of_moved_file();
  // SQLite copies the log into the file at the last close only, and readers
  // never do: with another program reading as the writer ends, what was
  // written after close() (the final state) would stay in the log, missing
  // from a copy of the file alone. The copy waits a little for readers of an
  // older snapshot to finish; new ones read the latest and do not hold it.
  if (writer_) {
    (void)writer_.busy_timeout(kLastCopyWait);
    (void)writer_.exec("PRAGMA wal_checkpoint(FULL)");
  }
  writer_.close();
  writer_lock_.reset();
  // A writer closing last removes the log itself; readers cannot.
  if (read_only) release_read_log(path_);
}

namespace {

struct RowCounts {
  std::uint64_t pages = 0;
  std::int64_t queued = 0;
  std::int64_t in_progress = 0;
  std::set<std::string> sort_indexes;
};

core::Result<RowCounts> count_rows(sqlite::Connection& conn) {
  RowCounts c;
  auto pages = query_count(conn, "SELECT COUNT(*) FROM pages");
  if (!pages) return unexpected(std::move(pages.error()));
  c.pages = *pages;
  auto states = conn.prepare(kFrontierWorkCountsSql);
  if (!states) return unexpected(std::move(states.error()));
  if (auto st = states->each([&](const sqlite::Row& r) -> core::Status {
        auto state = r.int64(0);
        auto n = r.int64(1);
        if (!state) return unexpected(std::move(state.error()));
        if (!n) return unexpected(std::move(n.error()));
        if (*state == 0) c.queued = *n;
        if (*state == 1) c.in_progress = *n;
        return {};
      });
      !st)
    return unexpected(std::move(st.error()));
  auto idx = conn.prepare("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_pages_s_%'");
  if (!idx) return unexpected(std::move(idx.error()));
  if (auto st = idx->each([&](const sqlite::Row& r) -> core::Status {
        auto name = r.text(0);
        if (!name) return unexpected(std::move(name.error()));
        std::string_view n = *name;
        while (n.starts_with("idx_pages_s_")) n.remove_prefix(12);
        c.sort_indexes.emplace(n);
        return {};
      });
      !st)
    return unexpected(std::move(st.error()));
  return c;
}

core::Result<bool> has_accepted_tables(sqlite::Connection& conn) {
  for (std::string_view table : {"accepted", "issues_shelved"}) {
    auto has = accepted::has_table(conn, table);
    if (!has || !*has) return has;
  }
  return true;
}

// URL ids kept a generation once the crawl is over.
constexpr std::size_t kUrlIdsAfterCrawl = 4096;

// Meta "secrets": the configuration's credentials are in the secrets file.
constexpr std::string_view kSecretsBeside = "beside";

CoreError written_elsewhere(const std::string& path) { return CoreError::storage(written_elsewhere_text(path)); }

// The configuration's stored text. It is copied only to blank its secrets: a
// list crawl's configuration holds every listed URL.
core::Result<std::string> stored_config_text(const core::CrawlConfig& config) {
  return has_secrets(config) ? codec::encode_config(without_secrets(config)) : codec::encode_config(config);
}

}  // namespace

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::create(const std::string& path,
                                                             const core::CrawlConfig& config) {
  auto config_text = stored_config_text(config);
  if (!config_text) return unexpected(std::move(config_text.error()));
  std::string created_at = core::rfc3339_text(core::DateTime::now());
  auto writer = create_crawl_file(path, [&](sqlite::Connection& c) -> core::Status {
    if (auto st = write_meta(c, "config", *config_text); !st) return st;
    if (has_secrets(config))
      if (auto st = write_meta(c, "secrets", kSecretsBeside); !st) return st;
    if (auto st = write_meta(c, "created_at", created_at); !st) return st;
    if (auto st = write_meta(c, "state", codec::encode_crawl_state(core::CrawlState::Idle)); !st) return st;
    return write_meta(c, "page_count", "0");
  });
  if (!writer) return unexpected(std::move(writer.error()));
  if (auto st = write_secrets(path, config); !st) return unexpected(std::move(st.error()));
  auto lock = write::WriterLock::try_take(path);
  if (!lock) return unexpected(std::move(lock.error()));
  if (!*lock) return unexpected(written_elsewhere(path));
  return build_handle(path, std::move(*writer), config, std::make_unique<write::WriterLock>(std::move(**lock)));
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::open(const std::string& path) {
  auto reader = open_connection(path, ConnectionRole::Reader);
  if (!reader) return unexpected(std::move(reader.error()));
  auto store = open_through(path, std::move(*reader));
  // A file refused here keeps no log files its reading made (the reader
  // has gone; another connection's would keep them).
  if (!store) release_read_log(path);
  return store;
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::open_through(const std::string& path, sqlite::Connection reader) {
  if (auto st = schema::check_file_identity(reader); !st) return unexpected(std::move(st.error()));
  auto text = read_meta(reader, "config");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return unexpected(CoreError::storage("crawl file has no config"));
  auto config = codec::decode_config(**text);
  if (!config) return unexpected(std::move(config.error()));
  auto secrets = read_meta(reader, "secrets");
  if (!secrets) return unexpected(std::move(secrets.error()));
  const bool without_credentials = *secrets == kSecretsBeside && !restore_secrets(path, *config);
  auto migrated = has_accepted_tables(reader);
  if (!migrated) return unexpected(std::move(migrated.error()));
  auto store = build_handle(path, std::move(reader), std::move(*config), nullptr);
  if (store) (*store)->credentials_missing_ = without_credentials;
  // The writer adds the tables; where it cannot open, reads of them fail.
  if (store && !*migrated) (void)(*store)->claim_writer();
  return store;
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::build_handle(const std::string& path, sqlite::Connection conn,
                                                                   core::CrawlConfig config,
                                                                   std::unique_ptr<write::WriterLock> lock) {
  std::shared_ptr<CrawlStore> store(new CrawlStore(path, std::move(config)));
  if (lock) {
    std::lock_guard writer_lock(store->writer_mu_);
    store->writer_lock_ = std::move(lock);
    if (auto st = store->install_writer(std::move(conn)); !st) return unexpected(std::move(st.error()));
    return store;
  }
  auto counts = count_rows(conn);
  if (!counts) return unexpected(std::move(counts.error()));
  store->page_count_ = counts->pages;
  store->frontier_queued_ = counts->queued;
  store->frontier_in_progress_ = counts->in_progress;
  store->sort_indexes_ = std::move(counts->sort_indexes);
  if (auto version = conn.query_value<std::int64_t>("PRAGMA data_version"); version && *version)
    store->counted_version_ = **version;
  store->counts_reader_ = std::move(conn);
  return store;
}

core::Status CrawlStore::install_writer(sqlite::Connection conn) {
  if (auto st = schema::migrate_accepted_tables(conn); !st) return st;
  if (auto st = schema::ensure_lookup_indexes(conn); !st) return st;
  auto counts = count_rows(conn);
  if (!counts) return unexpected(std::move(counts.error()));
  // Copied once half the log is filled, or when the writer is quiet.
  auto checkpointer = write::Checkpointer::start(path_, kWalAutocheckpointPages, kWalAutocheckpointPages / 2);
  if (!checkpointer) return unexpected(std::move(checkpointer.error()));
  writer_ = std::move(conn);
  log_backstop_.install(writer_, kWalAutocheckpointPages);
  // Said when the crawl is written, not to every reader of a copy.
  if (credentials_missing_) spdlog::warn("{}", missing_secrets_warning(path_));
  checkpointer_ = std::move(*checkpointer);
  page_count_ = counts->pages;
  frontier_queued_ = counts->queued;
  frontier_in_progress_ = counts->in_progress;
  writing_ = true;
  std::lock_guard sort_lock(sort_mu_);
  sort_indexes_ = std::move(counts->sort_indexes);
  return {};
}

core::Result<bool> CrawlStore::open_writer() {
  if (writer_) return true;
  if (auto st = check_writable(path_); !st) return unexpected(std::move(st.error()));
  // Kept open from the first claim to the handle's end, past every release
  // (see WriterLock::unlock).
  if (!writer_lock_) {
    auto opened = write::WriterLock::open(path_);
    if (!opened) return unexpected(std::move(opened.error()));
    writer_lock_ = std::make_unique<write::WriterLock>(std::move(*opened));
  }
  auto taken = writer_lock_->try_lock();
  if (!taken) return unexpected(std::move(taken.error()));
  if (!*taken) return false;
  auto conn = open_crawl_file(path_);
  if (!conn) {
    writer_lock_->unlock();
    return unexpected(std::move(conn.error()));
  }
  if (auto st = install_writer(std::move(*conn)); !st) {
    writer_lock_->unlock();
    return unexpected(std::move(st.error()));
  }
  return true;
}

core::Result<bool> CrawlStore::claim_writer() {
  std::lock_guard lock(writer_mu_);
  return open_writer();
}

core::Status CrawlStore::require_writer() {
  auto claimed = claim_writer();
  if (!claimed) return unexpected(std::move(claimed.error()));
  if (!*claimed) return unexpected(written_elsewhere(path_));
  return {};
}

core::Status CrawlStore::release_writer() {
  if (!has_writer()) return {};
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  checkpointer_.reset();
  // As at the last close: a copy of the file alone then holds every write.
  (void)writer_.busy_timeout(kLastCopyWait);
  (void)writer_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  writer_.close();
  writer_lock_->unlock();
  writer_scale_ = 1;
  last_batch_pages_ = 0;
  forget_url_ids();
  writing_ = false;
  // Counted again from the file, where other programs may now write.
  std::lock_guard counts(counts_mu_);
  counted_version_.reset();
  return {};
}

bool CrawlStore::has_writer() {
  std::lock_guard lock(writer_mu_);
  return static_cast<bool>(writer_);
}

core::Result<std::unique_lock<std::mutex>> CrawlStore::lock_writer() {
  auto lock = lock_writer_in_group();
  if (!lock) return lock;
  if (auto st = commit_group(); !st) return unexpected(std::move(st.error()));
  return lock;
}

core::Result<std::unique_lock<std::mutex>> CrawlStore::lock_writer_in_group() {
  std::unique_lock lock(writer_mu_);
  auto opened = open_writer();
  if (!opened) return unexpected(std::move(opened.error()));
  if (!*opened) return unexpected(written_elsewhere(path_));
  // The log is found by the file's name: written after the file was replaced
  // under that name, it would be read as the replacement's, damaging it.
  int moved = 0;
  if (sqlite3_file_control(writer_.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
    return unexpected(CoreError::storage(path_ + " was moved, replaced or deleted while it was open; nothing more is written to it"));
  return lock;
}

// SQLite leaves the log of a file moved, replaced or deleted under its
// connection where it is, under the old name: whatever file comes to that
// name is then read through it (another crawl's pages over its own). What
// the log holds goes into the file this handle has open, wherever it now is,
// and the log and its index are left empty.
void CrawlStore::empty_log_of_moved_file() {
  std::lock_guard lock(writer_mu_);
  if (!writer_) return;
  int moved = 0;
  if (sqlite3_file_control(writer_.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved) return;
  if (writer_.in_transaction()) (void)writer_.exec("ROLLBACK");
  if (auto st = writer_.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !st)
    spdlog::warn("log of moved {} not emptied: {}", path_, st.error().display());
}

std::uint64_t CrawlStore::page_count() const {
  refresh_counts();
  return page_count_.load();
}

std::int64_t CrawlStore::frontier_in_progress() const {
  refresh_counts();
  return frontier_in_progress_.load();
}

// data_version changes for a connection when another one has committed: on
// the counts' own reader, once per change.
void CrawlStore::refresh_counts() const {
  if (writing_) return;
  std::lock_guard lock(counts_mu_);
  if (!counts_reader_) {
    auto opened = open_connection(path_, ConnectionRole::Reader);
    if (!opened) return;
    counts_reader_ = std::move(*opened);
    counted_version_.reset();
  }
  auto version = counts_reader_.query_value<std::int64_t>("PRAGMA data_version");
  if (!version || !*version) return;
  if (counted_version_ == **version) return;
  auto counts = count_rows(counts_reader_);
  if (!counts) return;
  page_count_ = counts->pages;
  frontier_queued_ = counts->queued;
  frontier_in_progress_ = counts->in_progress;
  // Another handle or program wrote since this reader last counted.
  if (counted_version_) note_edit();
  counted_version_ = **version;
}

std::uint64_t CrawlStore::pending_frontier_count() {
  refresh_counts();
  auto n = frontier_queued_.load();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::uint64_t CrawlStore::crawl_file_size() { return store::crawl_file_size(path_); }

core::Status CrawlStore::flush() {
  {
    std::lock_guard lock(buffer_mu_);
    if (pending_.empty() && !group_open_) return {};
  }
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return write_pending();
}

core::Result<ReaderLease> CrawlStore::read_lease() {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  return take_reader();
}

core::Result<ReaderLease> CrawlStore::links_read_lease() {
  bool links;
  {
    std::lock_guard lock(buffer_mu_);
    links = !pending_.links.empty() || group_links_;
  }
  if (links)
    if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  return take_reader();
}

core::CrawlConfig CrawlStore::config() const {
  std::lock_guard lock(config_mu_);
  return config_;
}

std::optional<bool> CrawlStore::accessibility_audited() {
  const auto c = config();
  return c.render == core::RenderMode::JavaScript && c.accessibility_checks;
}

core::Status CrawlStore::update_config(const core::CrawlConfig& config) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  auto text = stored_config_text(config);
  if (!text) return unexpected(std::move(text.error()));
  if (auto st = write_secrets(path_, config); !st) return st;
  if (auto st = write_meta(writer_, "config", *text); !st) return st;
  if (has_secrets(config))
    if (auto st = write_meta(writer_, "secrets", kSecretsBeside); !st) return st;
  store_html_ = config.store_html;
  std::lock_guard config_lock(config_mu_);
  config_ = config;
  return {};
}

core::Status CrawlStore::prepare_close() {
  // The analysis has read the pages' counts; what is written from here on needs none.
  text_counts_.clear();
  FindingsStatsAhead stats;
  if (auto st = count_findings_stats_ahead(stats); !st) return st;
  for (const auto& c : kPageColumns) {
    auto lock = lock_writer();
    if (!lock) return unexpected(std::move(lock.error()));
    if (auto st = ensure_sort_index(writer_, c.name); !st) return st;
  }
  {
    auto lock = lock_writer();
    if (!lock) return unexpected(std::move(lock.error()));
    if (auto st = ensure_sort_index(writer_, kSortH2Length); !st) return st;
  }
  // Waited for with the writer free: the hooks' findings may go in meanwhile.
  stats.counting.reset();
  // Statistics made now still hold at close(), whose optimize then finds
  // nothing to do: what is written after this changes few rows.
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return optimize_with(stats);
}

// The findings' statistics are counted on a reader beside the sort indexes,
// in the snapshot the writer left when it counted its changes: stored only
// if it has changed no row since, they are what ANALYZE would write then.
core::Status CrawlStore::count_findings_stats_ahead(FindingsStatsAhead& ahead) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  auto steps = write::optimize_steps(writer_);
  if (!steps) return unexpected(std::move(steps.error()));
  if (std::none_of(steps->begin(), steps->end(), write::analyzes_findings)) return {};
  auto reader = take_reader();
  if (!reader) return {};  // ANALYZE then, as ever
  auto& conn = ahead.reader.emplace(std::move(*reader)).conn();
  // The first read fixes the snapshot.
  if (!conn.exec("BEGIN; SELECT count(*) FROM sqlite_schema;")) {
    (void)conn.exec("ROLLBACK;");
    return {};
  }
  ahead.writer_changes = sqlite3_total_changes64(writer_.handle());
  try {
    ahead.counting.emplace([&ahead, &conn] {
      ahead.rows = write::count_findings_stats(conn);
      (void)conn.exec("COMMIT;");
    });
  } catch (const std::system_error&) {
    (void)conn.exec("ROLLBACK;");  // no thread to be had: ANALYZE then
  }
  return {};
}

core::Status CrawlStore::optimize_with(FindingsStatsAhead& ahead) {
  const bool counted = ahead.rows && *ahead.rows && sqlite3_total_changes64(writer_.handle()) == ahead.writer_changes;
  if (!counted) return writer_.exec("PRAGMA optimize;");
  auto steps = write::optimize_steps(writer_);
  if (!steps) return unexpected(std::move(steps.error()));
  return sqlite::with_transaction(writer_, [&]() -> core::Status {
    bool stored = false;
    for (const auto& step : *steps) {
      if (!write::analyzes_findings(step)) {
        if (auto st = writer_.exec(step); !st) return st;
        continue;
      }
      if (auto st = write::store_findings_stats(writer_, **ahead.rows); !st) return st;
      stored = true;
    }
    return stored ? write::reload_stats(writer_) : core::Status{};
  });
}

core::Status CrawlStore::prepare_sort_indexes(std::span<const std::string_view> later, const std::atomic<bool>& stop) {
  for (const auto& c : kPageColumns) {
    if (stop) return {};
    if (std::find(later.begin(), later.end(), c.name) != later.end()) continue;
    auto lock = lock_writer();
    if (!lock) return unexpected(std::move(lock.error()));
    if (auto st = ensure_sort_index(writer_, c.name); !st) return st;
  }
  if (stop || std::find(later.begin(), later.end(), kSortH2Length) != later.end()) return {};
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return ensure_sort_index(writer_, kSortH2Length);
}

core::Status CrawlStore::defer_lookup_indexes() {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  url_ids_.set_generation(write::UrlIdCache::kCrawlGeneration);
  auto any = writer_.query_value<std::int64_t>(
      "SELECT EXISTS(SELECT 1 FROM links) OR EXISTS(SELECT 1 FROM issues) OR EXISTS(SELECT 1 FROM pages)");
  if (!any) return unexpected(std::move(any.error()));
  if (any->value_or(0)) return {};
  {
    std::lock_guard sort_lock(sort_mu_);
    sort_indexes_.erase("url");
  }
  return schema::drop_lookup_indexes(writer_);
}

core::Status CrawlStore::build_lookup_indexes() {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  // Past the crawl each URL is looked up about once (a page written back
  // after the analysis): the crawl's cache of ids held tens of MB beside
  // the analysis for nothing.
  url_ids_.set_generation(kUrlIdsAfterCrawl);
  return schema::ensure_lookup_indexes(writer_);
}

core::Status CrawlStore::close() {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  if (auto st = schema::ensure_lookup_indexes(writer_); !st) return st;
  for (const auto& c : kPageColumns)
    if (auto st = ensure_sort_index(writer_, c.name); !st) return st;
  auto hold = checkpointer_->pause();
  // The copy waits only a little for another program's read of an older
  // snapshot, as the last copy does: at the writer's 30 s such a read held
  // the crawl's end that long. What it cannot copy now is copied later.
  (void)writer_.busy_timeout(kLastCopyWait);
  auto st = writer_.exec("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);");
  (void)writer_.busy_timeout(kWriterWait);
  return st;
}

core::Result<ReaderLease> CrawlStore::take_reader() const {
  {
    std::lock_guard lock(pool_mu_);
    if (!reader_pool_.empty()) {
      sqlite::Connection c = std::move(reader_pool_.back());
      reader_pool_.pop_back();
      return ReaderLease(this, std::move(c));
    }
  }
  auto conn = open_connection(path_, ConnectionRole::Reader);
  if (!conn) return unexpected(std::move(conn.error()));
  return ReaderLease(this, std::move(*conn));
}

void CrawlStore::give_back(sqlite::Connection conn) const {
  std::lock_guard lock(pool_mu_);
  if (reader_pool_.size() < kReaderPoolSize) reader_pool_.push_back(std::move(conn));
}

void CrawlStore::release_idle_readers() {
  std::lock_guard lock(pool_mu_);
  for (auto& conn : reader_pool_) sqlite3_db_release_memory(conn.handle());
}

std::size_t CrawlStore::idle_readers() const {
  std::lock_guard lock(pool_mu_);
  return reader_pool_.size();
}

// Meta keys.

core::Result<core::CrawlState> CrawlStore::crawl_state() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto word = read_meta(lease->conn(), "state");
  if (!word) return unexpected(std::move(word.error()));
  if (!*word) return core::CrawlState::Idle;
  return codec::decode_crawl_state(**word).value_or(core::CrawlState::Idle);
}

core::Status CrawlStore::set_state(core::CrawlState state) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  return write_meta(writer_, "state", codec::encode_crawl_state(state));
}

bool CrawlStore::sitemaps_unread() {
  auto lease = take_reader();
  return lease && has_meta(lease->conn(), kSitemapsUnreadKey);
}

core::Status CrawlStore::set_sitemaps_unread(bool unread) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (unread) return write_meta(writer_, kSitemapsUnreadKey, "1");
  return writer_.execute("DELETE FROM meta WHERE key=?1", kSitemapsUnreadKey);
}

core::Result<std::optional<std::uint64_t>> CrawlStore::elapsed_secs() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "elapsed_secs");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<std::uint64_t>();
  return parse_decimal_meta(**text);
}

core::Result<std::optional<core::DateTime>> CrawlStore::created_at() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "created_at");
  if (!text) return unexpected(std::move(text.error()));
  auto time = *text ? core::parse_instant(**text) : tl::unexpected(std::string());
  if (!time) return std::optional<core::DateTime>();
  return std::optional<core::DateTime>(*time);
}

core::Status CrawlStore::set_elapsed_secs(std::uint64_t secs) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return write_meta(writer_, "elapsed_secs", std::to_string(secs));
}

core::Result<std::optional<core::HealthRecord>> CrawlStore::health_score() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "health_score");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<core::HealthRecord>();
  auto v = codec::decode_health_record(**text);
  return v ? std::optional(*v) : std::nullopt;
}

core::Status CrawlStore::set_health_score(const core::HealthRecord& health) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return write_meta(writer_, "health_score", codec::encode_health_record(health));
}

core::Result<std::optional<core::SiteFacts>> CrawlStore::site_facts() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "site_facts");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<core::SiteFacts>();
  auto v = codec::decode_site_facts(**text);
  return v ? std::optional(*v) : std::nullopt;
}

core::Status CrawlStore::set_site_facts(const core::SiteFacts& facts) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return write_meta(writer_, "site_facts", codec::encode_site_facts(facts));
}

}  // namespace brinvalk::store

namespace brinvalk::store {

core::Result<std::uint64_t> CrawlStore::flush_and_count() {
  if (auto st = flush(); !st) return core::unexpected(std::move(st.error()));
  return page_count();
}

core::Result<std::optional<std::uint8_t>> CrawlStore::health_score_value() {
  auto h = health_score();
  if (!h) return core::unexpected(std::move(h.error()));
  if (!*h) return std::optional<std::uint8_t>();
  return std::optional<std::uint8_t>((*h)->score);
}

core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> CrawlStore::health_counts() {
  auto h = health_score();
  if (!h) return core::unexpected(std::move(h.error()));
  if (!*h) return std::optional<std::pair<std::uint64_t, std::uint64_t>>();
  return std::optional(std::pair{(*h)->pages, (*h)->pages_with_errors});
}

}  // namespace brinvalk::store
