#pragma once
// Crawl files as files: a read-only look at one, the crawls of a folder,
// deletion and size. None of these needs an open store.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/store/accepted/accepted.hpp"

namespace brinvalk::store {

struct CrawlPeek {
  core::CrawlConfig config;
  std::uint64_t page_count = 0;
  std::vector<AcceptedFinding> accepted;  // empty for files without the table
};

struct CrawlFileSummary {
  std::string path;
  std::string start_url;       // the first start URL, or empty
  std::optional<core::CrawlMode> mode;  // absent for a damaged file
  core::DateTime created_at;   // the epoch when missing or unreadable
  std::uint64_t page_count = 0;
  core::CrawlState state = core::CrawlState::Idle;
  std::optional<std::uint64_t> elapsed_secs;
  std::optional<std::uint8_t> health_score;
  std::uint64_t size_bytes = 0;
  // URLs are still queued and the page limit is not reached, or a run's
  // sitemap reading was cut short: a stopped crawl that can go on.
  bool work_left = false;
  // SQLite's reason when the file is damaged (not a database, malformed);
  // the fields above are then left as they are.
  std::optional<std::string> damaged;
};

// Reads the configuration, page count and accepted findings of a crawl file
// without changing it. Fails with SQLite's open error for a missing path,
// the identity errors, or "crawl file has no config".
core::Result<CrawlPeek> peek_crawl_config(const std::string& path);

// The size and modification time of a crawl file and its "-wal": what any
// connection, in this process or another, commits changes them. All zero
// when the file cannot be looked up; a missing "-wal" has size -1.
struct CrawlFileStamp {
  std::int64_t size = 0, mtime_ns = 0, wal_size = -1, wal_mtime_ns = 0;
  bool operator==(const CrawlFileStamp&) const = default;
};
CrawlFileStamp crawl_file_stamp(const std::string& path);

// Summaries kept between listings, each with the stamp of the file it was
// read from; a file that changed is read again. Thread-safe.
class CrawlSummaryCache {
 public:
  using Stamp = CrawlFileStamp;
  std::optional<CrawlFileSummary> find(const std::string& path, const Stamp& stamp);
  void put(const std::string& path, const Stamp& stamp, CrawlFileSummary summary);
  // Drops the entries of files that were not seen in the last listing.
  void keep_only(const std::vector<std::string>& paths);

 private:
  std::mutex mu_;
  std::map<std::string, std::pair<Stamp, CrawlFileSummary>> entries_;
};

// The crawl files (extension exactly "brinvalk") of a folder, newest first;
// a damaged file is listed with its reason, another unreadable one skipped
// with a logged warning (and its path added to `skipped` when given); a
// missing folder gives an empty list. With a cache, unchanged files are not
// opened again.
core::Result<std::vector<CrawlFileSummary>> list_crawl_files(const std::string& folder,
                                                             CrawlSummaryCache* cache = nullptr,
                                                             std::vector<std::string>* skipped = nullptr);

// Removes the file, its "-wal" and its "-shm"; missing ones are passed over.
core::Status delete_crawl_file(const std::string& path);

// The file and its "-wal" in bytes; what cannot be looked up counts 0.
std::uint64_t crawl_file_size(const std::string& path);

// Whether a handle, in this process or another, holds the file's writer
// lock (a live crawl writes it). Read from the system's table of locks, so
// looking takes no lock that a writer starting at that moment would meet;
// false where that table cannot be read.
bool writer_lock_held(const std::string& path);
// The same, held by a handle of this process only.
bool writer_lock_held_here(const std::string& path);

// Whether a process holds an exclusive flock on the file or folder (the
// writer lock above, or a mirror job's on its output folder); read from the
// same table, false where it cannot be read.
bool exclusive_flock_held(const std::filesystem::path& path);

// The refusal of a write to a crawl file whose writer lock another handle
// holds: the user has to find that program, so it says where to look.
std::string written_elsewhere_text(const std::string& path);
// Whether a store error is that refusal: another program holds the file, so
// the caller meets a conflict to settle there, not a fault of the file.
bool is_written_elsewhere(const core::CoreError& e);

// Whether another process has the file open through SQLite, reading or
// writing: each of its connections keeps a lock on the file or on its
// "-shm" for as long as it is open. Read from the same table; false where
// it cannot be read.
bool open_in_other_process(const std::string& path);

}  // namespace brinvalk::store
