// Command lines the grammar accepts, and the records they are read into.
#include <gtest/gtest.h>

#include "cli_test_util.hpp"

namespace brinvalk::cli::test {
namespace {

using Strings = std::vector<std::string>;

// A global option must land in the same Cli field wherever it stands: before the command, after
// it, or between a group and its subcommand.
TEST(ReadCli, GlobalOptionsAtAnyDepth) {
  Cli a = parse_ok({"--data-dir", "/tmp/x", "--json", "crawls", "list"});
  Cli b = parse_ok({"crawls", "list", "--json", "--data-dir", "/tmp/x"});
  // Both spellings are held to the same expectations, so a difference between the two positions
  // shows up as a failure.
  for (const Cli* c : {&a, &b}) {
    EXPECT_EQ(c->data_dir, Path("/tmp/x"));
    EXPECT_TRUE(c->json);
    EXPECT_EQ(c->verbose, 0);
    EXPECT_FALSE(c->quiet);
    EXPECT_TRUE(std::holds_alternative<CrawlsListArgs>(std::get<CrawlsCommand>(c->command)));
  }
  // Verbosity is a count of `v` letters. Clusters, repeats and different depths add up, so `-v
  // crawls -v list -v` gives 3.
  EXPECT_EQ(parse_ok({"-vvvv", "issues", "CRAWL"}).verbose, 4);
  EXPECT_EQ(parse_ok({"-vv", "crawls", "list"}).verbose, 2);
  EXPECT_EQ(parse_ok({"crawls", "list", "-v", "-v"}).verbose, 2);
  EXPECT_EQ(parse_ok({"-v", "crawls", "-v", "list", "-v"}).verbose, 3);
  // Quiet and verbose may be given together; both are recorded, and neither resets the other at
  // this stage.
  Cli quiet = parse_ok({"issues", "CRAWL", "-q", "-vvv"});
  EXPECT_TRUE(quiet.quiet);
  EXPECT_EQ(quiet.verbose, 3);
  // The count stops at 255. An 8-bit counter that wrapped would turn 300 into 44.
  Strings many(300, "-v");
  many.push_back("doctor");
  EXPECT_EQ(parse_ok(many).verbose, 255);
  // A global option given at two depths is still given twice.
  EXPECT_EQ(parse_exit({"--json", "doctor", "--json"}).code, 2);
  // Paths are kept as the operating system gave them, UTF-8 or not.
  EXPECT_EQ(parse_ok({"--data-dir", "/tmp/\xff", "doctor"}).data_dir->native(), "/tmp/\xff");
}

// The position of a command in the CliCommand variant is compared with its position in this list,
// so reordering the variant's alternatives fails here even when parsing still works.
TEST(ReadCli, CommandIndexFollowsTheHelpOrder) {
  // This list and `lines` run in parallel: entry i of both belongs to alternative i of the
  // variant. A new command needs an entry in both, at the same place.
  const Strings names = {"crawl",    "export",   "import-data", "cards",        "logs",        "bulk-export", "report",
                         "sitemap",  "issues",   "urls",        "compare",      "ngrams",      "grade",       "crawls",
                         "profiles", "accepted", "filters",     "plugins",      "chromium",    "serp",        "mirror",
                         "serve",    "mcp",      "schedule",    "run-schedule", "completions", "doctor"};
  // Each line carries just enough arguments to parse, because parse_ok expects success. Groups
  // need a subcommand here, while commands such as `mirror` or `filters` are accepted bare.
  const std::vector<Strings> lines = {{"crawl"},
                                      {"export", "c", "--out", "o"},
                                      {"import-data", "c", "f"},
                                      {"cards", "build", "c"},
                                      {"logs", "summary", "c"},
                                      {"bulk-export", "--list"},
                                      {"report", "--list"},
                                      {"sitemap", "c"},
                                      {"issues", "c"},
                                      {"urls", "c"},
                                      {"compare", "a", "b"},
                                      {"ngrams", "c"},
                                      {"grade", "c", "u"},
                                      {"crawls", "list"},
                                      {"profiles", "list"},
                                      {"accepted", "list", "c"},
                                      {"filters"},
                                      {"plugins", "list"},
                                      {"chromium", "status"},
                                      {"serp", "t", "d"},
                                      {"mirror"},
                                      {"serve"},
                                      {"mcp"},
                                      {"schedule", "list"},
                                      {"run-schedule", "42"},
                                      {"completions", "zsh"},
                                      {"doctor"}};
  // An assertion rather than an expectation: if a command is added to the variant without a line
  // here, the test stops before the loop.
  ASSERT_EQ(lines.size(), std::variant_size_v<CliCommand>);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The indexes alone would say little in a failure message, so the trace adds the command's
    // name.
    SCOPED_TRACE(names[i]);
    Cli cli = parse_ok(lines[i]);
    EXPECT_EQ(cli.command.index(), i);
    EXPECT_EQ(command_name(cli.command), names[i]);
  }
}

TEST(ReadCli, CrawlDefaultsAndValues) {
  // `crawl` with no URL is valid for the grammar, and this record shows what each option looks
  // like when it was not given.
  auto none = command_as<CrawlArgs>({"crawl"});
  EXPECT_TRUE(none.urls.empty());
  // Optional members are tested for presence here, not for their value, so "not given" stays
  // distinct from a given zero.
  EXPECT_FALSE(none.list || none.mode || none.max_urls || none.max_depth || none.threads || none.render ||
               none.robots || none.config || none.profile || none.crawl || none.fail_on_errors);
  EXPECT_FALSE(none.no_performance || none.accessibility || none.no_analysis || none.resume);
  EXPECT_TRUE(none.export_opts.export_.empty() && none.export_opts.bulk_export.empty() &&
              none.export_opts.report.empty());
  EXPECT_FALSE(none.export_opts.sitemap);
  EXPECT_EQ(none.export_opts.export_format, ExportFormatArg::Csv);
  // The output folder has a default instead of an empty optional; bulk-export, sitemap and
  // schedule add below expect the same one.
  EXPECT_EQ(none.export_opts.out, Path("brinvalk-output"));

  // One long line mixes what could disturb each other: URLs on both sides of options, repeated
  // options, a signed number, and numbers at the edge of their range.
  auto a = command_as<CrawlArgs>({"crawl",
                                  "URL1",
                                  "--max-urls",
                                  "10",
                                  "--export",
                                  "internal",
                                  "URL2",
                                  "--threads",
                                  "+8",
                                  "--render",
                                  "js",
                                  "--robots",
                                  "ignore-report",
                                  "--mode",
                                  "list",
                                  "--performance-profile",
                                  "mobile",
                                  "--include",
                                  "a",
                                  "--include",
                                  "b",
                                  "--max-depth",
                                  "4294967295",
                                  "--fail-on-errors",
                                  "0",
                                  "--resume",
                                  "--crawl",
                                  "12",
                                  "--import-data",
                                  "d.csv",
                                  "--import-url-column",
                                  "0",
                                  "--out",
                                  "reports/{date}-{time}",
                                  "--export-format",
                                  "xlsx"});
  // `--export` takes a single value, so after `--export internal` the word URL2 is a positional
  // again and joins URL1.
  EXPECT_EQ(a.urls, (Strings{"URL1", "URL2"}));
  EXPECT_EQ(a.max_urls, 10u);
  // A leading plus sign is accepted in numbers: `+8` reads as 8.
  EXPECT_EQ(a.threads, 8u);
  EXPECT_EQ(a.render, RenderModeArg::Js);
  EXPECT_EQ(a.robots, RobotsModeArg::IgnoreReport);
  EXPECT_EQ(a.mode, CrawlModeArg::List);
  EXPECT_EQ(a.performance_profile, PerformanceProfileArg::Mobile);
  EXPECT_EQ(a.include, (Strings{"a", "b"}));
  // 4294967295 is the largest 32-bit unsigned value and must come through whole.
  EXPECT_EQ(a.max_depth, 4294967295u);
  // An empty optional doesn't compare equal to 0u, so this also proves that the given zero was
  // kept and not taken for "absent".
  EXPECT_EQ(a.fail_on_errors, 0u);
  EXPECT_TRUE(a.resume);
  EXPECT_EQ(a.crawl, "12");
  EXPECT_EQ(a.import_url_column, 0u);
  EXPECT_EQ(a.export_opts.export_, Strings{"internal"});
  // The placeholders are still in the path: parsing stores the text and expands nothing.
  EXPECT_EQ(a.export_opts.out, Path("reports/{date}-{time}"));
  EXPECT_EQ(a.export_opts.export_format, ExportFormatArg::Xlsx);

  // Zero threads passes the grammar unchanged; whatever turns it into a usable number has to come
  // after parsing.
  EXPECT_EQ(command_as<CrawlArgs>({"crawl", "--threads", "0"}).threads, 0u);
  // The largest 64-bit unsigned value, so this option has a wider range than `--max-depth`.
  EXPECT_EQ(command_as<CrawlArgs>({"crawl", "--max-urls", "18446744073709551615"}).max_urls, 18446744073709551615u);
  EXPECT_EQ(command_as<CrawlArgs>({"crawl", "--max-depth=0"}).max_depth, 0u);
  // Accepted here; the handler decides what these combinations mean.
  EXPECT_EQ(command_as<CrawlArgs>({"crawl", "--list", "u.txt", "--mode", "site", "u"}).urls, Strings{"u"});
}

// Values are split at commas and appended in the order typed, over repeated options: `a,b` then
// `c` gives a, b, c, and `c` then `a,b` gives c, a, b. Nothing is sorted.
TEST(ReadCli, ExportListsKeepCommandLineOrder) {
  auto split = command_as<CrawlArgs>({"crawl", "--export", "a,b", "--export", "c"}).export_opts;
  EXPECT_EQ(split.export_, (Strings{"a", "b", "c"}));
  auto reversed = command_as<CrawlArgs>({"crawl", "--export", "c", "--export", "a,b"}).export_opts;
  EXPECT_EQ(reversed.export_, (Strings{"c", "a", "b"}));
  auto bulk = command_as<CrawlArgs>({"crawl", "--bulk-export", "link_graph,redirect_hops", "--bulk-export=link_graph",
                                     "--sitemap", "--report", "crawl_summary"})
                  .export_opts;
  // link_graph is named twice and kept twice; duplicates are not merged while parsing. The second
  // one also covers the `--option=value` spelling.
  EXPECT_EQ(bulk.bulk_export, (Strings{"link_graph", "redirect_hops", "link_graph"}));
  EXPECT_EQ(bulk.report, Strings{"crawl_summary"});
  EXPECT_TRUE(bulk.sitemap);
}

TEST(ReadCli, FlatRecordsOfTheSelection) {
  auto exp = command_as<ExportArgs>({"export", "c", "--out", "x.csv"});
  EXPECT_EQ(exp.crawl, "c");
  // `export` leaves the format empty when it isn't given, unlike `bulk-export`, whose record
  // already says Csv. Code that reads the two must treat them differently.
  EXPECT_FALSE(exp.tab || exp.filter || exp.format);
  EXPECT_EQ(command_as<ExportArgs>({"export", "c", "--out", "x", "--format", "ndjson"}).format,
            ExportFormatArg::Ndjson);

  auto imp = command_as<ImportDataArgs>({"import-data", "c", "f.xlsx", "--url-column", "+3"});
  EXPECT_EQ(imp.file, Path("f.xlsx"));
  EXPECT_EQ(imp.url_column, 3u);
  EXPECT_FALSE(imp.name || imp.priority_column);

  auto bulk_list = command_as<BulkExportArgs>({"bulk-export", "--list"});
  // With `--list` the crawl may be left out, so its field is optional and has to be checked before
  // use.
  EXPECT_FALSE(bulk_list.crawl);
  EXPECT_TRUE(bulk_list.names.empty());
  EXPECT_EQ(bulk_list.format, ExportFormatArg::Csv);
  EXPECT_EQ(bulk_list.out, Path("brinvalk-output"));
  auto bulk = command_as<BulkExportArgs>(
      {"bulk-export", "c", "link_graph,redirect_hops", "inlinks_of:https://a.example/x,y", "--list"});
  EXPECT_EQ(bulk.crawl, "c");
  EXPECT_TRUE(bulk.list);
  EXPECT_EQ(bulk.names, (Strings{"link_graph", "redirect_hops", "inlinks_of:https://a.example/x", "y"}));
  EXPECT_EQ(command_as<ReportArgs>({"report", "c", "a,b", "c"}).names, (Strings{"a", "b", "c"}));

  auto site = command_as<SitemapArgs>({"sitemap", "c", "--include", "x", "--include", "y"});
  EXPECT_EQ(site.out, Path("brinvalk-output"));
  // Each of these sitemap switches is off unless given, so a plain `sitemap c` asks for none of
  // the extra page groups.
  EXPECT_FALSE(site.images || site.include_noindex || site.include_non_200 || site.include_canonicalised ||
               site.include_paginated || site.include_pdfs || site.include_images || site.hreflang || site.gzip);
  EXPECT_FALSE(site.base_url);
  EXPECT_EQ(site.include, (Strings{"x", "y"}));
  EXPECT_TRUE(site.exclude.empty());

  auto issues = command_as<IssuesArgs>({"issues", "c"});
  EXPECT_FALSE(issues.kind || issues.id);
  EXPECT_EQ(issues.limit, 100u);
  // The kind is held as text, not as an enum.
  EXPECT_EQ(command_as<IssuesArgs>({"issues", "c", "--kind", "improvement"}).kind, "improvement");

  auto urls = command_as<UrlsArgs>({"urls", "c"});
  EXPECT_FALSE(urls.tab || urls.filter || urls.search || urls.sort || urls.desc);
  EXPECT_EQ(urls.limit, 50u);
  EXPECT_EQ(urls.offset, 0u);
  // Zero is stored as typed. The rise to 1 seen in the UrlsPagesTheTable test happens after
  // parsing.
  EXPECT_EQ(command_as<UrlsArgs>({"urls", "c", "--desc", "--limit", "0"}).limit, 0u);

  EXPECT_FALSE(command_as<CompareArgs>({"compare", "a", "b"}).out);

  auto ngrams = command_as<NgramsArgs>({"ngrams", "c"});
  EXPECT_EQ(ngrams.source, NgramSourceArg::Text);
  EXPECT_EQ(ngrams.min_n, 1u);
  EXPECT_EQ(ngrams.max_n, 3u);
  EXPECT_EQ(ngrams.min_count, 2u);
  EXPECT_EQ(ngrams.limit, 50u);
  EXPECT_FALSE(ngrams.keep_stopwords);
  // A minimum of 4 above a maximum of 2 is accepted: the grammar checks each number on its own and
  // not the pair, so code that uses the range can receive it reversed.
  auto odd = command_as<NgramsArgs>({"ngrams", "c", "--min-n", "4", "--max-n", "2", "--source", "anchors"});
  EXPECT_EQ(odd.min_n, 4u);
  EXPECT_EQ(odd.max_n, 2u);
  EXPECT_EQ(odd.source, NgramSourceArg::Anchors);

  auto grade = command_as<GradeArgs>({"grade", "c", "https://a.example/"});
  EXPECT_EQ(grade.url, "https://a.example/");
  EXPECT_FALSE(grade.keyword);

  // Ids stay strings even when they look like numbers.
  EXPECT_EQ(command_as<RunSchedule>({"run-schedule", "42"}).id, "42");
  EXPECT_EQ(command_as<Completions>({"completions", "powershell"}).shell, ShellArg::Powershell);

  auto filters = command_as<FiltersArgs>({"filters"});
  EXPECT_FALSE(filters.tab || filters.issues_only);
  auto tab = command_as<FiltersArgs>({"filters", "--tab", "page_titles", "--issues-only"});
  EXPECT_EQ(tab.tab, "page_titles");
  EXPECT_TRUE(tab.issues_only);

  auto serp = command_as<SerpArgs>({"serp", "Buy shoes", "Cheap shoes online"});
  EXPECT_EQ(serp.title, "Buy shoes");
  // Without `--url` the record holds a fixed default address, so readers of this field need no
  // check for absence.
  EXPECT_EQ(serp.url, kSerpDefaultUrl);
  // Empty strings count as given: both required positionals are satisfied by "".
  EXPECT_EQ(command_as<SerpArgs>({"serp", "", "", "--url", "https://b.example/p"}).url, "https://b.example/p");
}

TEST(ReadCli, Serve) {
  auto none = command_as<ServeArgs>({"serve"});
  // The port is optional, which lets later code tell "no port given" from port 0.
  EXPECT_FALSE(none.mcp || none.port || none.no_scheduler || none.background);
  auto port = command_as<ServeArgs>({"serve", "--port", "9000"});
  EXPECT_FALSE(port.mcp);
  EXPECT_EQ(port.port, 9000);
  // 0 and 65535 are the two ends of the 16-bit port range, and both are accepted as given.
  EXPECT_EQ(command_as<ServeArgs>({"serve", "--port", "0"}).port, 0);
  EXPECT_EQ(command_as<ServeArgs>({"serve", "--port", "65535"}).port, 65535);
  auto both = command_as<ServeArgs>({"serve", "--mcp", "--no-scheduler"});
  EXPECT_TRUE(both.mcp && both.no_scheduler);
  auto bg = command_as<ServeArgs>({"serve", "--background", "--mcp"});
  EXPECT_TRUE(bg.background && bg.mcp);
}

// A group is a variant inside the command variant. command_as yields the group, and std::get takes
// the subcommand out of it; if another subcommand had been read, std::get would throw
// std::bad_variant_access and fail the test.
TEST(ReadCli, Groups) {
  auto cards_list = std::get<CardsListArgs>(command_as<CardsCommand>({"cards", "list", "c"}));
  // Filter and sort are plain strings with defaults, so they are never absent in this record.
  EXPECT_EQ(cards_list.filter, "all");
  EXPECT_EQ(cards_list.sort, "url");
  EXPECT_FALSE(cards_list.desc);
  EXPECT_EQ(cards_list.offset, 0u);
  EXPECT_EQ(cards_list.limit, 100u);
  EXPECT_EQ(std::get<CardsListArgs>(command_as<CardsCommand>({"cards", "list", "c", "--limit", "+20"})).limit, 20u);

  auto cards_export = std::get<CardsExportArgs>(
      command_as<CardsCommand>({"cards", "export", "c", "--target-countries", "IT,DE", "--formats", "md,llms"}));
  // Unlike the `--export` lists, formats and countries stay one string with their commas;
  // splitting is left to whoever reads the record.
  EXPECT_EQ(cards_export.formats, "md,llms");
  EXPECT_EQ(cards_export.target_countries, "IT,DE");
  EXPECT_EQ(cards_export.seller_name, "");
  EXPECT_EQ(cards_export.store_country, "");
  EXPECT_FALSE(cards_export.include_unverified_price);
  EXPECT_EQ(cards_export.llms_limit, 50u);
  EXPECT_FALSE(cards_export.out);
  // When `--formats` is left out the field holds the full list in the same comma form, so one
  // reader can handle both cases.
  EXPECT_EQ(std::get<CardsExportArgs>(command_as<CardsCommand>({"cards", "export", "c"})).formats,
            "md,llms,openai-feed,merchant-feed,jsonld");

  auto decide = std::get<CardsDecideArgs>(command_as<CardsCommand>({"cards", "decide", "c", "u", "price", "reject"}));
  EXPECT_EQ(decide.key, "price");
  // The last word is turned into an enum value, whereas the key before it stays free text.
  EXPECT_EQ(decide.action, CardDecision::Reject);
  // `cards scenarios` and `cards runs` go one level deeper, so three variants are unpacked:
  // command, group, then nested group.
  auto scenarios =
      std::get<CardScenariosCommand>(command_as<CardsCommand>({"cards", "scenarios", "import", "c", "s.csv"}));
  EXPECT_EQ(std::get<ScenariosImportArgs>(scenarios).file, Path("s.csv"));
  auto runs = std::get<CardRunsCommand>(command_as<CardsCommand>({"cards", "runs", "show", "c", "7"}));
  EXPECT_EQ(std::get<RunsShowArgs>(runs).id, "7");

  auto logs = std::get<LogsImportArgs>(command_as<LogsCommand>({"logs", "import", "c", "a.log", "dir", "b.gz"}));
  // The first word after `import` is the crawl and the remaining words are paths, in order; files,
  // folders and compressed files are not told apart here.
  EXPECT_EQ(logs.paths, (std::vector<Path>{"a.log", "dir", "b.gz"}));
  EXPECT_FALSE(logs.host);
  EXPECT_EQ(logs.format, LogFormatArg::Auto);
  EXPECT_EQ(std::get<LogsImportArgs>(command_as<LogsCommand>({"logs", "import", "c", "a", "--format", "w3c"})).format,
            LogFormatArg::W3c);

  // No limit and a limit of 0 are different records: an empty optional in the first case, a zero
  // in the second.
  EXPECT_FALSE(std::get<CrawlsListArgs>(command_as<CrawlsCommand>({"crawls", "list"})).limit);
  EXPECT_EQ(std::get<CrawlsListArgs>(command_as<CrawlsCommand>({"crawls", "list", "--limit", "0"})).limit, 0u);
  auto del = std::get<CrawlsDeleteArgs>(command_as<CrawlsCommand>({"crawls", "delete", "A", "B", "C", "-y"}));
  EXPECT_EQ(del.crawls, (Strings{"A", "B", "C"}));
  EXPECT_TRUE(del.yes);
  // The confirmation flag is off by default, so a plain delete leaves the record without consent.
  EXPECT_FALSE(std::get<CrawlsDeleteArgs>(command_as<CrawlsCommand>({"crawls", "delete", "A"})).yes);
  auto ren = std::get<CrawlsRenameArgs>(command_as<CrawlsCommand>({"crawls", "rename", "A", "B"}));
  EXPECT_EQ(ren.new_name, "B");

  auto save = std::get<ProfilesSaveArgs>(command_as<ProfilesCommand>({"profiles", "save", "n"}));
  // Neither source is required by the grammar: `profiles save n` parses with both fields empty,
  // and the handler has to cope with that.
  EXPECT_FALSE(save.config || save.from_crawl);
  EXPECT_EQ(std::get<ProfilesSaveArgs>(command_as<ProfilesCommand>({"profiles", "save", "n", "--from-crawl", "3"}))
                .from_crawl,
            "3");

  auto add = std::get<AcceptedAddArgs>(command_as<AcceptedCommand>({"accepted", "add", "c", "page_titles.missing"}));
  EXPECT_EQ(add.rule, "page_titles.missing");
  EXPECT_FALSE(add.url);
  EXPECT_EQ(add.note, "");
  auto noted = std::get<AcceptedAddArgs>(
      command_as<AcceptedCommand>({"accepted", "add", "c", "r", "--note", "on purpose", "--url", "HTTPS://A/"}));
  EXPECT_EQ(noted.note, "on purpose");
  // The URL keeps its capitals; no normalising takes place during parsing.
  EXPECT_EQ(noted.url, "HTTPS://A/");
  EXPECT_EQ(
      std::get<AcceptedRemoveArgs>(command_as<AcceptedCommand>({"accepted", "remove", "c", "r", "--url", "u"})).url,
      "u");

  EXPECT_EQ(std::get<PluginsEnableArgs>(command_as<PluginsCommand>({"plugins", "enable", "p1"})).id, "p1");
  EXPECT_TRUE(std::holds_alternative<ChromiumInstallArgs>(command_as<ChromiumCommand>({"chromium", "install"})));
}

// The timing text is stored unparsed. `daily 03:00` and `every 6h` are accepted, and so is a bare
// `x` further down, which shows that the grammar does not judge it.
TEST(ReadCli, Schedule) {
  auto add = std::get<ScheduleAddArgs>(
      command_as<ScheduleCommand>({"schedule", "add", "nightly", "--when", "daily 03:00", "--profile", "shop"}));
  EXPECT_EQ(add.name, "nightly");
  EXPECT_EQ(add.when, "daily 03:00");
  EXPECT_EQ(add.profile, "shop");
  EXPECT_FALSE(add.config || add.mirror || add.webhook || add.disabled);
  EXPECT_TRUE(add.import.empty());
  EXPECT_EQ(add.export_opts.out, Path("brinvalk-output"));
  auto imports = std::get<ScheduleAddArgs>(command_as<ScheduleCommand>(
      {"schedule", "add", "n", "--when", "every 6h", "--import", "a.csv", "--import", "b.xlsx", "--sitemap"}));
  // `--import` is repeated once per file, and the files keep their order.
  EXPECT_EQ(imports.import, (std::vector<Path>{"a.csv", "b.xlsx"}));
  EXPECT_TRUE(imports.export_opts.sitemap);
  EXPECT_TRUE(std::holds_alternative<ScheduleAddArgs>(
      command_as<ScheduleCommand>({"schedule", "add", "n", "--when", "x", "--mirror", "wget -r https://a.example/"})));
  // A value that begins with a dash must be taken as the value of `--mirror`, not as an option of
  // `schedule add`. Without that, a wget line missing its leading `wget` would be rejected.
  EXPECT_EQ(std::get<ScheduleAddArgs>(
                command_as<ScheduleCommand>({"schedule", "add", "n", "--when", "x", "--mirror", "-r https://a.example/"}))
                .mirror,
            "-r https://a.example/");

  auto run = std::get<ScheduleRunArgs>(command_as<ScheduleCommand>({"schedule", "run", "7", "--fail-on-regression"}));
  EXPECT_EQ(run.id, "7");
  EXPECT_TRUE(run.fail_on_regression);
  auto task = std::get<OsTaskArgs>(command_as<ScheduleCommand>({"schedule", "os-task", "7", "-y", "--install"}));
  // Flags may follow the id in any order, and the platform stays empty unless named, so "not
  // given" can be told from a choice.
  EXPECT_TRUE(task.install && task.yes);
  EXPECT_FALSE(task.platform);
  EXPECT_EQ(
      std::get<OsTaskArgs>(command_as<ScheduleCommand>({"schedule", "os-task", "7", "--platform", "linux"})).platform,
      PlatformArg::Linux);
}

TEST(ReadCli, MirrorOptionsAndWgetShortForms) {
  // The line mixes wget's two-letter forms with ordinary short options. `-np`, `-nd`, `-nH` and
  // `-nc` would otherwise look like clusters of single letters, so they depend on the rewrite
  // tested below. `-rl2` is a real cluster: `-r`, then `-l` with 2 attached.
  auto m = command_as<MirrorArgs>({"mirror",
                                   "https://a.example/",
                                   "-np",
                                   "-nd",
                                   "-nH",
                                   "-nc",
                                   "-rl2",
                                   "-D",
                                   "a",
                                   "-D",
                                   "b",
                                   "--header",
                                   "X-A: \"q\" 'r'",
                                   "-P",
                                   "site",
                                   "--concurrency",
                                   "+0",
                                   "--",
                                   "-np",
                                   "--accept-regex",
                                   "\\.html$"});
  EXPECT_EQ(m.urls, Strings{"https://a.example/"});
  EXPECT_TRUE(m.no_parent && m.no_directories && m.no_host_directories && m.no_clobber && m.recursive);
  EXPECT_EQ(m.level, 2u);
  EXPECT_EQ(m.domains, (Strings{"a", "b"}));
  // Quotes of both sorts come through untouched, since the value is not split or unquoted a second
  // time.
  EXPECT_EQ(m.header, Strings{"X-A: \"q\" 'r'"});
  EXPECT_EQ(m.directory_prefix, Path("site"));
  EXPECT_EQ(m.concurrency, 0u);
  // Words after `--` are collected as they stand: the second `-np` stays a raw word instead of
  // becoming `--no-parent`, and `--accept-regex` isn't read as an option.
  EXPECT_EQ(m.raw, (Strings{"-np", "--accept-regex", "\\.html$"}));

  auto none = command_as<MirrorArgs>({"mirror"});
  EXPECT_TRUE(none.urls.empty() && none.raw.empty());
  EXPECT_FALSE(none.wget || none.level || none.mirror || none.no_parent);
  // A level of 0 is a given value, distinct from the empty level checked just above.
  EXPECT_EQ(command_as<MirrorArgs>({"mirror", "-l", "0"}).level, 0u);
  EXPECT_EQ(command_as<MirrorArgs>({"mirror", "-l=4294967295"}).level, 4294967295u);
  EXPECT_EQ(command_as<MirrorArgs>({"mirror", "--wget", "wget -r https://a.example/", "https://b.example/"}).wget,
            "wget -r https://a.example/");
  // Without its leading `wget` the command line starts with an option word.
  EXPECT_EQ(command_as<MirrorArgs>({"mirror", "--wget", "-r -l 2 https://a.example/"}).wget, "-r -l 2 https://a.example/");
  // A single option word is enough as the value, even though `-m` could be read as an option of
  // `mirror` itself.
  EXPECT_EQ(command_as<MirrorArgs>({"mirror", "--wget", "-m"}).wget, "-m");
}

TEST(ReadCli, RewriteOfWgetShortForms) {
  // The rewrite applies only between the word `mirror` and `--`. The `-np` before `mirror` and the
  // one after `--` stay, the four known forms are spelled out, and the unknown `-nx` is passed on
  // for the parser to deal with.
  const Strings before = {"brinvalk-cli", "-v", "-np", "mirror", "-np", "-nd", "-nH", "-nc", "-nx", "--", "-np"};
  const Strings after = {"brinvalk-cli",          "-v",           "-np", "mirror", "--no-parent", "--no-directories",
                         "--no-host-directories", "--no-clobber", "-nx", "--",     "-np"};
  EXPECT_EQ(rewrite_wget_short_flags(before), after);
  // Without the word `mirror` nothing is replaced, so `-np` given to another command reaches the
  // parser as typed.
  const Strings untouched = {"brinvalk-cli", "crawl", "-np"};
  EXPECT_EQ(rewrite_wget_short_flags(untouched), untouched);
  // The search for `mirror` doesn't rely on a program name in first place: here it is the first
  // word and the rewrite still works.
  EXPECT_EQ(rewrite_wget_short_flags({"mirror", "-nc", "https://a.example/"}),
            (Strings{"mirror", "--no-clobber", "https://a.example/"}));
  EXPECT_TRUE(rewrite_wget_short_flags({}).empty());
}

// The command line enums and the core ones are separate types, and some names differ: Js becomes
// JavaScript, Text becomes TextOnly, IgnoreReport becomes IgnoreButReport. Each value is listed by
// hand so that a swapped pair is caught.
TEST(ReadCli, ValueSetsConvertToTheConfigurationEnums) {
  EXPECT_EQ(to_core(CrawlModeArg::Site), core::CrawlMode::Site);
  EXPECT_EQ(to_core(CrawlModeArg::List), core::CrawlMode::List);
  EXPECT_EQ(to_core(RenderModeArg::Text), core::RenderMode::TextOnly);
  EXPECT_EQ(to_core(RenderModeArg::Js), core::RenderMode::JavaScript);
  EXPECT_EQ(to_core(PerformanceProfileArg::Desktop), core::PerformanceProfile::Desktop);
  EXPECT_EQ(to_core(PerformanceProfileArg::Mobile), core::PerformanceProfile::Mobile);
  EXPECT_EQ(to_core(RobotsModeArg::Respect), core::RobotsMode::Respect);
  EXPECT_EQ(to_core(RobotsModeArg::Ignore), core::RobotsMode::Ignore);
  EXPECT_EQ(to_core(RobotsModeArg::IgnoreReport), core::RobotsMode::IgnoreButReport);
  // keyword gives back the spelling typed on the command line, hyphen included, not the
  // enumerator's name.
  EXPECT_EQ(keyword(RobotsModeArg::IgnoreReport), "ignore-report");
}

}  // namespace
}  // namespace brinvalk::cli::test
