#pragma once
// The argument records of brinvalk-cli: one plain record per command, per
// subcommand and per shared option group, filled from the parsed command
// line. Absent optional values are std::nullopt, absent lists empty, absent
// flags false; values with a default hold it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/value_sets.hpp"

namespace brinvalk::cli {

using Path = std::filesystem::path;
using Texts = std::vector<std::string>;

// Exports to write after a crawl or a scheduled run.
struct ExportOpts {
  Texts export_;  // `--export`: tab, tab:filter or a filter id
  Texts bulk_export;
  Texts report;
  bool sitemap = false;
  ExportFormatArg export_format = ExportFormatArg::Csv;
  Path out = "brinvalk-output";  // may hold {date}, {time}, {crawl}
};

struct CrawlArgs {
  Texts urls;
  std::optional<Path> list;
  std::optional<CrawlModeArg> mode;
  std::optional<std::uint64_t> max_urls;
  std::optional<std::uint32_t> max_depth;
  std::optional<std::size_t> threads;
  std::optional<RenderModeArg> render;
  bool no_performance = false;
  std::optional<PerformanceProfileArg> performance_profile;
  bool accessibility = false;
  std::optional<RobotsModeArg> robots;
  Texts include;
  Texts exclude;
  std::optional<std::string> user_agent;
  std::optional<Path> config;
  std::optional<std::string> profile;
  std::optional<Path> save;
  std::optional<std::string> name;
  std::optional<Path> import_data;
  std::optional<std::string> import_name;
  std::optional<std::size_t> import_url_column;
  std::optional<std::size_t> import_priority_column;
  ExportOpts export_opts;
  bool no_analysis = false;
  bool resume = false;
  std::optional<std::string> crawl;  // with --resume: id or .brinvalk path
  std::optional<std::uint64_t> fail_on_errors;
};

// A crawl is named by a crawl reference as typed: a .brinvalk path, a crawl
// id, or `latest`; the command resolves it.

struct ExportArgs {
  std::string crawl;
  std::optional<std::string> tab;
  std::optional<std::string> filter;
  std::optional<ExportFormatArg> format;  // none: from the --out extension, else csv
  Path out;
};

struct ImportDataArgs {
  std::string crawl;
  Path file;
  std::optional<std::string> name;
  std::optional<std::size_t> url_column;
  std::optional<std::size_t> priority_column;
};

// --- cards -------------------------------------------------------------------

struct CardsBuildArgs {
  std::string crawl;
};
struct CardsListArgs {
  std::string crawl;
  std::string filter = "all";
  std::string sort = "url";
  bool desc = false;
  std::uint64_t offset = 0;
  std::uint64_t limit = 100;
};
struct CardsExportArgs {
  std::string crawl;
  std::optional<Path> out;
  std::string formats = "md,llms,openai-feed,merchant-feed,jsonld";
  std::string seller_name;
  std::string target_countries;
  std::string store_country;
  bool include_unverified_price = false;
  std::uint64_t llms_limit = 50;
};
struct CardsDecideArgs {
  std::string crawl;
  std::string url;
  std::string key;
  CardDecision action = CardDecision::Accept;
};
struct ScenariosListArgs {
  std::string crawl;
};
struct ScenariosImportArgs {
  std::string crawl;
  Path file;
};
struct ScenariosExportArgs {
  std::string crawl;
  Path file;
};
using CardScenariosCommand = std::variant<ScenariosListArgs, ScenariosImportArgs, ScenariosExportArgs>;
struct RunsListArgs {
  std::string crawl;
};
struct RunsShowArgs {
  std::string crawl;
  std::string id;
};
using CardRunsCommand = std::variant<RunsListArgs, RunsShowArgs>;
using CardsCommand = std::variant<CardsBuildArgs, CardsListArgs, CardsExportArgs, CardsDecideArgs, CardScenariosCommand,
                                  CardRunsCommand>;

// --- logs --------------------------------------------------------------------

struct LogsImportArgs {
  std::string crawl;
  std::vector<Path> paths;  // files or folders, at least one
  std::optional<std::string> host;
  LogFormatArg format = LogFormatArg::Auto;
};
struct LogsSummaryArgs {
  std::string crawl;
};
using LogsCommand = std::variant<LogsImportArgs, LogsSummaryArgs>;

// --- export family -----------------------------------------------------------

struct BulkExportArgs {
  std::optional<std::string> crawl;  // required unless `list`
  Texts names;                       // split at ','; required unless `list`
  bool list = false;
  ExportFormatArg format = ExportFormatArg::Csv;
  Path out = "brinvalk-output";
};
struct ReportArgs {
  std::optional<std::string> crawl;
  Texts names;
  bool list = false;
  ExportFormatArg format = ExportFormatArg::Csv;
  Path out = "brinvalk-output";
};
struct SitemapArgs {
  std::string crawl;
  Path out = "brinvalk-output";
  bool images = false;
  std::optional<std::string> base_url;
  bool include_noindex = false;
  bool include_non_200 = false;
  bool include_canonicalised = false;
  bool include_paginated = false;
  bool include_pdfs = false;
  bool include_images = false;
  bool hreflang = false;
  bool gzip = false;
  Texts include;
  Texts exclude;
};

// --- queries -----------------------------------------------------------------

struct IssuesArgs {
  std::string crawl;
  std::optional<std::string> kind;  // "error", "notice" or "improvement"
  std::optional<std::string> id;
  std::uint64_t limit = 100;
};
struct UrlsArgs {
  std::string crawl;
  std::optional<std::string> tab;
  std::optional<std::string> filter;
  std::optional<std::string> search;
  std::optional<std::string> sort;
  bool desc = false;
  std::uint64_t limit = 50;
  std::uint64_t offset = 0;
};
struct CompareArgs {
  std::string a;
  std::string b;
  std::optional<Path> out;
};
struct NgramsArgs {
  std::string crawl;
  NgramSourceArg source = NgramSourceArg::Text;
  std::size_t min_n = 1;
  std::size_t max_n = 3;
  std::size_t min_count = 2;
  bool keep_stopwords = false;
  std::size_t limit = 50;
};
struct GradeArgs {
  std::string crawl;
  std::string url;
  std::optional<std::string> keyword;
};

// --- stored crawls, profiles, accepted findings ------------------------------

struct CrawlsListArgs {
  std::optional<std::size_t> limit;
};
struct CrawlsDeleteArgs {
  Texts crawls;
  bool yes = false;
};
struct CrawlsRenameArgs {
  std::string crawl;
  std::string new_name;
};
using CrawlsCommand = std::variant<CrawlsListArgs, CrawlsDeleteArgs, CrawlsRenameArgs>;

struct ProfilesListArgs {};
struct ProfilesShowArgs {
  std::string name;
};
struct ProfilesSaveArgs {
  std::string name;
  std::optional<Path> config;
  std::optional<std::string> from_crawl;
};
struct ProfilesDeleteArgs {
  std::string name;
};
using ProfilesCommand = std::variant<ProfilesListArgs, ProfilesShowArgs, ProfilesSaveArgs, ProfilesDeleteArgs>;

struct AcceptedListArgs {
  std::string crawl;
};
struct AcceptedAddArgs {
  std::string crawl;
  std::string rule;
  std::optional<std::string> url;
  std::string note;
};
struct AcceptedRemoveArgs {
  std::string crawl;
  std::string rule;
  std::optional<std::string> url;
};
using AcceptedCommand = std::variant<AcceptedListArgs, AcceptedAddArgs, AcceptedRemoveArgs>;

// --- catalogue, plugins, Chromium, SERP --------------------------------------

struct FiltersArgs {
  std::optional<std::string> tab;
  bool issues_only = false;
};

struct PluginsListArgs {};
struct PluginsEnableArgs {
  std::string id;
};
struct PluginsDisableArgs {
  std::string id;
};
using PluginsCommand = std::variant<PluginsListArgs, PluginsEnableArgs, PluginsDisableArgs>;

struct ChromiumStatusArgs {};
struct ChromiumInstallArgs {};
using ChromiumCommand = std::variant<ChromiumStatusArgs, ChromiumInstallArgs>;

struct SerpArgs {
  std::string title;
  std::string description;
  std::string url;
};
// The page address `serp` shows when --url is not given.
inline constexpr std::string_view kSerpDefaultUrl = "https://example.com/";

// --- mirror ------------------------------------------------------------------

// wget-style options; each field becomes the wget word(s) named in its help.
struct MirrorArgs {
  Texts urls;
  std::optional<std::string> wget;  // a whole wget command line
  bool recursive = false;
  std::optional<std::uint32_t> level;
  bool mirror = false;
  bool page_requisites = false;
  bool convert_links = false;
  bool backup_converted = false;
  bool adjust_extension = false;
  bool no_parent = false;
  bool span_hosts = false;
  Texts domains;
  Texts exclude_domains;
  Texts accept;
  Texts reject;
  std::optional<std::string> accept_regex;
  std::optional<std::string> reject_regex;
  Texts include_directories;
  Texts exclude_directories;
  bool ignore_case = false;
  bool relative = false;
  bool no_host_directories = false;
  bool no_directories = false;
  std::optional<std::uint32_t> cut_dirs;
  std::optional<Path> directory_prefix;
  std::optional<std::string> restrict_file_names;
  std::optional<std::string> wait;
  bool random_wait = false;
  std::optional<std::string> waitretry;
  std::optional<std::string> limit_rate;
  std::optional<std::string> quota;
  std::optional<std::uint32_t> tries;
  std::optional<std::string> timeout;
  std::optional<std::string> user_agent;
  Texts header;
  std::optional<Path> load_cookies;
  std::optional<std::string> http_user;
  std::optional<std::string> http_password;
  bool no_check_certificate = false;
  bool timestamping = false;
  bool continue_download = false;
  bool no_clobber = false;
  Texts execute;
  std::optional<std::string> proxy;
  std::optional<std::uint64_t> concurrency;
  bool sitemaps = false;
  bool render = false;
  Texts raw;  // the words after `--`, passed to the wget reader as they are
};

// --- serve and the automation commands ---------------------------------------

struct ServeArgs {
  bool mcp = false;
  std::optional<std::uint16_t> port;
  bool no_scheduler = false;
  bool background = false;
};

struct McpArgs {};

struct ScheduleListArgs {};
struct ScheduleAddArgs {
  std::string name;
  std::string when;  // the timing as typed, e.g. "daily 03:00"
  std::optional<std::string> profile;
  std::optional<Path> config;
  std::optional<std::string> mirror;  // a wget command line
  std::optional<std::string> webhook;
  std::vector<Path> import;
  bool disabled = false;
  ExportOpts export_opts;
};
struct ScheduleRemoveArgs {
  std::string id;
};
struct ScheduleRunArgs {
  std::string id;
  bool fail_on_regression = false;
};
struct OsTaskArgs {
  std::string id;
  std::optional<PlatformArg> platform;  // none: the current OS
  bool install = false;
  bool yes = false;
};
using ScheduleCommand =
    std::variant<ScheduleListArgs, ScheduleAddArgs, ScheduleRemoveArgs, ScheduleRunArgs, OsTaskArgs>;

struct RunSchedule {
  std::string id;
};
struct Completions {
  ShellArg shell = ShellArg::Bash;
};
struct DoctorArgs {};

// The one command of a run; the alternative's index is the command's place
// in the help (0 = crawl ... 26 = doctor).
using CliCommand =
    std::variant<CrawlArgs, ExportArgs, ImportDataArgs, CardsCommand, LogsCommand, BulkExportArgs, ReportArgs,
                 SitemapArgs, IssuesArgs, UrlsArgs, CompareArgs, NgramsArgs, GradeArgs, CrawlsCommand, ProfilesCommand,
                 AcceptedCommand, FiltersArgs, PluginsCommand, ChromiumCommand, SerpArgs, MirrorArgs, ServeArgs,
                 McpArgs, ScheduleCommand, RunSchedule, Completions, DoctorArgs>;

// The command name typed for an alternative of CliCommand.
std::string_view command_name(const CliCommand& command);

// The parsed command line.
struct Cli {
  std::optional<Path> data_dir;
  bool json = false;
  std::uint8_t verbose = 0;  // -v count, at most 255
  bool quiet = false;
  CliCommand command;
};

}  // namespace brinvalk::cli
