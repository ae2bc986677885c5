/*
 * Assembles the command line from the definitions and readers of the single commands and turns the
 * process arguments into one Cli record. read_cli builds the root with cli_global_args, parses the
 * words against it, reads the global options and then lets read_cli_command pick the record of the
 * chosen command. Each command therefore has two halves, a definition added in build_command_tree
 * and a reader called in read_cli_command, joined by the command's name and argument ids. Help,
 * version and usage errors leave through the unexpected side of the result instead of a Cli.
 */
#include "cli/command_tree.hpp"

#include <array>

#include "cli/definitions.hpp"
#include "cli/parser/help.hpp"

namespace brinvalk::cli {

using parser::counter;
using parser::flag;
using parser::option;

namespace {

// Indexed by the position of the alternative in CliCommand, so the order must be that of the
// variant: index 0 is "crawl", 3 is "cards", 26 is "doctor". The size comes from the variant. One
// name too many does not compile, but a missing one leaves an empty entry at the end, and swapped
// names go unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<CliCommand>> kCommandNames{
    "crawl",    "export",  "import-data", "cards", "logs",   "bulk-export", "report",       "sitemap",     "issues",
    "urls",     "compare", "ngrams",      "grade", "crawls", "profiles",    "accepted",     "filters",     "plugins",
    "chromium", "serp",    "mirror",      "serve", "mcp",    "schedule",    "run-schedule", "completions", "doctor"};

}  // namespace

// Needs a variant that holds a value; the index is not checked against the array.
std::string_view command_name(const CliCommand& command) { return kCommandNames[command.index()]; }

// Registers the definitions only. A new command also needs a branch in read_cli_command, an
// alternative in CliCommand and its name in kCommandNames.
parser::Command& build_command_tree(parser::Command& root) {
  root.subcommand(crawl_command());
  root.subcommand(export_command());
  root.subcommand(import_data_command());
  root.subcommand(cards_command());
  root.subcommand(logs_command());
  root.subcommand(bulk_export_command());
  root.subcommand(report_command());
  root.subcommand(sitemap_command());
  root.subcommand(issues_command());
  root.subcommand(urls_command());
  root.subcommand(compare_command());
  root.subcommand(ngrams_command());
  root.subcommand(grade_command());
  root.subcommand(crawls_command());
  root.subcommand(profiles_command());
  root.subcommand(accepted_command());
  root.subcommand(filters_command());
  root.subcommand(plugins_command());
  root.subcommand(chromium_command());
  root.subcommand(serp_command());
  root.subcommand(mirror_command());
  root.subcommand(serve_command());
  root.subcommand(mcp_command());
  root.subcommand(schedule_command());
  root.subcommand(run_schedule_command());
  root.subcommand(completions_command());
  root.subcommand(doctor_command());
  return root;
}

// Builds a fresh tree on each call. The parser and the completion scripts both start from it, so
// they work from the same definitions. The global options are marked with everywhere(), and their
// ids are the ones read_cli looks up on the root matches.
parser::Command cli_global_args() {
  parser::Command root("brinvalk-cli");
  root.arg(option("data_dir", "DIR")
               .path()
               .everywhere()
               .help_text("Data directory (crawls, profiles, plugins, settings). Default: $BRINVALK_DATA_DIR or the "
                          "app's data directory"));
  root.arg(flag("json").everywhere().help_text("Machine-readable JSON on stdout"));
  // A counter, not a flag: repeating it raises the number, so -vv is read as 2.
  root.arg(counter("verbose").short_flag('v').everywhere().help_text(
      "More log output on stderr (-v info, -vv debug, -vvv trace). SPDLOG_LEVEL overrides"));
  root.arg(flag("quiet").short_flag('q').everywhere().help_text("No progress output and only errors in the log"));
  build_command_tree(root);
  root.requires_subcommand();
  root.version = std::string(kCliVersion);
  root.about = "Brinvalk: SEO crawler, exporter, website mirror, scheduler and MCP server without a GUI";
  root.long_about =
      "Brinvalk command line.\n\n"
      "Progress goes to stderr, results to stdout (use --json for machine-readable output).\n\n"
      "Exit codes: 0 ok, 1 failure, 2 usage error, 3 crawl finished with more errors than --fail-on-errors, 8 mirror "
      "finished with failed downloads, 130 interrupted by Ctrl-C / SIGTERM.";
  return root;
}

