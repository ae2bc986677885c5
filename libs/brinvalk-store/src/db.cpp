#include "brinvalk/store/db.hpp"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/sqlite/log_write_vfs.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;
using namespace std::chrono_literals;

core::Status configure_connection(sqlite::Connection& conn, bool writer) {
  if (auto st = conn.busy_timeout(30s); !st) return st;
  if (writer) {
    // The answer (the mode in force) is read and dropped.
    if (auto mode = conn.query_value<std::string>("PRAGMA journal_mode=WAL"); !mode)
      return unexpected(std::move(mode.error()));
    return conn.exec(
        "PRAGMA synchronous=NORMAL;"
        "PRAGMA wal_autocheckpoint=" + std::to_string(kWalAutocheckpointPages) + ";"
        // 32 MiB: writes were as fast as with 64 (10,000 and 100,000 page
        // crawls), and the difference is resident through the whole crawl.
        "PRAGMA cache_size=-32768;"
        "PRAGMA temp_store=MEMORY;"
        // No mapping (here or in the readers): every page of the file read
        // through one stays in the process's resident set, once per
        // connection, so walks over a large crawl held several times its
        // size. Read by system calls the pages stay in the system's cache,
        // and writes and walks were as fast (100,000 pages).
        "PRAGMA mmap_size=0;");
  }
  // 8 MiB: a reader walks a crawl or looks a few rows up; several are open
  // at once.
  return conn.exec(
      "PRAGMA cache_size=-8192;"
      "PRAGMA query_only=1;"
      "PRAGMA temp_store=MEMORY;"
      "PRAGMA mmap_size=0;");
}

namespace {

namespace fs = std::filesystem;

CoreError cannot_write(const std::string& where, int err) {
  return CoreError::io_message("cannot write to " + where + ": " + std::strerror(err));
}

std::string folder_of(const std::string& path) {
  fs::path dir = fs::path(path).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

// A read-only "file:" URI of the path with the immutable flag.
std::string immutable_uri(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  std::string uri = "file:";
  for (unsigned char c : ec ? path : full.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri + "?mode=ro&immutable=1";
}

// Reading a file in WAL mode needs its -wal and -shm, which SQLite creates
// when missing; where this process can write neither the file nor its
// folder (read-only media, another user's file) it cannot. A file without a
// log there opens immutable: nothing is writing it. One with a log reads the
// log through the -shm as it stands.
core::Result<sqlite::Connection> open_read_only(const std::string& path, int flags, bool one_look) {
  struct stat sb {};
  const std::string file = database_file(path);
  bool can_write = ::access(file.c_str(), W_OK) == 0 && ::access(folder_of(file).c_str(), W_OK) == 0;
  const bool has_wal = ::stat((file + "-wal").c_str(), &sb) == 0;
  const bool has_shm = ::access((file + "-shm").c_str(), F_OK) == 0;
  // SQLite reads a log only through its index, which it cannot make here;
  // opened without the log, the file would read as it was before the writes
  // the log holds.
  if (has_wal && sb.st_size > 0 && !has_shm && !can_write)
    return unexpected(CoreError::storage(
        path +
        ": its write-ahead log (-wal) cannot be read: its index (-shm) is missing and cannot be made where the "
        "file is; copy the file with its -wal to a folder you can write to read it"));
  // An empty log beside a -shm may belong to a writer at work.
  bool has_log = has_wal && (sb.st_size > 0 || has_shm);
  // One look at a file without a log (a listing, a peek) leaves no -wal or
  // -shm behind and no changed times: a file no writer holds cannot change
  // under it.
  bool immutable = !has_log && (!can_write || one_look);
  auto conn = immutable ? sqlite::Connection::open(immutable_uri(path), flags | SQLITE_OPEN_URI)
                        : sqlite::Connection::open(path, flags);
  if (!conn) return conn;
  // The log is the writer's to copy into the file: a reader closing last
  // leaves it as it is.
  sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return conn;
}

}  // namespace

std::string database_file(const std::string& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  return ec ? path : resolved.string();
}

void release_read_log(const std::string& path) {
  struct stat sb {};
  const std::string file = database_file(path);
  if (::stat((file + "-wal").c_str(), &sb) != 0 || sb.st_size != 0) return;
  if (::access(file.c_str(), W_OK) != 0 || ::access(folder_of(file).c_str(), W_OK) != 0) return;
  // A read opens the log; closing as the last connection then removes the
  // log and its index, the empty log copying nothing into the file.
  auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return;
  (void)conn->exec("SELECT 1 FROM sqlite_master LIMIT 1");
}

core::Status check_writable(const std::string& path) {
  // SQLite writes its log beside the file a link names; the path is named
  // as given where no link leads elsewhere.
  std::string file = database_file(path);
  std::error_code ec;
  if (fs::equivalent(folder_of(file), folder_of(path), ec)) file = path;
  for (const std::string& p : {file, folder_of(file)}) {
    if (::access(p.c_str(), W_OK) != 0) return unexpected(cannot_write(p, errno));
  }
  return {};
}

core::Status check_crawl_file_path(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode))
    return unexpected(CoreError::storage(path + " does not exist"));
  return {};
}

