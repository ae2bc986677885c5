// The `crawl` command and the export options it shares with `schedule add`.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

// Appends the export arguments to a command that the caller owns. The ids are read back by
// read_export_opts, so the two functions must change together, and the command taking the group in
// must not define the same ids itself.
void add_export_opts(Command& c) {
  // Repeating the option and separating with commas both add entries: `--export
  // internal:internal.html,page_titles:page_titles.missing` is two, and a second --export adds
  // more. The part after the colon is not taken apart here.
  c.arg(option("export", "TAB[:FILTER]")
            .repeatable()
            .split_at(',')
            .help_text("Tab exports `tab[:filter],...`, e.g. `internal:internal.html,page_titles:page_titles.missing` "
                       "(see `filters`)"));
  c.arg(option("bulk_export", "NAME")
            .repeatable()
            .split_at(',')
            .help_text("Bulk exports by name, e.g. `link_graph,redirect_hops` (see `bulk-export --list`)"));
  c.arg(option("report", "NAME")
            .repeatable()
            .split_at(',')
            .help_text("Reports by name, e.g. `crawl_summary,redirect_map` (see `report --list`)"));
  c.arg(flag("sitemap").help_text("Also generate an XML sitemap"));
  // Has a default, so it is read with choice_as and is never unset. The --format option of the
  // `export` command has none, because there the file extension can decide.
  c.arg(option("export_format", "EXPORT_FORMAT")
            .one_of(values_of<ExportFormatArg>())
            .default_to("csv")
            .help_text("File format of the exports (default csv)"));
  // The placeholders are still in the path when it is read; nothing in the definition or in
  // read_export_opts replaces them.
  c.arg(option("out", "DIR")
            .path()
            .default_to("brinvalk-output")
            .help_text("Directory the exports are written to (may contain {date}, {time}, {crawl})"));
  // Replaced by the description of every command that takes the group in.
  c.set_about("Which exports to run after a crawl / schedule");
}

// Takes the caller's reader instead of the matches and does not call finish. A failure among these
// options is thus kept with those of the surrounding command, and the caller's own finish reports
// it.
ExportOpts read_export_opts(Reader& r) {
  ExportOpts o;
  o.export_ = r.texts("export");
  o.bulk_export = r.texts("bulk_export");
  o.report = r.texts("report");
  o.sitemap = r.flag("sitemap");
  o.export_format = r.choice_as<ExportFormatArg>("export_format");
  o.out = r.path("out");
  return o;
}

