// The per-crawl plugin database: column values buffered and written in
// batches, issue definitions written once per id. Three mutexes
// (connection, pending rows, known ids), never two at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/seams.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "brinvalk/store/write/checkpointer.hpp"

namespace brinvalk::service {

void PluginData::log_flush(const Status& result) {
  if (!result) {
    if (!failing_.exchange(true)) spdlog::warn("plugin data flush failed: {}", result.error().display());
    else spdlog::debug("plugin data flush failed: {}", result.error().display());
  } else if (failing_.exchange(false)) {
    spdlog::info("plugin data flush works again");
  }
}

}  // namespace brinvalk::service

namespace brinvalk::service::plugin_data {
namespace {

namespace sqlite = store::sqlite;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS columns(url TEXT NOT NULL, plugin_id TEXT NOT NULL, data TEXT NOT NULL, "
    "PRIMARY KEY(url, plugin_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS issue_defs(id TEXT PRIMARY KEY, plugin_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "priority TEXT NOT NULL, description TEXT NOT NULL, fix TEXT NOT NULL)";

// Column values of a running crawl, in the order they came, until a flush
// sorts them into `columns`. Rows keyed by URL arrive in no order: written
// straight into `columns`, each dirtied a page of its own in every commit
// (about 4 KiB logged and copied for a row of some 200 bytes, 22 times the
// file on a 100,000-page crawl); appended here they cost their own size,
// and the sorted copy writes each page of `columns` once.
constexpr const char* kQueueSchema =
    "CREATE TABLE IF NOT EXISTS columns_queue(seq INTEGER PRIMARY KEY, url TEXT NOT NULL, "
    "plugin_id TEXT NOT NULL, data TEXT NOT NULL)";

const char* kind_word(analysis::FilterKind k) {
  switch (k) {
    case analysis::FilterKind::Error: return "issue";
    case analysis::FilterKind::Notice: return "warning";
    default: return "opportunity";
  }
}

const char* priority_word(analysis::FilterPriority p) {
  switch (p) {
    case analysis::FilterPriority::Low: return "low";
    case analysis::FilterPriority::Medium: return "medium";
    default: return "high";
  }
}

ServiceError db_error(const core::CoreError& e) { return error::from_store_error(e); }

// The thread that copies the log into the file (see open_plugin_db); none
// where it cannot start, the commits then copy the log themselves.
std::unique_ptr<store::write::Checkpointer> start_copier(const std::filesystem::path& path, std::int64_t log_pages) {
  try {
    auto started = store::write::Checkpointer::start(path.string(), log_pages, log_pages / 4);
    if (started) return std::move(*started);
    spdlog::debug("plugin database log copied by its writer: {}", started.error().display());
  } catch (const std::system_error& e) {
    spdlog::debug("plugin database log copied by its writer: {}", e.what());
  }
  return nullptr;
}

// A queue of fewer rows is sorted in through the log: leaving it costs a
// copy of the whole log, a few syncs and the copier's restart.
constexpr std::int64_t kRowsSortedInPlace = 10000;

class PluginDb final : public PluginData {
 public:
  // A read-only database never sorts its queue in: its readers look there too.
  // `log_pages`: the log size for the copier, started with the first write; 0 for none.
  PluginDb(sqlite::Connection conn, bool read_only, std::filesystem::path path = {}, std::int64_t log_pages = 0)
      : path_(std::move(path)), log_pages_(log_pages), copier_due_(log_pages > 0), conn_(std::move(conn)),
        read_only_(read_only) {}
  ~PluginDb() override { (void)flush_columns(); }

  std::size_t queue_columns(PluginColumnRow row) override {
    std::lock_guard lock(pending_mu_);
    pending_.push_back(std::move(row));
    return pending_.size() - 1;
  }