core::Result<sqlite::Connection> open_connection(const std::string& path, ConnectionRole role) {
  // SQLite would open a FIFO or a device too: reading one waits for a writer
  // that may never come.
  if (auto st = check_crawl_file_path(path); !st) return unexpected(std::move(st.error()));
  if (role != ConnectionRole::Writer) {
    int flags = SQLITE_OPEN_READONLY | (role == ConnectionRole::Reader ? SQLITE_OPEN_NOMUTEX : 0);
    auto conn = open_read_only(path, flags, role == ConnectionRole::Listing || role == ConnectionRole::Peek);
    if (!conn || role != ConnectionRole::Reader) return conn;
    if (auto st = configure_connection(*conn, false); !st) {
      // A damaged file refuses its first read after SQLite made its log
      // files: they go with the connection, as a refused open's do.
      conn->close();
      release_read_log(path);
      return unexpected(std::move(st.error()));
    }
    return conn;
  }
  auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite::log_write_vfs());
  if (!conn) return conn;
  if (auto st = configure_connection(*conn, true); !st) return unexpected(std::move(st.error()));
  return conn;
}

core::Result<std::optional<std::string>> read_meta(sqlite::Connection& conn, std::string_view key) {
  return conn.query_value<std::string>("SELECT value FROM meta WHERE key=?1", key);
}

core::Status write_meta(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  // Bound without a copy: a list crawl's configuration is tens of megabytes.
  return conn.execute("INSERT OR REPLACE INTO meta(key,value) VALUES(?1,?2)", key, sqlite::StaticText{value});
}

bool has_meta(sqlite::Connection& conn, std::string_view key) {
  auto v = read_meta(conn, key);
  return v && v->has_value();
}

core::Result<std::uint64_t> query_count(sqlite::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st) return unexpected(std::move(st.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::uint64_t{0};
  auto v = st->row().int64(0);
  if (!v) return unexpected(std::move(v.error()));
  return *v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*v);
}

core::Result<std::uint64_t> count_limited_pages(sqlite::Connection& conn) {
  return query_count(conn, "SELECT COUNT(*) FROM pages WHERE is_internal=1");
}

core::Result<bool> frontier_has_work(sqlite::Connection& conn) {
  auto any = conn.query_value<std::int64_t>(kFrontierWorkSql);
  if (!any) return unexpected(std::move(any.error()));
  return any->value_or(0) != 0;
}