// Apart from the shared export group, the options have no defaults. A value that was not typed
// stays unset in CrawlArgs, which keeps it distinct from one given on purpose; that matters
// because flags override a configuration loaded with --config.
Command crawl_command() {
  Command c("crawl");
  // Not mandatory, since the URLs can also come from --list and an interrupted crawl can be
  // resumed without naming one.
  c.arg(positional("urls", "URLS").repeatable().help_text("Start URL(s); in list mode the URLs to crawl"));
  c.arg(option("list", "FILE")
            .path()
            .help_text("File with URLs (.txt, .csv, .xlsx or a sitemap .xml); implies --mode list"));
  // Left without a default although the help names `site`: an unset mode is how a run with --list
  // alone differs from one with an explicit --mode.
  c.arg(option("mode", "MODE")
            .one_of(values_of<CrawlModeArg>())
            .help_text("Crawl mode: `site` follows links from the start URL (default), `list` crawls only the "
                       "given URLs"));
  c.arg(option("max_urls", "N").u64().help_text("Stop after this many URLs"));
  c.arg(option("max_depth", "N").u32().help_text("Maximum click depth"));
  c.arg(option("threads", "N").u64().help_text("Concurrent requests"));
  c.arg(option("render", "RENDER").one_of(values_of<RenderModeArg>()));
  c.arg(flag("no_performance")
            .help_text("With --render js: do not measure LCP, CLS, TBT and page weight (measured by default)"));
  c.arg(option("performance_profile", "PROFILE")
            .one_of(values_of<PerformanceProfileArg>())
            .help_text("With --render js: measure under mobile conditions (CPU 4x slower, Slow 4G)"));
  c.arg(flag("accessibility").help_text("With --render js: run the axe-core accessibility audit on every page"));
  c.arg(option("robots", "ROBOTS").one_of(values_of<RobotsModeArg>()));
  c.arg(option("include", "RE").repeatable().help_text("Only crawl URLs matching this regex (repeatable)"));
  c.arg(option("exclude", "RE").repeatable().help_text("Skip URLs matching this regex (repeatable)"));
  c.arg(option("user_agent", "S"));
  // The conflict is declared on this side only and refers to the other option by its id,
  // "profile", which is added just below.
  c.arg(option("config", "FILE.json")
            .path()
            .conflicts("profile")
            .help_text("Crawl configuration (CrawlConfig JSON); flags override it"));
  c.arg(option("profile", "NAME").help_text("Saved profile name (see `profiles list`)"));
  c.arg(option("save", "PATH.brinvalk").path().help_text("Also copy the finished crawl file to this path"));
  c.arg(option("name", "NAME").help_text("Name used in the crawl file name instead of the host"));
  c.arg(option("import_data", "FILE")
            .path()
            .help_text("Import this CSV, TSV or XLSX file (one row per URL) after the crawl and its analysis"));
  // This option and the two column options describe the file of --import-data, so each one needs
  // it; without it they are a usage error, not silently ignored.
  c.arg(option("import_name", "NAME")
            .needs("import_data")
            .help_text("Source name of --import-data; importing the same name again replaces it (default: the file "
                       "name without extension)"));
  // Counted from 0, so the second column of the file is 1.
  c.arg(option("import_url_column", "N")
            .u64()
            .needs("import_data")
            .help_text("0-based index of the URL column of --import-data (default: recognised from the file)"));
  c.arg(
      option("import_priority_column", "N")
          .u64()
          .needs("import_data")
          .help_text("0-based index of the numeric column of --import-data that becomes the crawl's priority column"));
  // Has to come before the set_about below: the group sets a description of its own, which would
  // otherwise replace that of `crawl`.
  add_export_opts(c);
  c.arg(flag("no_analysis")
            .help_text("Do not re-run the post-crawl analysis when the crawl ended without it (e.g. after Ctrl-C)"));
  c.arg(flag("resume").help_text(
      "Continue an interrupted crawl instead of starting a new one (the most recent resumable crawl, matching the URL "
      "if given)"));
  // An option here, while other commands take the crawl as a positional, because the positionals
  // of `crawl` are the start URLs.
  c.arg(option("crawl", "ID|PATH")
            .needs("resume")
            .help_text("With --resume: the crawl (id or .brinvalk path) to continue"));
  // The limit itself still passes: with 5, five errors are accepted and the sixth leads to exit
  // code 3. With 0, a single error is enough.
  c.arg(option("fail_on_errors", "N")
            .u64()
            .help_text("Exit with code 3 when the crawl found more than N errors (not notices / improvements)"));
  c.set_about("Crawl a site (or a URL list) headless, analyse it and export the results");
  return c;
}

// Mirrors crawl_command id by id. The opt_ calls belong to options without a default and leave the
// field unset when the option was not given.
ReadResult<CrawlArgs> read_crawl_args(Matches& m) {
  Reader r(m);
  CrawlArgs a;
  a.urls = r.texts("urls");
  a.list = r.opt_path("list");
  a.mode = r.opt_choice_as<CrawlModeArg>("mode");
  a.max_urls = r.opt_number("max_urls");
  // The number is read in a wider type and narrowed here. The u32() in the definition is what
  // keeps the cast from changing the value: by the cast alone, 4294967296 would become 0.
  if (auto n = r.opt_number("max_depth")) a.max_depth = std::uint32_t(*n);
  if (auto n = r.opt_number("threads")) a.threads = std::size_t(*n);
  a.render = r.opt_choice_as<RenderModeArg>("render");
  a.no_performance = r.flag("no_performance");
  a.performance_profile = r.opt_choice_as<PerformanceProfileArg>("performance_profile");
  a.accessibility = r.flag("accessibility");
  a.robots = r.opt_choice_as<RobotsModeArg>("robots");
  a.include = r.texts("include");
  a.exclude = r.texts("exclude");
  a.user_agent = r.opt_text("user_agent");
  a.config = r.opt_path("config");
  a.profile = r.opt_text("profile");
  a.save = r.opt_path("save");
  a.name = r.opt_text("name");
  a.import_data = r.opt_path("import_data");
  a.import_name = r.opt_text("import_name");
  // The condition tests whether the option was given, not its value, so index 0, the first column,
  // is stored like any other.
  if (auto n = r.opt_number("import_url_column")) a.import_url_column = std::size_t(*n);
  if (auto n = r.opt_number("import_priority_column")) a.import_priority_column = std::size_t(*n);
  // Uses the same reader, so the finish below also covers the export options.
  a.export_opts = read_export_opts(r);
  a.no_analysis = r.flag("no_analysis");
  a.resume = r.flag("resume");
  a.crawl = r.opt_text("crawl");
  a.fail_on_errors = r.opt_number("fail_on_errors");
  return r.finish(std::move(a));
}

}  // namespace brinvalk::cli
