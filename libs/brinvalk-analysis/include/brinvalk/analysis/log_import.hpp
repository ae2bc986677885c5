#pragma once
// Server-log import: which search and AI crawler bots requested which pages
// of a crawled site, how often, when, and with which responses.
//
//   auto result = logs::import_server_logs({"/var/log/nginx"}, "https://shop.example/",
//                                          std::nullopt, LogFormat::Auto, config.url_rewrite,
//                                          progress, cancel);
// The import writes nothing; the caller stores the result.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/analysis/log_formats.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/bot_hits.hpp"

namespace brinvalk::analysis::logs {

// A label (the file being read; empty at the end) and a fraction from 0 to 1.
using ImportProgress = std::function<void(std::string_view label, float fraction)>;
// Answers true once the caller wants the import to stop.
using CancelToken = std::function<bool()>;

inline constexpr std::size_t kMaxUrls = 100'000;
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
inline constexpr std::size_t kDetectionLines = 20;
inline constexpr std::uint64_t kCheckedLines = 1000;

struct LogImportResult {
  std::vector<std::filesystem::path> files;                // in reading order
  std::string host;                                        // relative log paths were resolved against it
  std::vector<std::pair<std::string, LogFormat>> formats;  // per file whose format was settled
  std::uint64_t lines_read = 0;                            // data lines; = lines_parsed + lines_unreadable
  std::uint64_t lines_parsed = 0;                          // lines that gave a usable URL
  std::uint64_t lines_unreadable = 0;
  std::uint64_t bot_lines = 0;         // on the site's host, from a catalogue bot
  std::uint64_t other_host_lines = 0;  // parsed lines of another host
  std::optional<core::DateTime> first, last;
  bool urls_capped = false;  // hits dropped because kMaxUrls URLs were held
  std::vector<core::BotHit> hits;  // by URL, then bot id; family set, robots verdict not yet
  std::vector<core::BotDay> days;  // by day, then bot id
};

// A server log by its name: a .log, .txt or .gz file (any case), or a .log or
// .txt file that logrotate numbered or dated (access.log.1,
// access.log-20261220: the newest rotation, which it leaves uncompressed).
bool is_log_file_name(const std::filesystem::path& path);

// `paths` are files and folders (their log files by name); `site` is
// the crawl's first start URL; `host`, when given, the host the logged paths
// belong to. Fails with the first error: io, invalid url, parse, or a plain
// message (nothing to read, cancelled).
core::Result<LogImportResult> import_server_logs(const std::vector<std::filesystem::path>& paths, std::string_view site,
                                                 std::optional<std::string_view> host, LogFormat format,
                                                 const core::UrlRewrite& url_rewrite, const ImportProgress& progress,
                                                 const CancelToken& cancel);

}  // namespace brinvalk::analysis::logs
