/*
 * Lists the crawl files of a folder, peeks at one before it is opened, and measures, stamps and
 * deletes them. A listing takes a stamp of each file from stat alone and opens the database only
 * when the cache holds no summary under the same stamp. A summary is read over a short-lived
 * read-only connection, from the meta table and the queued work. A file that cannot be summarised
 * is logged and left out, but one whose reading fails as damaged still gets an entry. The cache is
 * shared state and takes its own lock in each call.
 */
#include "brinvalk/store/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/store/codec/config.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/schema.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace {

namespace fs = std::filesystem;

// With missing_is_empty an absent config decodes as an empty JSON object, so a listing can still
// show the file; a peek passes false and gets an error.
core::Result<core::CrawlConfig> read_config(sqlite::Connection& conn, bool missing_is_empty) {
  auto text = read_meta(conn, "config");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) {
    if (!missing_is_empty) return unexpected(CoreError::storage("crawl file has no config"));
    *text = "{}";
  }
  return codec::decode_config(**text);
}

// An absent value, or text parse_decimal_meta refuses, counts as 0: "+12" gives 12, "12a" gives 0.
// Only a failed read is an error.
core::Result<std::uint64_t> read_page_count(sqlite::Connection& conn) {
  auto text = read_meta(conn, "page_count");
  if (!text) return unexpected(std::move(text.error()));
  return *text ? parse_decimal_meta(**text).value_or(0) : 0;
}

core::Result<CrawlFileSummary> read_summary(sqlite::Connection* conn, const std::string& path);

// SQLite's reason when the last failure on `conn` says the file is damaged.
std::optional<std::string> damage_of(sqlite::Connection& conn) {
  if (!conn) return std::nullopt;
  // The low byte is the primary code: SQLITE_CORRUPT_INDEX, 779, gives 11, which is
  // SQLITE_CORRUPT. SQLite keeps only the latest call's code, so this has to run before the
  // connection is used again.
  int code = sqlite3_errcode(conn.handle()) & 0xff;
  if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) return std::nullopt;
  return std::string(sqlite3_errmsg(conn.handle()));
}

core::Result<CrawlFileSummary> summarize(const std::string& path) {
  auto conn = open_connection(path, ConnectionRole::Listing);
  if (!conn) return unexpected(std::move(conn.error()));
  auto s = read_summary(&*conn, path);
  if (s) return s;
  // A damaged file is returned as a success carrying only path, size and reason, so the listing
  // shows it and can cache it. Other failures, such as a foreign application_id, stay errors.
  if (auto why = damage_of(*conn)) {
    CrawlFileSummary damaged;
    damaged.path = path;
    damaged.size_bytes = crawl_file_size(path);
    damaged.damaged = std::move(why);
    return damaged;
  }
  return s;
}

core::Result<CrawlFileSummary> read_summary(sqlite::Connection* conn, const std::string& path) {
  auto app = conn->query_value<std::int64_t>("PRAGMA application_id");
  if (!app) return unexpected(std::move(app.error()));
  if (app->value_or(0) != kApplicationId) return unexpected(CoreError::storage("not a Brinvalk crawl file"));
  auto config = read_config(*conn, true);
  if (!config) return unexpected(std::move(config.error()));

  CrawlFileSummary s;
  s.path = path;
  if (!config->start_urls.empty()) s.start_url = config->start_urls.front();
  s.mode = config->mode;
  auto created = read_meta(*conn, "created_at");
  if (!created) return unexpected(std::move(created.error()));
  if (*created)
    if (auto t = core::parse_instant(**created)) s.created_at = *t;
  auto pages = read_page_count(*conn);
  if (!pages) return unexpected(std::move(pages.error()));
  s.page_count = *pages;
  auto state = read_meta(*conn, "state");
  if (!state) return unexpected(std::move(state.error()));
  // A state that does not decode reads as Idle instead of failing the whole summary.
  if (*state) s.state = codec::decode_crawl_state(**state).value_or(core::CrawlState::Idle);
  s.size_bytes = crawl_file_size(path);
  auto elapsed = read_meta(*conn, "elapsed_secs");
  if (!elapsed) return unexpected(std::move(elapsed.error()));
  // Unlike the page count, an unreadable time stays empty rather than becoming 0.
  if (*elapsed) s.elapsed_secs = parse_decimal_meta(**elapsed);
  auto health = read_meta(*conn, "health_score");
  if (!health) return unexpected(std::move(health.error()));
  if (*health)
    if (auto h = codec::decode_health_record(**health)) s.health_score = h->score;
  auto queued = frontier_has_work(*conn);
  if (!queued) return unexpected(std::move(queued.error()));
  bool at_limit = false;
  // The limit counts internal pages only, while page_count is the stored total. The total is
  // compared first to spare most files the counting query. With a limit of 500, 620 pages stored
  // and 480 of them internal, the crawl is not at its limit and its queue still counts as work.
  if (*queued && config->max_urls && s.page_count >= *config->max_urls) {
    auto limited = count_limited_pages(*conn);
    if (!limited) return unexpected(std::move(limited.error()));
    at_limit = *limited >= *config->max_urls;
  }
  // Sitemaps a stopped run did not read to the end count as work at the
  // limit too: the next run reads them before it ends.
  s.work_left = (*queued && !at_limit) || has_meta(*conn, kSitemapsUnreadKey);
  return s;
}

