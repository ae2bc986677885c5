// `export`, `import-data` and `logs`: data out of and into a stored crawl.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

// The crawl and --out are the required parts. Whether a tab can be left out depends on the filter,
// which the parser cannot decide, so both are plain optional texts here.
Command export_command() {
  Command c("export");
  c.arg(positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelpLong)));
  c.arg(option("tab", "TAB").help_text("Tab name (see `filters`); optional when --filter is a catalogue id"));
  c.arg(option("filter", "FILTER").help_text("Filter id, e.g. `page_titles.missing`"));
  // No default on purpose of the lookup order in the help: an unset format lets the extension of
  // --out decide, and a default of csv would hide that case.
  c.arg(option("format", "FORMAT")
            .one_of(values_of<ExportFormatArg>())
            .help_text("Default: inferred from the --out extension, else csv"));
  c.arg(option("out", "PATH")
            .path()
            .mandatory()
            .help_text("Output file (or an existing directory: the file name is generated)"));
  c.set_about("Export one tab (optionally one filter) of a crawl to a file");
  return c;
}

// Crawl and out are mandatory in the definition and are read directly; the other three may be
// unset.
ReadResult<ExportArgs> read_export_args(Matches& m) {
  Reader r(m);
  ExportArgs a;
  a.crawl = r.text("crawl");
  a.tab = r.opt_text("tab");
  a.filter = r.opt_text("filter");
  a.format = r.opt_choice_as<ExportFormatArg>("format");
  a.out = r.path("out");
  return r.finish(std::move(a));
}

// Offers the same choices as the --import-data group of `crawl`, but for a crawl that already
// exists. The ids lack the import_ prefix here, so the two readers are not interchangeable.
Command import_data_command() {
  Command c("import-data");
  c.arg(positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelpLong)));
  c.arg(positional("file", "FILE").path().mandatory().help_text("CSV, TSV or XLSX file with one row per URL"));
  c.arg(option("name", "NAME")
            .help_text(
                "Source name; importing the same name again replaces it (default: the file name without extension)"));
  c.arg(option("url_column", "N")
            .u64()
            .help_text("0-based index of the column holding the URLs (default: recognised from the file)"));
  c.arg(option("priority_column", "N")
            .u64()
            .help_text("0-based index of the numeric column that becomes the crawl's priority column"));
  c.set_about("Import a CSV, TSV or XLSX file with one row per URL into a crawl");
  return c;
}

// Name and both columns stay unset when they are not given, which is what stands for the defaults
// described in the help.
ReadResult<ImportDataArgs> read_import_data_args(Matches& m) {
  Reader r(m);
  ImportDataArgs a;
  a.crawl = r.text("crawl");
  a.file = r.path("file");
  a.name = r.opt_text("name");
  // Index 0 is a valid column and is kept, since only the presence of the option is tested.
  if (auto n = r.opt_number("url_column")) a.url_column = std::size_t(*n);
  if (auto n = r.opt_number("priority_column")) a.priority_column = std::size_t(*n);
  return r.finish(std::move(a));
}

// Each subcommand is built completely before it is moved into the parent, and the local variable
// must not be used after that.
Command logs_command() {
  Command c("logs");
  c.requires_subcommand();

  Command import_cmd("import");
  import_cmd.arg(positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelpLong)));
  // Repeatable and mandatory together mean one or more paths. It comes after the crawl, so the
  // first word is the crawl and the rest are log files or folders.
  import_cmd.arg(positional("paths", "FILE|DIR")
                     .path()
                     .repeatable()
                     .mandatory()
                     .help_text("Log files or folders (.log, .txt, .gz); a folder is read in sorted order"));
  import_cmd.arg(
      option("host", "HOST")
          .help_text("Host the lines are attributed to (default: the line's own host, else the crawl's start URL)"));
  // Unlike the host, the format has a default, so the reader gets a definite LogFormatArg, with
  // "auto" standing for recognition from the files.
  import_cmd.arg(option("format", "FORMAT")
                     .one_of(values_of<LogFormatArg>())
                     .default_to("auto")
                     .help_text("Log format (default: recognised from the files)"));
  import_cmd.set_about("Import server logs into a crawl; a new import replaces the previous one");
  c.subcommand(std::move(import_cmd));

  Command summary("summary");
  summary.arg(positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelpLong)));
  summary.set_about("Show the current log import: summary, per-bot totals and the filter counts");
  c.subcommand(std::move(summary));

  c.set_about("Server logs: import them into a crawl and show the \"Bot hits\" readings");
  return c;
}

namespace {

// Receives the matches of `import`, not those of `logs`. The host may be unset; its fallback is
// not applied here.
ReadResult<LogsImportArgs> read_logs_import(Matches& m) {
  Reader r(m);
  LogsImportArgs a;
  a.crawl = r.text("crawl");
  a.paths = r.paths("paths");
  a.host = r.opt_text("host");
  a.format = r.choice_as<LogFormatArg>("format");
  return r.finish(std::move(a));
}

// Has a single field, but keeps a record of its own so that the type tells `summary` from
// `import`.
ReadResult<LogsSummaryArgs> read_logs_summary(Matches& m) {
  Reader r(m);
  LogsSummaryArgs a;
  a.crawl = r.text("crawl");
  return r.finish(std::move(a));
}

}  // namespace

// Only chooses: the arguments are read by the two helpers above, and as_alternative puts their
// records into LogsCommand. A further subcommand in logs_command needs its branch here, or it ends
// in the last line.
ReadResult<LogsCommand> read_logs_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* sub = r.subcommand(&name);
  if (!sub) return r.finish(LogsCommand{});
  if (name == "import") return as_alternative<LogsCommand>(read_logs_import(*sub));
  if (name == "summary") return as_alternative<LogsCommand>(read_logs_summary(*sub));
  return unrecognized_subcommand<LogsCommand>(name);
}

}  // namespace brinvalk::cli
