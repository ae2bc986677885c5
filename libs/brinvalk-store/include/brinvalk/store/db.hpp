#pragma once
// Connections to a crawl file by role, their pragmas, and the meta table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store {

using sqlite::commit_or_rollback;

enum class ConnectionRole : std::uint8_t {
  Writer,    // the one writing connection of an open store
  Reader,    // pooled read-only connections (query_only)
  Peek,      // one read-only look at a file that is not open here
  Listing,   // one read-only look per file of a folder listing
};

// The writer's automatic checkpoint: when a commit leaves this many pages in
// the write-ahead log (256 MiB of the crawl file's pages). A copy writes each
// page changed since the last one: copied after every commit, the pages a
// commit keeps changing (the URL indexes' leaves, the findings' tails, the
// trees' upper levels) were written to the file again each time.
constexpr std::int64_t kWalAutocheckpointPages = 16000;

// Page size of a new crawl file; an existing file keeps its own.
constexpr int kPageSize = 16384;

// Busy timeout 30 s, then for the writer: WAL journal, synchronous NORMAL,
// wal_autocheckpoint 4000, 64 MiB cache, temp store in memory; for a reader:
// 32 MiB cache, query_only, temp store in memory. Both map up to 1 GiB of the
// file. Stops at the first failure.
core::Status configure_connection(sqlite::Connection& conn, bool writer);

// Storage "<path> does not exist" unless `path` names a regular file
// (following links): a folder, a FIFO or a device is no crawl file.
core::Status check_crawl_file_path(const std::string& path);

// The file SQLite opens for `path`: its links resolved, as SQLite resolves
// them, so that its "-wal" and "-shm" are those beside that file, not beside
// a link to it. The path itself when it cannot be resolved.
std::string database_file(const std::string& path);

// Opens an existing file in a role (checked with check_crawl_file_path first): writer read-write, the others read-only;
// writer and reader are configured, peek and listing get a 5 s busy timeout.
// Read-only roles never checkpoint, and where this process can write neither
// the file nor its folder, a file without a write-ahead log opens immutable.
core::Result<sqlite::Connection> open_connection(const std::string& path, ConnectionRole role);

// Reading a file in WAL mode makes an empty -wal and a -shm beside it that a
// read-only connection cannot take away. Once the caller's last read-only
// connection to the file is closed, this removes them as SQLite does when a
// read-write connection closes last: only when no other connection, in any
// process, has the file open, and only when the log holds nothing.
void release_read_log(const std::string& path);

// The value of a meta key, or nothing when the key has no row.
core::Result<std::optional<std::string>> read_meta(sqlite::Connection& conn, std::string_view key);
core::Status write_meta(sqlite::Connection& conn, std::string_view key, std::string_view value);
// Present from the start of a run's sitemap reading until the reading ends
// whole: a run stopped before then has sitemaps left for the next one.
inline constexpr std::string_view kSitemapsUnreadKey = "sitemaps_unread";
// Whether a meta key has a row; a failed read counts as none.
bool has_meta(sqlite::Connection& conn, std::string_view key);

// Column 0 of the first row of `sql` (prepared afresh) as a count; negative as 0.
core::Result<std::uint64_t> query_count(sqlite::Connection& conn, const std::string& sql);

// The stored pages a crawl's URL limit counts: the internal ones (a list
// crawl stores every page internal). External pages are checked outside
// the limit, so they do not use it up.
core::Result<std::uint64_t> count_limited_pages(sqlite::Connection& conn);

// Whether the frontier holds URLs waiting (0) or claimed (1). A range, not
// IN (0, 1): a finished crawl's statistics say every row has one state, and
// for IN the planner then scans the whole table rather than the index.
inline constexpr const char* kFrontierWorkSql = "SELECT EXISTS(SELECT 1 FROM frontier WHERE state < 2)";
// The counts of waiting and claimed URLs an opened crawl starts from; the
// done ones, nearly all of a finished crawl's, are not counted.
inline constexpr const char* kFrontierWorkCountsSql =
    "SELECT state, COUNT(*) FROM frontier WHERE state < 2 GROUP BY state";
core::Result<bool> frontier_has_work(sqlite::Connection& conn);

// KiB of memory for a large sort in this database: its size divided by
// `divisor`, within [least_kib, most_kib]. SQLite's sorter keeps up to the
// connection's cache size in memory before it writes a run to a temporary
// file, and past 16 runs it merges in more than one pass, each writing all
// the rows again.
core::Result<std::int64_t> sort_memory_kib(sqlite::Connection& conn, std::int64_t divisor, std::int64_t least_kib,
                                           std::int64_t most_kib);

// A decimal meta value (page_count, elapsed_secs): an optional "+", then
// ASCII digits only, below 2^64. Anything else counts as missing.
std::optional<std::uint64_t> parse_decimal_meta(std::string_view text);

// Creates a crawl file at `path` and opens it for writing (configured as
// the writer). The file is built under a temporary name in the same folder
// with mode 0600: the schema, then fill(conn) in one transaction (the meta
// keys), then checkpointed and closed, so that no -wal or -shm stay behind,
// and moved to `path` without replacing anything (an existing empty file at
// `path` is replaced). Any failure removes the temporary file.
// Errors: "<path> already exists" for a non-empty file at `path`; Io
// "cannot write to <folder>: <reason>" when the folder cannot be made or
// written.
core::Result<sqlite::Connection> create_crawl_file(
    const std::string& path, const std::function<core::Status(sqlite::Connection&)>& fill);

// Removes the temporary files that create_crawl_file builds for `path` (with
// their -wal, -shm and -journal), for a process that ends while one is being
// built; `path` itself is left alone.
void remove_unfinished_creations(const std::string& path);

// Removes, in `folder`, the temporary files of create_crawl_file that a
// process killed while building them left (with their -wal, -shm and
// -journal); those still being built are left alone.
void remove_abandoned_creations(const std::string& folder);

// A file being made holds an exclusive flock(2) from the moment it exists
// until it is whole; one that a killed process left holds none.
// hold_while_made takes that lock on `fd`, just created at `path`: false when
// it is held or `path` no longer names that file (taken for abandoned).
bool hold_while_made(int fd, const std::string& path);
// Removes the regular file at `path` (when `only_if_empty`, only an empty
// one) when no one holds its lock; true when it was removed.
bool remove_if_abandoned(const std::string& path, bool only_if_empty);

// Io "cannot write to <file or folder>: <reason>" unless this process may
// write the file and create files beside it.
core::Status check_writable(const std::string& path);

// Opens an existing crawl file for writing: "<path> does not exist" unless it
// is a regular file; check_writable; identity checked; configured as the writer.
core::Result<sqlite::Connection> open_crawl_file(const std::string& path);

}  // namespace brinvalk::store
