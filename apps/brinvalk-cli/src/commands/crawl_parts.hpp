#pragma once
// The pieces of the crawl command: its configuration from the flags, the
// progress line, the result and its text block, the copy of the crawl file
// and the name of an imported source.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/hook_failures.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "cli/records.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::crawl {

// Trimmed; "https://" in front when it holds no "://".
std::string normalize_start_url(std::string_view text);
// For a crawl whose start URLs all failed: the first one given without a
// scheme, which was tried over https only, and how to ask for plain HTTP.
std::optional<std::string> schemeless_hint(const std::vector<std::string>& urls);

// --config, else --profile, else the default configuration, then the flags.
CliResult<core::CrawlConfig> build_crawl_config(const service::Service& service, const CrawlArgs& args);
// The options given that shape a new crawl, which --resume does not use:
// a crawl goes on with the configuration stored in its file.
std::vector<std::string> options_resume_ignores(const CrawlArgs& args);
// Start URLs that cannot be crawled (not a URL, not http or https) are
// refused with why; blank ones are passed over.
CliStatus check_start_urls(std::vector<std::string> urls);
// The same for the URLs of the command line, normalised first.
CliStatus check_url_args(const std::vector<std::string>& urls);

// "[crawling] 12 crawled, 3 queued, 0 errors, 4.5 URLs/s, 2.7s", and while
// a host is backed off ", waiting 60 s for HOST: it asked to retry later".
std::string format_progress(core::CrawlState state, const crawler::CrawlProgress& progress, std::string_view phase);
// "<text> <percent>%" of a phase event.
std::string phase_text(const crawler::CrawlEvent::Phase& phase);

struct CrawlIssueTotals {
  std::uint64_t total_urls = 0;
  std::uint64_t errors = 0;  // findings of the error class
  std::uint64_t notices = 0;
  std::uint64_t improvements = 0;
  std::optional<std::uint8_t> health_score;
  bool unscored = false;  // no internal HTML page answered: no score to give (not in JSON)
};

// Why a crawl has no health score.
inline constexpr std::string_view kNoScoreReason = "no internal HTML page answered";

using service::import::ImportResult;

struct CrawlRunOutput {
  std::string id;
  std::filesystem::path file;
  core::CrawlState state = core::CrawlState::Idle;
  bool interrupted = false;
  // Finished, but internal pages were lost to network errors (stats.network_failures).
  bool incomplete = false;
  crawler::CrawlProgress stats;
  std::optional<CrawlIssueTotals> issues;
  std::vector<std::filesystem::path> exports;
  std::optional<core::json::Value> import;  // the import's result object
  std::optional<std::filesystem::path> saved;
  std::optional<std::string> error;
  // Plugin hooks that failed: the crawl went on without what they would add.
  std::vector<service::FailedHook> failed_hooks;
};

// The text block, one line each, labels padded to 11 characters.
std::vector<std::string> result_lines(const CrawlRunOutput& out, const std::optional<ImportResult>& import);

// --import-name trimmed, else the file's name without its last extension.
std::string build_import_spec(const std::filesystem::path& file, const std::optional<std::string>& name);

// A --save path that is a folder is refused, naming it.
CliStatus check_save_path(const std::filesystem::path& destination);
// Copies a crawl file (and its plugin database, when there is one) with
// SQLite's online backup, so that what a "-wal" holds is in the copy and no
// live "-wal" is copied half-written. Missing parent folders are made.
CliStatus save_crawl_copy(const std::filesystem::path& crawl_file, const std::filesystem::path& destination);

}  // namespace brinvalk::cli::crawl

BRINVALK_JSON_RECORD(brinvalk::crawler::CrawlProgress)
BRINVALK_JSON_RECORD(brinvalk::cli::crawl::CrawlIssueTotals)
BRINVALK_JSON_RECORD(brinvalk::service::FailedHook)
BRINVALK_JSON_RECORD(brinvalk::cli::crawl::CrawlRunOutput)
