#pragma once
// The shared state of one running job and the steps of the engine that use
// it. Everything here runs on blocking threads except the driver.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "brinvalk/core/robots/robots_txt.hpp"
#include "brinvalk/fetch/auth.hpp"
#include "brinvalk/fetch/clock.hpp"
#include "brinvalk/mirror/engine.hpp"
#include "brinvalk/mirror/state.hpp"

namespace brinvalk::mirror::engine {

using SteadyClock = std::chrono::steady_clock;

// The job's pause between requests, shared by its workers: each request
// reserves the next start, one (randomised) wait after the one before.
class RequestPacer {
 public:
  // Without a clock: the steady clock, and a stop ends the wait early.
  RequestPacer(double wait, bool random_wait, std::uint64_t seed, std::shared_ptr<fetch::Clock> clock = nullptr)
      : wait_(wait), random_(random_wait), x_(seed), clock_(std::move(clock)) {}
  // Blocks until the caller's request may start; false when stopped first.
  bool pace(const events::StopSignal& stop);

 private:
  double wait_;
  bool random_;
  std::atomic<std::uint64_t> x_;
  std::shared_ptr<fetch::Clock> clock_;
  std::mutex mu_;
  std::optional<SteadyClock::time_point> next_;
};

// limit_rate over all workers of a job.
class RateLimiter {
 public:
  explicit RateLimiter(std::uint64_t rate) : rate_(rate) {}
  // Blocks before a chunk of n bytes is written; false when stopped first.
  bool pace(std::size_t n, const events::StopSignal& stop);

 private:
  std::uint64_t rate_;
  std::mutex mu_;
  std::optional<SteadyClock::time_point> next_;
};

struct RunState {
  std::deque<Item> queue;
  std::map<std::uint64_t, Item> in_progress;  // ticket -> item
  std::unordered_set<std::string> seen;
  // Entries are replaced, never changed in place, so a snapshot can share them.
  std::unordered_map<std::string, std::shared_ptr<const FileEntry>> files;
  paths::RedirectMap redirects;
  // URL keys whose recorded redirect target a cut-off earlier run had marked
  // seen: their download follows that hop again, once.
  std::unordered_set<std::string> resumed_hops;
  paths::PathClaims claims;
  std::set<std::pair<std::string, bool>> rejected_links;
  std::vector<core::FailureRecord> failures;
  std::uint64_t files_saved = 0, files_skipped = 0, files_unchanged = 0, files_failed = 0;
  std::uint64_t bytes_downloaded = 0;
  bool quota_hit = false;
  bool changed = false;
};

// The entry of a URL key, following at most 24 recorded redirects.
std::shared_ptr<const FileEntry> entry_through_redirects(const RunState& st, std::string key);

struct JobShared {
  JobShared(PreparedJob job, events::MirrorEventSink sink, std::shared_ptr<events::StopSignal> stop,
            std::filesystem::path output_dir);

  std::filesystem::path output_dir;
  std::filesystem::path canonical_dir;  // what symbolic links must stay inside
  SteadyClock::time_point started;
  PreparedJob job;
  const core::MirrorOptions& options() const { return job.options; }
  events::MirrorEventSink sink;
  std::shared_ptr<events::StopSignal> stop;
  RequestPacer pacer;
  RateLimiter rate_limiter;
  const std::unordered_set<std::string> credential_origins;
  // Where a credential header of the user's own (--header: Authorization,
  // Cookie, ...) is sent: the start URLs' sites, as credential_origins gives them.
  const std::unordered_set<std::string> header_origins;

  // Robots rules per origin key, filled once per origin under robots_mu.
  std::mutex robots_mu;
  std::unordered_map<std::string, std::shared_ptr<const core::robots::RobotsRules>> robots;
  std::mutex sitemap_mu;
  std::vector<std::string> sitemap_list;

  // The Digest challenge of each start origin that asked for one: its
  // requests then carry the Digest answer in place of Basic.
  std::mutex auth_mu;
  std::unordered_map<std::string, fetch::DigestState> digest;

  std::mutex checkpoint_mu;
  SteadyClock::time_point checkpoint_clock;

  std::mutex mu;  // the state lock: never held across a wait
  RunState st;
  LinkUrlPool link_urls;  // the texts of the file entries' links