// Expects the matches of the root, since the subcommand is looked up there. The chosen command's
// own matches go to its reader, and as_alternative lifts the result into CliCommand.
parser::ReadResult<CliCommand> read_cli_command(parser::Matches& root) {
  Reader r(root);
  std::string name;
  Matches* m = r.subcommand(&name);
  if (!m) return r.finish(CliCommand{});
  // For the commands with nothing to read: the empty record goes into the variant directly and its
  // type alone says which command runs.
  auto no_args = [](auto record) -> parser::ReadResult<CliCommand> { return CliCommand{std::move(record)}; };
  if (name == "crawl") return as_alternative<CliCommand>(read_crawl_args(*m));
  if (name == "export") return as_alternative<CliCommand>(read_export_args(*m));
  if (name == "import-data") return as_alternative<CliCommand>(read_import_data_args(*m));
  if (name == "cards") return as_alternative<CliCommand>(read_cards_cmd(*m));
  if (name == "logs") return as_alternative<CliCommand>(read_logs_cmd(*m));
  if (name == "bulk-export") return as_alternative<CliCommand>(read_bulk_export_args(*m));
  if (name == "report") return as_alternative<CliCommand>(read_report_args(*m));
  if (name == "sitemap") return as_alternative<CliCommand>(read_sitemap_args(*m));
  if (name == "issues") return as_alternative<CliCommand>(read_issues_args(*m));
  if (name == "urls") return as_alternative<CliCommand>(read_urls_args(*m));
  if (name == "compare") return as_alternative<CliCommand>(read_compare_args(*m));
  if (name == "ngrams") return as_alternative<CliCommand>(read_ngrams_args(*m));
  if (name == "grade") return as_alternative<CliCommand>(read_grade_args(*m));
  if (name == "crawls") return as_alternative<CliCommand>(read_crawls_cmd(*m));
  if (name == "profiles") return as_alternative<CliCommand>(read_profiles_cmd(*m));
  if (name == "accepted") return as_alternative<CliCommand>(read_accepted_cmd(*m));
  if (name == "filters") return as_alternative<CliCommand>(read_filters_args(*m));
  if (name == "plugins") return as_alternative<CliCommand>(read_plugins_cmd(*m));
  if (name == "chromium") return as_alternative<CliCommand>(read_chromium_cmd(*m));
  if (name == "serp") return as_alternative<CliCommand>(read_serp_args(*m));
  if (name == "mirror") return as_alternative<CliCommand>(read_mirror_args(*m));
  if (name == "serve") return as_alternative<CliCommand>(read_serve_args(*m));
  if (name == "mcp") return no_args(McpArgs{});
  if (name == "schedule") return as_alternative<CliCommand>(read_schedule_cmd(*m));
  if (name == "run-schedule") return as_alternative<CliCommand>(read_run_schedule(*m));
  if (name == "completions") return as_alternative<CliCommand>(read_completions(*m));
  if (name == "doctor") return no_args(DoctorArgs{});
  // A command that was added to the tree but has no branch above ends here.
  return unrecognized_subcommand<CliCommand>(name);
}

// The root must outlive the parse, because the usage text of a late error is rendered from it as
// well.
tl::expected<Cli, parser::ParseExit> read_cli(std::span<const std::string> argv) {
  const parser::Command root = cli_global_args();
  // Drops the program name. The test for an empty span is needed because subspan(1) on one is
  // undefined behaviour.
  auto words = argv.empty() ? argv : argv.subspan(1);
  auto matches = parser::parse(root, words);
  // Help, version and usage errors come back from the parser as a finished exit and are passed on
  // unchanged.
  if (!matches) return tl::unexpected(std::move(matches.error()));

  Reader r(*matches);
  Cli cli;
  cli.data_dir = r.opt_path("data_dir");
  cli.json = r.flag("json");
  cli.verbose = std::uint8_t(r.count("verbose"));
  cli.quiet = r.flag("quiet");
  // The globals are read first. If one of them failed, the command is not read at all and finish
  // carries that failure into the same error path below.
  parser::ReadResult<CliCommand> command = r.failed() ? r.finish(CliCommand{}) : read_cli_command(*matches);
  if (!command) {
    // A reading that disagrees with the definitions; reported with the usage of the root.
    parser::UsageError e;
    e.message = command.error().message;
    e.usage = parser::help_usage({&root});
    // Exit code 2 is the usage error listed in the long help above.
    return tl::unexpected(parser::ParseExit{2, "", e.render()});
  }
  cli.command = std::move(*command);
  return cli;
}

}  // namespace brinvalk::cli