  Status flush_columns() override {
    if (auto st = stage_columns(); !st) return st;
    std::lock_guard lock(conn_mu_);
    if (!queued_ || read_only_) return {};
    // An empty queue (what the first read after an open finds) is no write.
    if (auto rows = queue_rows(); rows && *rows == 0) {
      queued_ = false;
      read_queue_ = false;
      return {};
    }
    bool disk_full = false;
    if (auto st = sort_in_queue(disk_full); !st) {
      // The rows are safe in the queue: on a full disk readers read them
      // there, and a flush once there is room sorts them in.
      if (!disk_full) return unexpected(db_error(st.error()));
      read_queue_ = true;
      return {};
    }
    queued_ = false;
    read_queue_ = false;
    return {};
  }

  Status stage_columns() override {
    std::vector<PluginColumnRow> batch;
    {
      std::lock_guard lock(pending_mu_);
      batch.swap(pending_);
    }
    if (batch.empty()) return {};
    auto st = write(batch);
    if (!st) {
      // Kept for the next flush, ahead of what was queued meanwhile.
      std::lock_guard lock(pending_mu_);
      batch.insert(batch.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
      pending_.swap(batch);
      return unexpected(db_error(st.error()));
    }
    return {};
  }

  void store_issue_def(const PluginIssueDef& def) override {
    {
      std::lock_guard lock(known_mu_);
      if (!known_.insert(def.id).second) return;
    }
    std::lock_guard lock(conn_mu_);
    start_copier_once();
    auto st = conn_.execute(
        "INSERT OR REPLACE INTO issue_defs(id, plugin_id, kind, priority, description, fix) VALUES(?1,?2,?3,?4,?5,?6)",
        def.id, def.plugin_id, std::string_view(kind_word(def.kind)), std::string_view(priority_word(def.priority)),
        def.description, def.fix);
    if (!st) spdlog::warn("could not store plugin issue definition: {}", st.error().display());
  }

  Result<std::vector<PluginIssueDef>> read_issue_defs() override {
    std::lock_guard lock(conn_mu_);
    std::vector<PluginIssueDef> out;
    auto stmt = conn_.cached("SELECT id, plugin_id, kind, priority, description, fix FROM issue_defs ORDER BY id");
    if (!stmt) return unexpected(db_error(stmt.error()));
    auto st = stmt->each([&](const sqlite::Row& r) -> core::Status {
      PluginIssueDef d;
      std::string kind, priority;
      std::string* fields[] = {&d.id, &d.plugin_id, &kind, &priority, &d.description, &d.fix};
      for (int i = 0; i < 6; ++i) {
        auto v = r.get<std::string>(i);
        if (!v) return unexpected(std::move(v.error()));
        *fields[i] = std::move(*v);
      }
      d.kind = kind == "warning"       ? analysis::FilterKind::Notice
               : kind == "opportunity" ? analysis::FilterKind::Improvement
                                       : analysis::FilterKind::Error;
      d.priority = priority == "medium" ? analysis::FilterPriority::Medium
                   : priority == "high" ? analysis::FilterPriority::High
                                        : analysis::FilterPriority::Low;
      out.push_back(std::move(d));
      return {};
    });
    if (!st) return unexpected(db_error(st.error()));
    return out;
  }

  Result<std::vector<std::pair<std::string, core::json::Value>>> columns_for_url(std::string_view url) override {
    if (auto ok = flush_columns(); !ok) return unexpected(ok.error());
    std::lock_guard lock(conn_mu_);
    // By plugin id; a queued value (read-only only) replaces the sorted one.
    std::map<std::string, std::string> found;
    auto read = [&](const char* sql) -> core::Status {
      auto stmt = conn_.cached(sql);
      if (!stmt) return unexpected(std::move(stmt.error()));
      if (auto b = stmt->bind(1, url); !b) return b;
      return stmt->each([&](const sqlite::Row& r) -> core::Status {
        auto id = r.get<std::string>(0);
        if (!id) return unexpected(std::move(id.error()));
        auto data = r.get<std::string>(1);
        if (!data) return unexpected(std::move(data.error()));
        found[std::move(*id)] = std::move(*data);
        return {};
      });
    };
    if (auto st = read("SELECT plugin_id, data FROM columns WHERE url=?1 ORDER BY plugin_id"); !st)
      return unexpected(db_error(st.error()));
    if ((read_only_ || read_queue_) && queue_in_file_)
      if (auto st = read("SELECT plugin_id, data FROM columns_queue WHERE url=?1 ORDER BY seq"); !st)
        return unexpected(db_error(st.error()));
    std::vector<std::pair<std::string, core::json::Value>> out;
    for (auto& [id, data] : found) {
      auto v = core::json::parse(data);
      if (v && v->is_object()) out.emplace_back(id, std::move(*v));
    }
    return out;
  }

  core::Status load_known_ids() {
    auto queue = conn_.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE name='columns_queue'");
    if (!queue) return unexpected(std::move(queue.error()));
    queue_in_file_ = queue->has_value();
    auto stmt = conn_.prepare("SELECT id FROM issue_defs");
    if (!stmt) return unexpected(std::move(stmt.error()));
    return stmt->each([&](const sqlite::Row& r) -> core::Status {
      auto id = r.get<std::string>(0);
      if (!id) return unexpected(std::move(id.error()));
      known_.insert(std::move(*id));
      return {};
    });
  }

 private:
  // Appended in the order queued.
  core::Status write(const std::vector<PluginColumnRow>& rows) {
    std::lock_guard lock(conn_mu_);
    start_copier_once();
    if (checkpointer_) checkpointer_->before_batch(log_pages_written(), last_batch_pages_);
    const std::int64_t written_before = log_pages_written();
    if (auto st = conn_.exec("BEGIN DEFERRED"); !st) return st;
    for (const PluginColumnRow& row : rows) {
      auto st =
          conn_.execute("INSERT INTO columns_queue(url, plugin_id, data) VALUES(?1,?2,?3)", row.url, row.plugin_id,
                        row.data);
      if (!st) {
        (void)conn_.exec("ROLLBACK");
        return st;
      }
    }
    auto st = conn_.exec("COMMIT");
    if (conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
    if (st) queued_ = true;
    if (st && checkpointer_) {
      const std::int64_t written = log_pages_written();
      last_batch_pages_ = written - written_before;
      checkpointer_->committed(written);
    }
    return st;
  }

  // Under conn_mu_. The last write of a URL and plugin wins, as when each
  // was written in turn.
  core::Status sort_in_queue(bool& disk_full) {
    start_copier_once();
    if (checkpointer_) checkpointer_->before_batch(log_pages_written(), last_batch_pages_);
    const std::int64_t written_before = log_pages_written();
    // The sort's memory: an eighth of this file, at most 64 MiB (SQLite's
    // default cache of 2 MB made a million pages' queue some 300 runs).
    auto cache = conn_.query_value<std::int64_t>("PRAGMA cache_size");
    if (!cache) return unexpected(std::move(cache.error()));
    auto kib = store::sort_memory_kib(conn_, 8, 2000, 64 * 1024);
    if (!kib) return unexpected(std::move(kib.error()));
    auto bounds = range_bounds(*kib * 1024);
    if (!bounds) return unexpected(std::move(bounds.error()));
    if (auto st = conn_.exec("PRAGMA cache_size=-" + std::to_string(*kib)); !st) return st;
    const bool in_place = leave_log();
    auto st = conn_.exec("BEGIN IMMEDIATE");
    for (std::size_t i = 0; st && i <= bounds->size(); ++i) {
      // Each range of URLs, in their order; the first from the empty URL up.
      const std::string& from = i == 0 ? std::string() : (*bounds)[i - 1];
      if (i == bounds->size())
        st = conn_.execute(
            "INSERT OR REPLACE INTO columns(url, plugin_id, data) SELECT url, plugin_id, data FROM columns_queue "
            "WHERE url >= ?1 ORDER BY url, plugin_id, seq",
            from);
      else
        st = conn_.execute(
            "INSERT OR REPLACE INTO columns(url, plugin_id, data) SELECT url, plugin_id, data FROM columns_queue "
            "WHERE url >= ?1 AND url < ?2 ORDER BY url, plugin_id, seq",
            from, (*bounds)[i]);
    }
    if (st) st = conn_.exec("DELETE FROM columns_queue");
    if (st) st = conn_.exec("COMMIT");
    disk_full = !st && (sqlite3_extended_errcode(conn_.handle()) & 0xff) == SQLITE_FULL;
    if (conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
    auto restored = conn_.exec("PRAGMA cache_size=" + std::to_string(cache->value_or(-2000)));
    if (st) st = std::move(restored);
    if (in_place) {
      // Nothing of the sort is in the log: a fresh copier starts from here.
      return_to_log();
      last_batch_pages_ = 0;
    } else if (st && checkpointer_) {
      const std::int64_t written = log_pages_written();
      last_batch_pages_ = written - written_before;
      checkpointer_->committed(written);
    }
    return st;
  }

  // Under conn_mu_. The copier starts with the first write, not with the
  // open: a crawl opened only to be read (a server keeps every crawl its
  // clients open) kept a thread and a connection for it all the same.
  // Without its thread the commits copy the log themselves, at SQLite's
  // default size.
  void start_copier_once() {
    if (!copier_due_) return;
    copier_due_ = false;
    checkpointer_ = start_copier(path_, log_pages_);
    if (checkpointer_ && conn_.exec("PRAGMA wal_autocheckpoint=" + std::to_string(log_pages_))) return;
    checkpointer_.reset();
    log_pages_ = 0;
  }

  // Under conn_mu_.
  std::int64_t log_pages_written() { return store::write::log_pages_written(conn_); }

  // Under conn_mu_. Rows in the queue, from its first and last sequence
  // numbers (the queue is only ever emptied whole); 0 when empty.
  core::Result<std::int64_t> queue_rows() {
    auto rows = conn_.query_value<std::int64_t>("SELECT coalesce(max(seq) - min(seq) + 1, 0) FROM columns_queue");
    if (!rows) return unexpected(std::move(rows.error()));
    return rows->value_or(0);
  }

  // Under conn_mu_. The URLs that split a queue larger than the sort's
  // memory into ranges that each fit it, in order; none for a queue that
  // fits. Sorted whole, such a queue went to temporary files once (about
  // the queue's size, as much as the sorted table); the ranges cost a read
  // of the queue each instead. Bounds come from a sample of the URLs, with
  // room to spare: a range that comes out larger only spills itself.
  core::Result<std::vector<std::string>> range_bounds(std::int64_t memory_bytes) {
    auto rows = queue_rows();
    if (!rows) return unexpected(std::move(rows.error()));
    auto pages = conn_.query_value<std::int64_t>("PRAGMA page_count");
    if (!pages) return unexpected(std::move(pages.error()));
    auto free_pages = conn_.query_value<std::int64_t>("PRAGMA freelist_count");
    if (!free_pages) return unexpected(std::move(free_pages.error()));
    auto page_size = conn_.query_value<std::int64_t>("PRAGMA page_size");
    if (!page_size) return unexpected(std::move(page_size.error()));
    // The queue takes at most the pages in use; the sorter holds a row in
    // about half as much again.
    const std::int64_t bytes = (pages->value_or(0) - free_pages->value_or(0)) * page_size->value_or(4096);
    const std::int64_t ranges = (bytes * 3 / 2 + memory_bytes - 1) / std::max<std::int64_t>(memory_bytes, 1);
    std::vector<std::string> bounds;
    if (ranges <= 1 || *rows < 2) return bounds;
    const std::int64_t every = std::max<std::int64_t>(1, *rows / (ranges * 64));
    std::vector<std::string> sample;
    auto stmt = conn_.prepare("SELECT url FROM columns_queue WHERE seq % ?1 = 0");
    if (!stmt) return unexpected(std::move(stmt.error()));
    if (auto b = stmt->bind(1, every); !b) return unexpected(std::move(b.error()));
    auto st = stmt->each([&](const sqlite::Row& r) -> core::Status {
      auto url = r.get<std::string>(0);
      if (!url) return unexpected(std::move(url.error()));
      sample.push_back(std::move(*url));
      return {};
    });
    if (!st) return unexpected(std::move(st.error()));
    std::sort(sample.begin(), sample.end());
    for (std::int64_t i = 1; i < ranges; ++i) {
      const auto at = static_cast<std::size_t>(i * static_cast<std::int64_t>(sample.size()) / ranges);
      if (at >= sample.size() || sample[at].empty()) continue;
      if (bounds.empty() || sample[at] > bounds.back()) bounds.push_back(sample[at]);
    }
    return bounds;
  }

  // Under conn_mu_. A large queue is sorted in with a rollback journal, not
  // through the log: `columns` then takes new pages past the file's end,
  // which SQLite writes once into the file and never to the journal, where
  // the log had them written twice (the log, then the copy into the file).
  // A crash mid-sort rolls back to the queue. Only a connection alone on
  // the file can leave the log: with another one open (another process
  // reading this crawl) the sort goes through the log.
  bool leave_log() {
    auto rows = queue_rows();
    if (!rows || *rows < kRowsSortedInPlace) return false;
    checkpointer_.reset();
    (void)conn_.busy_timeout(std::chrono::milliseconds(0));
    auto mode = conn_.query_value<std::string>("PRAGMA journal_mode=DELETE");
    (void)conn_.busy_timeout(std::chrono::seconds(10));
    if (mode && mode->value_or("") == "delete") return true;
    return_to_log();
    return false;
  }

  // Under conn_mu_. Back in WAL mode with the copier running; where another
  // connection came in meanwhile and holds the file, the next sort tries
  // again and the writes go on with the journal until then.
  void return_to_log() {
    (void)conn_.busy_timeout(std::chrono::milliseconds(0));
    auto mode = conn_.query_value<std::string>("PRAGMA journal_mode=WAL");
    (void)conn_.busy_timeout(std::chrono::seconds(10));
    if (!mode || mode->value_or("") != "wal") {
      spdlog::debug("plugin database left with a rollback journal: {}",
                    mode ? std::string("another connection holds it") : mode.error().display());
      return;
    }
    if (!checkpointer_ && log_pages_ > 0) checkpointer_ = start_copier(path_, log_pages_);
  }

  const std::filesystem::path path_;
  std::int64_t log_pages_;  // 0: no copier thread to restart; under conn_mu_
  bool copier_due_;         // until the first write; under conn_mu_
  std::mutex conn_mu_;
  sqlite::Connection conn_;
  // Copies the log into the file on its own thread: run by the flushing
  // thread's commit, a checkpoint's syncs (tens of milliseconds each on a
  // busy disk) held up the crawl file's writer, which flushes these rows
  // before every batch of pages. Stopped before the connection closes.
  std::unique_ptr<store::write::Checkpointer> checkpointer_;
  std::int64_t last_batch_pages_ = 0;  // under conn_mu_
  bool queued_ = true;                 // under conn_mu_: rows may wait in columns_queue
  const bool read_only_;
  bool read_queue_ = false;            // under conn_mu_: a sort failed for want of space
  bool queue_in_file_ = false;         // set at open
  std::mutex pending_mu_;
  std::vector<PluginColumnRow> pending_;
  std::mutex known_mu_;
  std::set<std::string> known_;
};

// A crawl on storage this process cannot write: no plugin data without the
// file; with it, its rows read-only (writes fail and are logged).
Result<std::shared_ptr<PluginData>> open_read_only(const std::filesystem::path& path, const core::CoreError& why) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::shared_ptr<PluginData>(std::make_shared<NoPluginData>());
  // A sort into `columns` cut off (the process killed) leaves its rollback
  // journal: read without it, the file shows the sort half done. Only a
  // connection that can write rolls it back, so until the crawl is opened
  // where it can be written it reads without its plugin data.
  if (const auto journal = std::filesystem::file_size(path.string() + "-journal", ec); !ec && journal > 0) {
    spdlog::warn("plugin data of {} was left mid-write; it is read again once the crawl is opened where it can be "
                 "written",
                 path.string());
    return std::shared_ptr<PluginData>(std::make_shared<NoPluginData>());
  }
  // Immutable: no lock or -shm file is needed where nothing can be written.
  std::string uri = "file:";
  for (unsigned char c : path.string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20)
      uri += fmt::format("%{:02X}", c);
    else
      uri += static_cast<char>(c);
  }
  uri += "?immutable=1";
  auto conn = sqlite::Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return unexpected(db_error(why));
  auto db = std::make_shared<PluginDb>(std::move(*conn), true);
  if (auto st = db->load_known_ids(); !st) return unexpected(db_error(st.error()));
  return std::shared_ptr<PluginData>(db);
}

// The plugin database holds per-URL data, as the crawl file beside it does:
// only its owner reads it. SQLite creates a new database file, and its log
// files after it, with the mode of the one it finds; a file an earlier
// version left readable to others is narrowed.
void keep_private(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // a folder this process cannot write: read-only below
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = path.string() + suffix;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
      ::chmod(name.c_str(), st.st_mode & 0700);
  }
}

bool cannot_write(const std::filesystem::path& path) {
  return ::access(path.parent_path().c_str(), W_OK) != 0 ||
         (std::filesystem::exists(path) && ::access(path.c_str(), W_OK) != 0);
}

}  // namespace

Result<std::shared_ptr<PluginData>> open_plugin_db(const std::filesystem::path& path) {
  sqlite::configure_sqlite_once();
  keep_private(path);
  auto conn = sqlite::Connection::open(path.string(),
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn && cannot_write(path)) return open_read_only(path, conn.error());
  if (!conn) return unexpected(db_error(conn.error()));
  auto prepare = [&]() -> core::Status {
    if (auto st = conn->busy_timeout(std::chrono::seconds(10)); !st) return st;
    auto mode = conn->query_value<std::string>("PRAGMA journal_mode=WAL");
    if (!mode) return unexpected(std::move(mode.error()));
    if (auto st = conn->exec("PRAGMA synchronous=NORMAL"); !st) return st;
    // SQLite as some systems build it zeroes every page it frees, so the
    // sort-in's delete of the queue wrote the whole queue again, to the log
    // and then the file; its rows live on in `columns`. Freed pages are
    // left as they are; deleted rows are still cleared where their page is
    // written anyway.
    if (auto st = conn->exec("PRAGMA secure_delete=FAST"); !st) return st;
    if (auto st = conn->exec(kSchema); !st) return st;
    return conn->exec(kQueueSchema);
  };
  if (auto st = prepare(); !st) {
    if (cannot_write(path)) {
      conn->close();
      return open_read_only(path, st.error());
    }
    return unexpected(db_error(st.error()));
  }
  // SQLite opens a file it cannot write read-only without a word: with the
  // log and its index beside it (a killed crawl on a read-only mount) the
  // open above succeeds, and the first reader's sort of the queue would fail.
  if (sqlite3_db_readonly(conn->handle(), "main") == 1) {
    auto db = std::make_shared<PluginDb>(std::move(*conn), true);
    if (auto st = db->load_known_ids(); !st) return unexpected(db_error(st.error()));
    return std::shared_ptr<PluginData>(db);
  }
  // Without its thread, the commits copy the log themselves, at SQLite's
  // default size. With it, the log may grow to the crawl file's log size
  // in bytes: this database's pages are smaller (SQLite's default), and
  // rows keyed by URL arrive in no order, about a page each, so a log of
  // the crawl file's page count was copied every few commits, the writer
  // waiting for the copy. Its commits are small and far apart, so each
  // copy finished before the next commit, which then started the log
  // afresh and synced its header: a log is copied once it holds a quarter
  // of its size, or once the writer is quiet.
  auto page_size = conn->query_value<std::int64_t>("PRAGMA page_size");
  if (!page_size) return unexpected(db_error(page_size.error()));
  const std::int64_t log_pages =
      store::kWalAutocheckpointPages * store::kPageSize / std::max<std::int64_t>(512, page_size->value_or(4096));
  auto db = std::make_shared<PluginDb>(std::move(*conn), false, path, log_pages);
  if (auto st = db->load_known_ids(); !st) return unexpected(db_error(st.error()));
  return db;
}

}  // namespace brinvalk::service::plugin_data