  void publish(events::MirrorEvent e) const {
    if (sink) sink(std::move(e));
  }
};

// --- one download -------------------------------------------------------

struct Saved {};
struct Skipped {
  std::string reason;
};
struct Unchanged {
  std::string reason;
};
struct Failed {
  std::string error;
};
struct Stopped {};
using FetchOutcome = std::variant<Saved, Skipped, Unchanged, Failed, Stopped>;

struct AttemptFailure {
  std::string text;
  bool retryable = false;
  std::optional<std::chrono::duration<double>> wait;
};
using AttemptResult = std::variant<FetchOutcome, AttemptFailure>;

// The local file system failed (a name too long, no permission, a full
// disk, a path that would leave the output folder): another attempt would
// meet the same, so the file fails at once.
inline AttemptFailure local_failure(std::string text) { return {std::move(text), false, std::nullopt}; }

FetchOutcome fetch_item(JobShared& job, const Item& item);

// The headers of a request to `url` (without Range and conditionals).
std::vector<std::pair<std::string, std::string>> request_headers(JobShared& job, const core::Url& url,
                                                                 const Item& item);
// Stores the Set-Cookie headers of a response to `url`.
void store_cookies(JobShared& job, const core::Url& url, const fetch::StreamHead& head);
// A 401 from a start origin with a Digest challenge the job's credentials can
// answer: the challenge is kept for that origin, and the request is worth
// sending once more.
bool offers_digest(const JobShared& job, const core::Url& url, const fetch::StreamHead& head);
bool take_digest_challenge(JobShared& job, const core::Url& url, const fetch::StreamHead& head);

// The first sitemaps to read, each at depth 0 (the number of sitemap
// indexes between it and a first sitemap), in the given order.
struct SitemapQueueEntry {
  core::Url url;
  std::uint32_t depth = 0;
};
std::deque<SitemapQueueEntry> seed_sitemap_queue(std::vector<core::Url> urls);

// The job's state for its state file, taken under the state lock: the
// items in flight come first in `queue`. Clears the unsaved-changes mark.
StateSnapshot take_snapshot(JobShared& job, bool finished);

// --- robots.txt and small fetches ---------------------------------------

std::string origin_key(const core::Url& url);
bool robots_allowed(JobShared& job, const core::Url& url);
// Makes sure the origin's entry exists (and its Sitemap lines are listed).
void ensure_robots_entry(JobShared& job, const core::Url& url);
std::optional<std::string> fetch_small_resource(JobShared& job, const core::Url& url, std::uint32_t redirect_limit,
                                                std::size_t cap);

// --- saving a body, links ------------------------------------------------

FileKind detect_file_kind(const std::optional<std::string>& content_type, std::string_view path);

struct SaveRequest {
  const fetch::StreamHead* head = nullptr;
  std::optional<std::uint64_t> remote_size;
  std::optional<std::string> content_type, etag, last_modified;
  std::uint64_t resume_offset = 0;
  std::string item_url_key;  // names the part file
  const core::Url* current_url = nullptr;
  const Item* item = nullptr;
  bool traversal_only = false;
  bool error_page = false;
};

// The body writer the download streams into once the response was accepted.
class BodySink;

void enqueue_links(JobShared& job, const Item& parent, const core::Url& document_url,
                   const std::vector<LinkRef>& links, bool nofollow);
void note_saved(JobShared& job, const std::string& url, const std::string& relative_path, std::uint64_t size);

// --- local copies --------------------------------------------------------

struct OnDisk {
  std::string path;
  std::uint64_t size = 0;  // when found
};
struct Recorded {
  FileEntry entry;
  std::uint64_t size = 0;
  struct timespec mtime {};
};
using ExistingFile = std::variant<std::monostate, OnDisk, Recorded>;

ExistingFile find_existing_file(JobShared& job, const core::Url& url);
bool is_up_to_date(JobShared& job, const std::string& relative_path, const FileEntry* entry,
                   const std::optional<std::string>& etag, const std::optional<std::string>& last_modified,
                   std::optional<std::uint64_t> length);
void record_unchanged_file(JobShared& job, const Item& item, const core::Url& url, const ExistingFile& existing);

// A file below the output folder that may be read, appended to or replaced:
// neither it nor a folder on its way is a symbolic link leading out of the
// output folder. Nothing otherwise. `replacing`: the file itself will be
// renamed over (which replaces a link, never follows it), so only its folders count.
std::optional<std::filesystem::path> safe_local_file(const JobShared& job, std::string_view relative,
                                                     bool replacing = false);

// --- HTTP dates ----------------------------------------------------------

std::optional<std::int64_t> parse_http_date(std::string_view text);
std::string format_http_date(std::int64_t seconds);
void set_file_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds);

// Only visible ASCII, spaces and tabs.
bool visible_header_text(std::string_view v);

// A header's number (Retry-After, a Content-Range start): trimmed, one
// optional '+', decimal digits, within 64 bits.
std::optional<std::uint64_t> header_decimal(std::string_view t);

// The standard reason phrase ("<unknown status code>" for others).
std::string_view reason_phrase(std::uint16_t status);
std::string http_status_text(std::uint16_t status);  // "HTTP 404 Not Found"

}  // namespace brinvalk::mirror::engine
