#pragma once
// The records of the Backend operations around the crawls: settings,
// profiles, the MCP server, plugins, Chromium, the background service,
// schedules, site downloads and AI page cards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/config/cards_export_options.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/mcp/snippets.hpp"

namespace brinvalk::backend {

// ---- Settings ------------------------------------------------------------------

enum class ThemeMode : std::uint8_t { Light = 0, Dark = 1, System = 2, Custom = 3 };

struct SettingsSnapshot {
  core::CrawlConfig default_config;
  std::string data_dir;
  std::string mcp_token;  // empty when none could be made
  std::optional<std::string> mcp_import_dir;
  std::uint16_t mcp_port = 0;
  bool mcp_enabled = false;
  std::vector<std::string> recent_urls;
  std::optional<std::string> custom_theme_path;
  std::optional<std::string> language;
  bool cli_enabled = false;
  bool use_system_chrome = true;
  bool autosave = true;
  bool confirm_on_quit = true;
  ThemeMode theme = ThemeMode::System;
};

// ---- MCP server ----------------------------------------------------------------

struct McpServerStatus {
  std::string text;  // "http://<address>/mcp" while running, else empty
  std::optional<std::string> error;
  bool running = false;
  bool operator==(const McpServerStatus&) const = default;
};

using McpClientSnippet = mcp::ClientSnippet;

// ---- Plugins, Chromium, background service ------------------------------------

struct PluginRow {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::vector<std::string> hooks;
  std::string author;
  std::optional<std::string> tab_title;
  std::optional<std::string> problem;
  bool enabled = true;
};

struct PluginTab {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

namespace chromium {
struct NotInstalled {};
struct Installing {
  std::uint8_t percent = 0;
};
struct Installed {
  std::string version;  // empty when unknown
  std::string path;
};
struct Failed {
  std::string error;
};
}  // namespace chromium
using ChromiumState = std::variant<chromium::NotInstalled, chromium::Installing, chromium::Installed, chromium::Failed>;

struct BackgroundServiceStatus {
  std::string program;
  std::string registered;
  std::string log;
  bool installed = false;
  bool running = false;
  bool flag = false;
};

// ---- Schedules -------------------------------------------------------------------

namespace timing {
struct EveryHours {
  std::uint32_t hours = 1;
};
struct Daily {
  std::string time;  // "%H:%M"
};
struct Weekly {
  std::uint8_t weekday = 0;  // 0 Monday … 6 Sunday, taken modulo 7
  std::string time;
};
struct InHours {
  std::uint32_t hours = 1;
};
struct At {
  std::string when;  // "%Y-%m-%d %H:%M", local time
};
}  // namespace timing
using ScheduleTiming = std::variant<timing::EveryHours, timing::Daily, timing::Weekly, timing::InHours, timing::At>;

struct ScheduleRequest {
  std::string name;
  std::string url;
  std::optional<std::string> webhook;
  ScheduleTiming timing;
  std::uint8_t exports = 0;  // 0 none … 5 (internal tab and all findings, by format)
};

struct ScheduleChanges {
  std::uint64_t new_urls = 0;
  std::uint64_t removed_urls = 0;
  std::uint64_t changed_urls = 0;
  std::uint64_t new_findings = 0;
  std::uint64_t fixed_findings = 0;
  std::optional<std::uint8_t> health_before;  // none: that crawl has no health score
  std::optional<std::uint8_t> health_after;
  // URLs with at least one finding of each class, before and after.
  std::uint64_t errors_before = 0, errors_after = 0;
  std::uint64_t notices_before = 0, notices_after = 0;
  std::uint64_t improvements_before = 0, improvements_after = 0;
  std::uint64_t lost_indexable = 0;
  std::uint64_t new_broken = 0;
  std::vector<std::string> reasons;  // health_drop, new_error_type, lost_indexable, new_broken
  bool regression = false;
  std::vector<std::string> outputs;
  std::optional<std::string> baseline;  // the crawl this run was compared with
  bool operator==(const ScheduleChanges&) const = default;
};

namespace next_run {
struct Done {
  bool operator==(const Done&) const = default;
};
struct Soon {
  bool operator==(const Soon&) const = default;
};
struct Disabled {
  bool operator==(const Disabled&) const = default;
};
struct At {
  std::string when;  // local time, "%Y-%m-%d %H:%M"; empty: no next run is known
  bool operator==(const At&) const = default;
};
}  // namespace next_run
using NextRun = std::variant<next_run::Done, next_run::Soon, next_run::Disabled, next_run::At>;

// The timing as the scheduler screen shows it.
namespace shown_timing {
struct EveryHours {
  std::uint32_t hours = 1;
  bool operator==(const EveryHours&) const = default;
};
struct Daily {
  std::string time;
  bool operator==(const Daily&) const = default;
};
struct Weekly {
  std::uint8_t weekday = 0;
  std::string time;
  bool operator==(const Weekly&) const = default;
};
struct InHours {
  std::uint32_t hours = 1;  // one run, that many hours after it was saved
  bool operator==(const InHours&) const = default;
};
struct Once {
  std::string when;  // "%Y-%m-%d %H:%M"
  bool operator==(const Once&) const = default;
};
}  // namespace shown_timing
using ShownTiming = std::variant<shown_timing::EveryHours, shown_timing::Daily, shown_timing::Weekly,
                                 shown_timing::InHours, shown_timing::Once>;

// One export of a schedule as its row names it: the format it is written in
// and what it writes.
struct ScheduleRowExport {
  enum class Target : std::uint8_t { Tab, Bulk, Report, Sitemap, AiPages };
  core::Format format = core::Format::Csv;
  Target target = Target::Tab;
  core::TabId tab = core::TabId::Internal;  // Target::Tab only
  bool operator==(const ScheduleRowExport&) const = default;
};

// What the last successful run did, read from its stored message, so the
// screen can say it in the user's language.
struct ScheduleRunFacts {
  std::uint8_t kind = 0;           // 0 crawl finished, 1 download completed
  std::string id;                  // the crawl id or the download job's id
  std::uint64_t exports = 0;       // export files of a crawl
  std::vector<std::string> notes;  // failed imports, as the service wrote them
  bool operator==(const ScheduleRunFacts&) const = default;
};

// A crawl schedule of a saved profile starts where the profile says: its
// target is this prefix and the profile's name; the screen words it.
inline constexpr std::string_view kScheduleProfileTarget = "profile: ";

struct ScheduleRow {
  std::string id;
  std::string name;
  std::string target;
  std::vector<ScheduleRowExport> exports;
  std::optional<std::string> last_run;
  std::optional<ScheduleChanges> last_changes;
  std::optional<std::string> baseline;
  std::optional<std::string> last_crawl;
  std::optional<std::string> webhook;
  bool last_ok = false;
  std::optional<std::string> last_message;
  std::optional<ScheduleRunFacts> last_facts;  // none: show last_message as it is
  NextRun next_run;
  ShownTiming timing;
  bool enabled = true;
  std::uint8_t kind = 0;  // 0 crawl, 1 download
  bool running = false;   // a run is in progress now
  bool operator==(const ScheduleRow&) const = default;
};

// ---- Site downloads ---------------------------------------------------------------

// The error of a job the app's exit cut off; the download screen shows it in
// the user's language.
inline constexpr std::string_view kDownloadInterrupted = "Interrupted: the app was closed while this download ran";

struct DownloadRow {
  std::string id;
  std::string site;
  std::string output;
  std::string progress;  // what the job does now; empty: the screen writes the counts
  std::optional<std::string> error;
  std::optional<std::string> index_page;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t queued = 0;
  std::uint64_t failed_files = 0;  // of a job that ended: the files it could not download
  float percent = 0;
  std::uint8_t status = 0;  // 0 queued, 1 running, 2 finished, 3 cancelled, 4 failed
};

using core::MirrorOptions;

// ---- AI page cards ---------------------------------------------------------------

struct CardsBuilt {
  std::uint64_t cards = 0;
  std::uint64_t without_html = 0;
  bool operator==(const CardsBuilt&) const = default;
};

struct CardsQuery {
  std::string search;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;  // 0 means 100; capped at 10000
  bool descending = false;
  std::uint8_t kind = 2;    // 0 pages, 1 products, 2 both
  std::uint8_t filter = 0;  // all, products, missing, not_found, feed_ready, proposals, bot_hits
  std::uint8_t sort = 1;    // kind, url, title, missing_openai, …, built_at
};

struct CardsPage {
  std::vector<core::Card> rows;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t without_html = 0;
};

struct CopiedFromCrawl {
  std::uint64_t properties = 0;
  std::uint64_t scenarios = 0;
  bool operator==(const CopiedFromCrawl&) const = default;
};

using core::CardsExportOptions;

}  // namespace brinvalk::backend