core::Result<std::int64_t> sort_memory_kib(sqlite::Connection& conn, std::int64_t divisor, std::int64_t least_kib,
                                           std::int64_t most_kib) {
  auto pages = conn.query_value<std::int64_t>("PRAGMA page_count");
  if (!pages) return unexpected(std::move(pages.error()));
  auto page_size = conn.query_value<std::int64_t>("PRAGMA page_size");
  if (!page_size) return unexpected(std::move(page_size.error()));
  const std::int64_t kib = pages->value_or(0) * page_size->value_or(4096) / std::max<std::int64_t>(divisor, 1) / 1024;
  return std::clamp(kib, least_kib, most_kib);
}

std::optional<std::uint64_t> parse_decimal_meta(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool hold_while_made(int fd, const std::string& path) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  struct stat held {};
  struct stat named {};
  // Between its creation and the lock another run may have taken it for
  // abandoned and removed it.
  return rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool remove_if_abandoned(const std::string& path, bool only_if_empty) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat sb {};
  bool gone = hold_while_made(fd, path) && ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
              (!only_if_empty || sb.st_size == 0) && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return gone;
}

namespace {

void remove_database_files(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  ::unlink((path + "-journal").c_str());
}

std::string temporary_prefix(const std::string& base) { return "." + base + "."; }
constexpr std::string_view kTemporarySuffix = ".creating";

// An open file descriptor, closed with its holder.
struct HeldFile {
  std::string name;
  int fd = -1;
  HeldFile(std::string n, int f) : name(std::move(n)), fd(f) {}
  HeldFile(HeldFile&& o) noexcept : name(std::move(o.name)), fd(std::exchange(o.fd, -1)) {}
  ~HeldFile() { release(); }
  // Closing drops this process's SQLite locks on the file too: only once no
  // connection has it open.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Creates an empty file next to `path` with mode 0600, held while it is
// made (hold_while_made).
core::Result<HeldFile> make_temporary_file(const std::string& path) {
  fs::path target(path);
  fs::path dir = target.parent_path();
  std::string base = target.filename().string();
  std::random_device rd;
  std::mt19937_64 rng((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                      static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string name = temporary_prefix(base) + suffix + std::string(kTemporarySuffix);
    std::string tmp = dir.empty() ? name : (dir / name).string();
    int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      HeldFile held(tmp, fd);
      if (hold_while_made(fd, tmp)) return held;
      continue;
    }
    if (errno != EEXIST) return unexpected(cannot_write(dir.empty() ? "." : dir.string(), errno));
  }
  return unexpected(cannot_write(dir.empty() ? "." : dir.string(), EEXIST));
}

// Moves `from` to `to`, failing with EEXIST when `to` exists.
int move_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without renameat2 flags: link never replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void sync_folder_of(const std::string& path) {
  fs::path dir = fs::path(path).parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

core::Status build_new_file(const std::string& tmp,
                            const std::function<core::Status(sqlite::Connection&)>& fill) {
  auto conn = sqlite::Connection::open(
      tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return unexpected(std::move(conn.error()));
  // Set before the first table exists. Each batch touches a few hundred
  // scattered leaves of the link indexes; larger pages make fewer log frames,
  // so the log reaches its automatic checkpoint less often.
  if (auto st = conn->exec("PRAGMA page_size=" + std::to_string(kPageSize)); !st) return st;
  if (auto st = configure_connection(*conn, true); !st) return st;
  if (auto st = schema::create_schema(*conn); !st) return st;
  if (auto st = schema::migrate_accepted_tables(*conn); !st) return st;
  if (fill) {
    if (auto st = sqlite::with_transaction(*conn, [&] { return fill(*conn); }); !st) return st;
  }
  if (auto st = conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"); !st) return st;
  conn->close();  // the last connection: SQLite removes the -wal and -shm files
  return {};
}

}  // namespace

core::Result<sqlite::Connection> create_crawl_file(
    const std::string& path, const std::function<core::Status(sqlite::Connection&)>& fill) {
  auto already_exists = [&] { return unexpected(CoreError::storage(path + " already exists")); };
  struct stat sb {};
  bool replace_empty = false;
  if (::stat(path.c_str(), &sb) == 0) {
    if (sb.st_size != 0) return already_exists();
    replace_empty = true;
  }

  // Made under a longer temporary name first, which SQLite has to open too.
  const std::size_t temporary_extra = temporary_prefix("").size() + 16 + kTemporarySuffix.size();
  if (auto n = sqlite::path_too_long(path, temporary_extra))
    return unexpected(CoreError::storage(path + ": its path is " + std::to_string(n->length) +
                                         " bytes long, a crawl file's may be at most " + std::to_string(n->most)));

  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return unexpected(cannot_write(parent.string(), ec.value()));
  }

  auto held = make_temporary_file(path);
  if (!held) return unexpected(std::move(held.error()));
  const std::string* tmp = &held->name;
  if (auto st = build_new_file(*tmp, fill); !st) {
    remove_database_files(*tmp);
    // Said of the crawl being made, not of the temporary name it never sees.
    auto e = std::move(st.error());
    if (e.message.starts_with(*tmp)) e.message.replace(0, tmp->size(), path);
    return unexpected(std::move(e));
  }
  if (::access((*tmp + "-wal").c_str(), F_OK) == 0 || ::access((*tmp + "-shm").c_str(), F_OK) == 0) {
    remove_database_files(*tmp);
    return unexpected(CoreError::storage("the new crawl file could not be checkpointed"));
  }

  int err = 0;
  if (replace_empty) {
    // An empty file at the path is taken over; anything written there since is not.
    if (::stat(path.c_str(), &sb) == 0 && sb.st_size != 0) {
      remove_database_files(*tmp);
      return already_exists();
    }
    if (::rename(tmp->c_str(), path.c_str()) != 0) err = errno;
  } else {
    err = move_no_replace(*tmp, path);
  }
  if (err != 0) {
    remove_database_files(*tmp);
    if (err == EEXIST) return already_exists();
    return unexpected(cannot_write(folder_of(path), err));
  }
  sync_folder_of(path);
  // Before SQLite opens the file again: closing would drop its locks.
  held->release();

  auto conn = open_connection(path, ConnectionRole::Writer);
  if (!conn) return conn;
  return conn;
}

void remove_unfinished_creations(const std::string& path) {
  const fs::path target(path);
  const std::string prefix = temporary_prefix(target.filename().string());
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    for (std::string_view side : {"-wal", "-shm", "-journal"})
      if (rest.ends_with(side)) rest.remove_suffix(side.size());
    if (!rest.ends_with(kTemporarySuffix)) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

void remove_abandoned_creations(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".")) continue;
    std::string_view base = name;
    for (std::string_view side : {"-wal", "-shm", "-journal"})
      if (base.ends_with(side)) base.remove_suffix(side.size());
    if (!base.ends_with(kTemporarySuffix)) continue;
    const std::string file = (fs::path(folder) / std::string(base)).string();
    if (base.size() == name.size()) {
      if (remove_if_abandoned(file, false))
        for (std::string_view side : {"-wal", "-shm", "-journal"}) ::unlink((file + std::string(side)).c_str());
    } else if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT) {
      // What a file that is gone left beside it.
      ::unlink(it->path().c_str());
    }
  }
}

core::Result<sqlite::Connection> open_crawl_file(const std::string& path) {
  if (auto st = check_crawl_file_path(path); !st) return unexpected(std::move(st.error()));
  if (auto st = check_writable(path); !st) return unexpected(std::move(st.error()));
  // The store's writer lock serialises every use of the writer connection.
  auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite::log_write_vfs());
  if (!conn) return conn;
  if (auto st = conn->busy_timeout(std::chrono::seconds(30)); !st) return unexpected(std::move(st.error()));
  if (auto st = schema::check_file_identity(*conn); !st) return unexpected(std::move(st.error()));
  if (auto st = configure_connection(*conn, true); !st) return unexpected(std::move(st.error()));
  return conn;
}

}  // namespace brinvalk::store
