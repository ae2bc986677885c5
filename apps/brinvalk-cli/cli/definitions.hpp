#pragma once
// Definition and reading of each argument record, one pair per command
// family. The command tree assembles the definitions; the command selection
// calls the readings. Internal to the command-line grammar.
#include <string_view>
#include <utility>
#include <variant>

#include "cli/parser/command.hpp"
#include "cli/parser/matches.hpp"
#include "cli/records.hpp"

namespace brinvalk::cli {

using parser::Command;
using parser::Matches;
using parser::Reader;
using parser::ReadResult;

inline constexpr std::string_view kCrawlRefHelp = "Crawl file (.brinvalk) or id";
inline constexpr std::string_view kCrawlRefHelpLong =
    "Crawl file (.brinvalk) or id (see `crawls list`; `latest` = newest)";

// A record read as one alternative of a set of subcommands.
template <class Variant, class Record>
ReadResult<Variant> as_alternative(ReadResult<Record>&& r) {
  if (!r) return tl::unexpected(std::move(r.error()));
  return Variant{std::in_place_type<Record>, std::move(*r)};
}

template <class T>
ReadResult<T> unrecognized_subcommand(std::string_view name) {
  return tl::unexpected(parser::ReadError{"the subcommand '" + std::string(name) + "' wasn't recognized"});
}

// Shared option group of `crawl` and `schedule add`.
void add_export_opts(Command& c);
ExportOpts read_export_opts(Reader& r);

Command crawl_command();
ReadResult<CrawlArgs> read_crawl_args(Matches& m);

Command export_command();
ReadResult<ExportArgs> read_export_args(Matches& m);
Command import_data_command();
ReadResult<ImportDataArgs> read_import_data_args(Matches& m);
Command logs_command();
ReadResult<LogsCommand> read_logs_cmd(Matches& m);

Command cards_command();
// The six subcommands of `cards`, appended to `c`.
Command& add_cards_subcommands(Command& c);
ReadResult<CardsCommand> read_cards_cmd(Matches& m);
ReadResult<CardsExportArgs> read_cards_export_args(Matches& m);

Command bulk_export_command();
ReadResult<BulkExportArgs> read_bulk_export_args(Matches& m);
Command report_command();
ReadResult<ReportArgs> read_report_args(Matches& m);
Command sitemap_command();
ReadResult<SitemapArgs> read_sitemap_args(Matches& m);

Command issues_command();
ReadResult<IssuesArgs> read_issues_args(Matches& m);
Command urls_command();
ReadResult<UrlsArgs> read_urls_args(Matches& m);
Command compare_command();
ReadResult<CompareArgs> read_compare_args(Matches& m);
Command ngrams_command();
ReadResult<NgramsArgs> read_ngrams_args(Matches& m);
Command grade_command();
ReadResult<GradeArgs> read_grade_args(Matches& m);

Command crawls_command();
ReadResult<CrawlsCommand> read_crawls_cmd(Matches& m);
Command profiles_command();
ReadResult<ProfilesCommand> read_profiles_cmd(Matches& m);
Command accepted_command();
ReadResult<AcceptedCommand> read_accepted_cmd(Matches& m);

Command filters_command();
ReadResult<FiltersArgs> read_filters_args(Matches& m);
Command plugins_command();
ReadResult<PluginsCommand> read_plugins_cmd(Matches& m);
Command chromium_command();
ReadResult<ChromiumCommand> read_chromium_cmd(Matches& m);
Command serp_command();
ReadResult<SerpArgs> read_serp_args(Matches& m);

Command mirror_command();
ReadResult<MirrorArgs> read_mirror_args(Matches& m);

Command serve_command();
ReadResult<ServeArgs> read_serve_args(Matches& m);
Command mcp_command();
Command schedule_command();
ReadResult<ScheduleCommand> read_schedule_cmd(Matches& m);
Command run_schedule_command();
ReadResult<RunSchedule> read_run_schedule(Matches& m);
Command completions_command();
ReadResult<Completions> read_completions(Matches& m);
Command doctor_command();

}  // namespace brinvalk::cli