// "a.b.brinvalk" passes; ".brinvalk" and "a.brinvalk-wal" do not, which keeps SQLite's side files
// out of a listing.
bool is_crawl_file_name(const fs::path& name) {
  std::string n = name.filename().string();
  auto dot = n.rfind('.');
  // A name whose only dot leads it has no extension.
  return dot != std::string::npos && dot != 0 && n.substr(dot + 1) == "brinvalk";
}

}  // namespace

core::Result<CrawlPeek> peek_crawl_config(const std::string& path) {
  auto conn = open_connection(path, ConnectionRole::Peek);
  if (!conn) return unexpected(std::move(conn.error()));
  // Checked before any meta row is read, so that a file of another kind is refused here.
  if (auto st = schema::check_file_identity(*conn); !st) return unexpected(std::move(st.error()));
  auto config = read_config(*conn, false);
  if (!config) return unexpected(std::move(config.error()));
  CrawlPeek peek;
  peek.config = std::move(*config);
  auto pages = read_page_count(*conn);
  if (!pages) return unexpected(std::move(pages.error()));
  peek.page_count = *pages;
  auto accepted = accepted::query_accepted_rows(*conn);
  if (!accepted) return unexpected(std::move(accepted.error()));
  peek.accepted = std::move(*accepted);
  return peek;
}

// The log is part of the stamp because writes in WAL mode go there first, leaving the main file's
// size and time as they were until a checkpoint. A file that cannot be read by stat gives a
// default stamp.
CrawlFileStamp crawl_file_stamp(const std::string& path) {
  CrawlFileStamp stamp;
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return stamp;
  stamp.size = sb.st_size;
  stamp.mtime_ns = sb.st_mtim.tv_sec * 1000000000LL + sb.st_mtim.tv_nsec;
  struct stat wal {};
  if (::stat((database_file(path) + "-wal").c_str(), &wal) == 0) {
    stamp.wal_size = wal.st_size;
    stamp.wal_mtime_ns = wal.st_mtim.tv_sec * 1000000000LL + wal.st_mtim.tv_nsec;
  }
  return stamp;
}

// Returns a copy made under the lock. An entry with another stamp counts as absent and stays until
// put replaces it or keep_only drops it.
std::optional<CrawlFileSummary> CrawlSummaryCache::find(const std::string& path, const Stamp& stamp) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.first == stamp)) return std::nullopt;
  return it->second.second;
}

void CrawlSummaryCache::put(const std::string& path, const Stamp& stamp, CrawlFileSummary summary) {
  std::lock_guard lock(mu_);
  entries_[path] = {stamp, std::move(summary)};
}

void CrawlSummaryCache::keep_only(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& e) { return std::find(paths.begin(), paths.end(), e.first) == paths.end(); });
}

// A missing folder is an empty list, not an error. A cache serves one folder: listing a second one
// through it drops the entries of the first.
core::Result<std::vector<CrawlFileSummary>> list_crawl_files(const std::string& folder, CrawlSummaryCache* cache,
                                                             std::vector<std::string>* skipped) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<CrawlFileSummary>{};
    return unexpected(CoreError::io(ec));
  }
  std::vector<CrawlFileSummary> out;
  std::vector<std::string> seen;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path p = fs::path(folder) / it->path().filename();
    if (!is_crawl_file_name(p)) continue;
    struct stat sb {};
    if (::stat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    // An empty file is the name a crawl being made holds until its new file
    // is renamed over it: not a crawl yet, and nothing wrong with it.
    if (sb.st_size == 0) continue;
    // Every surface names a crawl by its file name as text: a name that is
    // not UTF-8 could be neither shown nor given back, and would break a
    // JSON listing of all the others.
    if (!core::is_valid_utf8(p.filename().native())) {
      spdlog::warn("\tskipping {}: its name is not valid UTF-8; rename the file to see it",
                   core::lossy_utf8(p.string()));
      if (skipped) skipped->push_back(p.string());
      continue;
    }
    // Taken before the file is read: if a writer changes it meanwhile, the summary is filed under
    // the older stamp and the next listing reads it again.
    const auto stamp = crawl_file_stamp(p.string());
    seen.push_back(p.string());
    if (cache)
      if (auto known = cache->find(p.string(), stamp)) {
        out.push_back(std::move(*known));
        continue;
      }
    auto s = summarize(p.string());
    if (!s) {
      spdlog::warn("\tskipping {}: {}", p.string(), s.error().display());
      if (skipped) skipped->push_back(p.string());
      continue;
    }
    if (cache) cache->put(p.string(), stamp, *s);
    out.push_back(std::move(*s));
  }
  if (cache) cache->keep_only(seen);
  // Newest first; files with equal times keep the order the folder gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const CrawlFileSummary& a, const CrawlFileSummary& b) { return a.created_at > b.created_at; });
  return out;
}

// A name that is already gone counts as deleted. Any other failure stops at once, leaving the
// names after it in place.
core::Status delete_crawl_file(const std::string& path) {
  for (const std::string& p : {path, path + "-wal", path + "-shm"}) {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return unexpected(CoreError::io(errno));
  }
  return {};
}

// The log is looked up beside the file a link resolves to. Whichever of the two is missing adds 0.
std::uint64_t crawl_file_size(const std::string& path) {
  std::uint64_t total = 0;
  struct stat sb {};
  if (::stat(path.c_str(), &sb) == 0) total += static_cast<std::uint64_t>(sb.st_size);
  if (::stat((database_file(path) + "-wal").c_str(), &sb) == 0) total += static_cast<std::uint64_t>(sb.st_size);
  return total;
}

}  // namespace brinvalk::store
