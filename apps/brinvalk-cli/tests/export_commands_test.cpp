// export, bulk-export and report, and the export options they share with crawl.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../../../libs/brinvalk-export/tests/xlsx_oracle.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "commands/exports.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace ex = commands::exports;

// The offered lists are checked first and then handed to the parsers, so the names a user sees and
// the names an error quotes come from one place. Both lists put the names that need a URL after
// the plain ones.
TEST(ExportNames, OfferedListsAndTheirReading) {
  auto bulk = ex::bulk_export_names();
  // Twenty plain names fill places 0 to 19, and the two that take a URL follow at 20 and 21. A
  // name added to the list shifts these places, so size and indexes have to change together.
  ASSERT_EQ(bulk.size(), 22u);
  EXPECT_EQ(bulk.front(), "link_graph");
  EXPECT_EQ(bulk[19], "screenshots");
  EXPECT_EQ(bulk[20], "inlinks_of:<url>");
  EXPECT_EQ(bulk[21], "outlinks_of:<url>");
  // This name is kept out of the offered list, yet the parser accepts it in the cases below: being
  // listed and being understood are separate things.
  EXPECT_EQ(std::count(bulk.begin(), bulk.end(), "all_outlinks"), 0);
  auto reports = ex::report_names();
  ASSERT_EQ(reports.size(), 27u);
  EXPECT_EQ(reports.front(), "crawl_summary");
  EXPECT_EQ(reports.back(), "crawl_path:<url>");

  using K = core::BulkExportKind;
  struct Case {
    std::string value;
    std::optional<core::BulkExport> want;
  };
  const std::vector<Case> cases = {
      {"Link-Graph", core::BulkExport{K::LinkGraph, ""}},
      {"  link-graph \t", core::BulkExport{K::LinkGraph, ""}},
      {"LINK_GRAPH", core::BulkExport{K::LinkGraph, ""}},
      {"all_outlinks", core::BulkExport{K::AllOutlinks, ""}},
      {"Inlinks_Of:https://A.test:8080/P", core::BulkExport{K::InlinksOf, "https://A.test:8080/P"}},
      {"inlinks_of: https://a.test/ ", core::BulkExport{K::InlinksOf, " https://a.test/"}},
      {"inlinks_of:", core::BulkExport{K::InlinksOf, ""}},
      {"inlinks_of", std::nullopt},
      {"link_graph:https://a.test/", std::nullopt},
      {"", std::nullopt},
      {"nope", std::nullopt},
  };
  for (const auto& c : cases) {
    // The second argument is the wording used in the error, the third the list printed after
    // "Available:". Neither changes which names are accepted here.
    auto got = ex::parse_bulk_export_name(c.value, "bulk export", bulk);
    if (c.want) {
      ASSERT_TRUE(got) << c.value << ": " << got.error().full();
      EXPECT_EQ(*got, *c.want) << c.value;
    } else {
      // ASSERT rather than EXPECT, as for the accepted values: an expected result must not be
      // unwrapped on its wrong side.
      ASSERT_FALSE(got) << c.value;
    }
  }
  // The value is quoted after trimming, with its unwanted ":x" kept, so the user sees what was
  // really looked up. The names follow in the order of the list.
  auto err = ex::parse_bulk_export_name(" link_graph:x ", "bulk export", bulk);
  EXPECT_EQ(err.error().message, "unknown bulk export 'link_graph:x'. Available: link_graph, anchor_inventory, "
                                 "outbound_external, broken_links, link_opportunities, nofollowed_links, "
                                 "image_inventory, images_without_alt, redirect_hops, response_headers, "
                                 "response_headers_wide, cookies, findings, imported_data, bot_hits, saved_html, "
                                 "rendered_html, extracted_text, markdown_copy, screenshots, inlinks_of:<url>, "
                                 "outlinks_of:<url>");
  // A list of one invented name shows that the message is built from the argument and not from a
  // built-in table.
  EXPECT_EQ(ex::parse_bulk_export_name("", "bulk export", {"a"}).error().message,
            "unknown bulk export ''. Available: a");
  auto path = ex::parse_report_name("crawl_path:https://a.test/x", "report", reports);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (core::Report{core::ReportKind::CrawlPath, "https://a.test/x"}));
  // A report that needs a URL is refused without its colon, just as "inlinks_of" is above.
  EXPECT_FALSE(ex::parse_report_name("crawl_path", "report", reports));
}

// Seven requests come out of four tab values, one bulk export, one report and the sitemap flag.
// They are grouped by kind of option in that order, and the values of one option keep the order
// they were given in.
TEST(ExportNames, OptionsBecomeRequestsInOrder) {
  ExportOpts opts;
  // Four ways to write a tab export: a tab alone, a filter alone, a tab with nothing after its
  // colon, and a tab with its filter. A lone filter such as "page_titles.missing" finds its tab by
  // itself, and the empty filter means the whole tab, the same as no filter.
  opts.export_ = {"internal", "page_titles.missing", "page_titles:", "response_codes:response_codes.client_error_4xx"};
  opts.bulk_export = {"broken-links"};
  opts.report = {"crawl_summary"};
  opts.sitemap = true;
  opts.export_format = ExportFormatArg::Xlsx;
  opts.out = "exports/{date}";
  auto specs = ex::run_export_opts(opts);
  ASSERT_TRUE(specs) << specs.error().full();
  ASSERT_EQ(specs->size(), 7u);
  using core::TabId;
  EXPECT_EQ((*specs)[0].kind, core::ExportKind(core::TabExport{TabId::Internal, std::nullopt}));
  EXPECT_EQ((*specs)[1].kind, core::ExportKind(core::TabExport{TabId::PageTitles, "page_titles.missing"}));
  EXPECT_EQ((*specs)[2].kind, core::ExportKind(core::TabExport{TabId::PageTitles, std::nullopt}));
  EXPECT_EQ((*specs)[3].kind,
            core::ExportKind(core::TabExport{TabId::ResponseCodes, "response_codes.client_error_4xx"}));
  EXPECT_EQ((*specs)[4].kind, core::ExportKind(core::BulkExport{core::BulkExportKind::BrokenLinks, ""}));
  EXPECT_EQ((*specs)[5].kind, core::ExportKind(core::Report{core::ReportKind::CrawlSummary, ""}));
  EXPECT_TRUE(std::holds_alternative<core::SitemapOptions>((*specs)[6].kind));
  // The chosen format reaches the first six requests only; the sitemap at index 6 stays XML
  // whatever was asked for.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ((*specs)[i].format, core::Format::Xlsx);
  EXPECT_EQ((*specs)[6].format, core::Format::Xml);
  for (const auto& s : *specs) {
    // The placeholder is still unexpanded in the request. It is carried through as plain text, so
    // code that reads the folder from a request has to resolve it before writing.
    EXPECT_EQ(s.dir, fs::path("exports/{date}"));
    EXPECT_FALSE(s.csv_bom);
  }

  // One unknown name among good ones fails the whole conversion. No shortened list comes back, so
  // a caller cannot run half of what was asked.
  opts.report = {"crawl_summary", "nope"};
  auto bad = ex::run_export_opts(opts);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("unknown report 'nope'. Available: crawl_summary, ")) << bad.error().message;
  EXPECT_FALSE(ex::run_export_opts(ExportOpts{.export_ = {"nosuchtab"}}));
}

// The data directory has no crawl in it, so both commands must answer from their lists before they
// look for one.
TEST(ExportCommands, ListsNeedNoCrawl) {
  DataDir data;
  auto bulk = data.run({"bulk-export", "--list"});
  ASSERT_EQ(bulk.code, 0) << bulk.err;
  // The heading goes to stderr, which leaves one name per line on stdout for a script to read.
  // With --json, checked next, there is no heading at all and the names form an array.
  EXPECT_EQ(bulk.err, "Available bulk exports:\n");
  auto lines = lines_of(bulk.out);
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines.back(), "outlinks_of:<url>");

  auto reports = data.run({"--json", "report", "--list"});
  ASSERT_EQ(reports.code, 0) << reports.err;
  EXPECT_EQ(reports.err, "");
  EXPECT_TRUE(reports.out.starts_with("[\n  \"crawl_summary\",\n")) << reports.out;
  EXPECT_TRUE(reports.out.ends_with("  \"crawl_path:<url>\"\n]\n")) << reports.out;
}

// A URL the crawl lacks is the user's mistake, said as such with exit code 1
// and no file, by the bulk exports of one URL and the crawl path report;
// a page's own URL still exports.
TEST(ExportCommands, AUrlNotInTheCrawlIsRefused) {
  DataDir data;
  data.make_crawl("20240101-000000-site", "http://127.0.0.1:9/", {"http://127.0.0.1:9/", "http://127.0.0.1:9/a"});
  const auto out = data.root() / "out";
  for (const auto& name : {"inlinks_of:http://127.0.0.1:9/none", "outlinks_of:http://127.0.0.1:9/none"}) {
    // With --json the error is an object on stdout; the plain report call further down gets the
    // same message on stderr behind "error: ". Both forms are part of what scripts can rely on.
    auto r = data.run({"--json", "bulk-export", "latest", name, "--out", out.string()});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_NE(r.out.find(R"("kind": "InvalidInput")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("message": "URL not in crawl: http://127.0.0.1:9/none")"), std::string::npos) << r.out;
  }
  auto report = data.run({"report", "latest", "crawl_path:http://127.0.0.1:9/none", "--out", out.string()});
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.err, "error: URL not in crawl: http://127.0.0.1:9/none\n");
  // The URL has to be looked up before the output file is created, otherwise a refusal would leave
  // an empty table behind.
  EXPECT_FALSE(fs::exists(out / "Inlinks.csv"));
  EXPECT_FALSE(fs::exists(out / "Outlinks.csv"));
  auto page = data.run({"bulk-export", "latest", "outlinks_of:http://127.0.0.1:9/a", "--out", out.string()});
  EXPECT_EQ(page.code, 0) << page.err;
}

// A URL written with capitals in its scheme or host, without the root's
// slash or with a fragment is the page the crawl stores, not a refusal.
TEST(ExportCommands, AUrlWrittenDifferentlyIsTheStoredOne) {
  DataDir data;
  data.make_crawl("20240101-000000-site", "http://127.0.0.1:9/", {"http://127.0.0.1:9/", "http://127.0.0.1:9/a"});
  const auto out = data.root() / "out";
  // The loop variable is a std::string and not a literal, since it is joined to the prefixes with
  // + below. The three spellings cover the scheme's capitals, a fragment and the missing slash of
  // the root.
  for (const std::string written : {"HTTP://127.0.0.1:9/a", "http://127.0.0.1:9/a#top", "http://127.0.0.1:9"}) {
    for (const auto& name : {"inlinks_of:" + written, "outlinks_of:" + written}) {
      auto r = data.run({"bulk-export", "latest", name, "--out", out.string()});
      EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    }
    auto report = data.run({"report", "latest", "crawl_path:" + written, "--out", out.string()});
    EXPECT_EQ(report.code, 0) << written << ": " << report.err;
  }
}

// A cookie set only by the last page of a redirect chain is that page's in
// the cookies export and the cookie inventory, not every hop's.
TEST(ExportCookies, ARedirectChainsCookiesStayWithThePageThatSetThem) {
  using testkit::Response;
  testkit::HttpServer server;
  // The chain is /r1 to /r2 to /final. Its first hop sets "hop", the middle one sets nothing and
  // the last sets "sess". Were cookies credited to the whole chain, each name would turn up for
  // several URLs, which the counts below would show.
  server.routes({
      {"/", Response::html("<html><head><title>Home</title></head><body><a href=/r1>go</a></body></html>")},
      {"/r1", Response::redirect(301, "/r2").with_header("Set-Cookie", "hop=1; Path=/")},
      {"/r2", Response::redirect(302, "/final")},
      {"/final", Response::html("<html><head><title>Final</title></head><body>x</body></html>")
                     .with_header("Set-Cookie", "sess=x; Path=/")},
  });
  DataDir data;
  auto crawl = data.run({"-q", "crawl", server.url("/")});
  ASSERT_EQ(crawl.code, 0) << crawl.err;
  const fs::path out = data.root() / "out";
  fs::create_directories(out);
  auto bulk = data.run({"bulk-export", "latest", "cookies", "--out", out.string()});
  ASSERT_EQ(bulk.code, 0) << bulk.err;
  // Stdout holds the path of the written file, so its first line is enough to find the table
  // without knowing its name.
  auto table = slurp(fs::path(lines_of(bulk.out).at(0)));
  // Counts the places where the text occurs, moving on by one character after each find. The whole
  // table is searched, headings included, so a new column title containing "sess" or "hop" would
  // change the counts.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(table, "sess"), 1u) << table;
  EXPECT_EQ(count(table, "hop"), 1u) << table;
  EXPECT_NE(table.find(server.url("/final")), std::string::npos) << table;

  auto report = data.run({"report", "latest", "cookie_inventory", "--out", out.string()});
  ASSERT_EQ(report.code, 0) << report.err;
  std::string inventory;
  // A report may print several paths. Joining all the files lets the checks below ignore which of
  // them holds the table.
  for (const auto& path : lines_of(report.out)) inventory += slurp(fs::path(path));
  // Name, domain, path, then the number of URLs that set it.
  EXPECT_NE(inventory.find("\nsess,127.0.0.1,/,1,"), std::string::npos) << inventory;
  EXPECT_NE(inventory.find("\nhop,127.0.0.1,/,1,"), std::string::npos) << inventory;
}

// The tests below share these numbers: three pages give 3 rows and 4 CSV lines with the header,
// and the single issue gives 1 row when filtered. Googletest builds a new fixture for each test,
// so files written by one are not seen by the next.
class ExportCrawl : public ::testing::Test {
 protected:
  DataDir data;
  // Members are initialised in the order they are declared, so `data` has to stay above this line.
  fs::path out = data.root() / "out";
  void SetUp() override {
    // The name given here is what "latest" resolves to in these tests, and it is also the text
    // that replaces {crawl} in an output folder.
    data.make_crawl("20240101-000000-site", "https://site.test/",
                    {"https://site.test/", "https://site.test/a", "https://site.test/untitled"},
                    {core::Issue{"page_titles.missing", "https://site.test/untitled", std::nullopt}});
    fs::create_directories(out);
  }
};

// The table written to standard output is all that goes there: its name
// goes to stderr with the row count.
TEST_F(ExportCrawl, ExportToStandardOutputHoldsOnlyTheTable) {
  // Naming the device as the output file sends the table down the same stream that otherwise
  // carries the path.
  auto piped = data.run({"export", "latest", "--tab", "internal", "--out", "/dev/stdout"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(piped.out.starts_with("URL,Status Code,")) << piped.out.substr(0, 200);
  EXPECT_EQ(lines_of(piped.out).size(), 4u) << piped.out;
  EXPECT_EQ(piped.err, "/dev/stdout\n3 row(s) written\n");
}

// A reader that stops early (`| head`) ends the export as it ends any
// other command's output: quietly, with exit code 0.
TEST_F(ExportCrawl, ExportToAClosedStandardOutputEndsQuietly) {
  for (const char* format : {"csv", "json", "ndjson", "xml"}) {
    RunOptions closed;
    closed.closed_stdout = true;
    auto r = data.run({"export", "latest", "--tab", "internal", "--format", format, "--out", "/dev/stdout"}, closed);
    // Signal 0 rules out a death by SIGPIPE, which a shell would report as a failure. The empty
    // stderr then rules out a complaint about the broken pipe and also the usual row count.
    EXPECT_EQ(r.signal, 0) << format;
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err, "") << format;
  }
}

// Follows how --out is read: an existing folder, a file with an extension, a file in a folder
// still to be made, and folders marked as such by their ending. The path printed on stdout must be
// the file really written.
TEST_F(ExportCrawl, TabExportNamesItsFileAndFormat) {
  auto csv = data.run({"export", "latest", "--tab", "internal", "--out", out.string()});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, (out / "Internal.csv").string() + "\n");
  EXPECT_EQ(csv.err, "3 row(s) written\n");
  auto text = slurp(out / "Internal.csv");
  EXPECT_TRUE(text.starts_with("URL,Status Code,")) << text.substr(0, 200);
  EXPECT_EQ(lines_of(text).size(), 4u);

  // No --tab is given, so the tab is taken from the filter's id. The file name joins the tab's
  // title and the id, which keeps filtered exports apart from the full table in the same folder.
  auto filtered = data.run({"export", "latest", "--filter", "page_titles.missing", "--out", out.string()});
  ASSERT_EQ(filtered.code, 0) << filtered.err;
  EXPECT_EQ(filtered.out, (out / "Titles-page_titles.missing.csv").string() + "\n");
  EXPECT_EQ(filtered.err, "1 row(s) written\n");

  // Without --format the extension decides, in any case: "JSONL" gives one object per line. That
  // makes 3 lines for 3 pages, as there is no header, and a first character "{" where a JSON array
  // would start with "[".
  auto ndjson = data.run({"--json", "export", "latest", "--tab", "internal", "--out", (out / "p.JSONL").string()});
  ASSERT_EQ(ndjson.code, 0) << ndjson.err;
  EXPECT_EQ(ndjson.out, "{\n  \"files\": [\n    \"" + (out / "p.JSONL").string() + "\"\n  ],\n  \"rows\": 3\n}\n");
  EXPECT_EQ(lines_of(slurp(out / "p.JSONL")).size(), 3u);
  EXPECT_EQ(slurp(out / "p.JSONL").front(), '{');

  // The missing folder "deep" is created on the way, and the .txt extension yields the CSV table.
  auto txt = data.run({"export", "latest", "--tab", "internal", "--out", (out / "deep" / "p.txt").string()});
  ASSERT_EQ(txt.code, 0) << txt.err;
  EXPECT_TRUE(slurp(out / "deep" / "p.txt").starts_with("URL,Status Code,"));

  // A folder still to be made, written with its final "/", gets the same name inside.
  auto folder = data.run({"export", "latest", "--tab", "internal", "--out", (out / "new").string() + "/"});
  ASSERT_EQ(folder.code, 0) << folder.err;
  EXPECT_EQ(folder.out, (out / "new" / "Internal.csv").string() + "\n");
  EXPECT_EQ(lines_of(slurp(out / "new" / "Internal.csv")).size(), 4u);
  // So does one written with a last "." (it was left behind, empty, as the export failed).
  auto dot = data.run({"export", "latest", "--tab", "internal", "--out", (out / "x.csv").string() + "/."});
  ASSERT_EQ(dot.code, 0) << dot.err;
  EXPECT_EQ(dot.out, (out / "x.csv" / "Internal.csv").string() + "\n");
  EXPECT_EQ(lines_of(slurp(out / "x.csv" / "Internal.csv")).size(), 4u);

  auto unresolved = data.run({"export", "latest", "--filter", "no.such", "--out", out.string()});
  EXPECT_EQ(unresolved.code, 1);
  EXPECT_NE(unresolved.err.find("unknown filter 'no.such'"), std::string::npos) << unresolved.err;
}

TEST_F(ExportCrawl, BulkExportsAndReportsPrintOnlyTheirPaths) {
  // One argument can hold several names split by commas, and hyphens work here too. The
  // placeholder becomes the crawl's file name without its extension.
  auto bulk = data.run({"bulk-export", "latest", "link-graph,screenshots", "--out", (out / "{crawl}").string()});
  ASSERT_EQ(bulk.code, 0) << bulk.err;
  const auto folder = out / "20240101-000000-site";
  // Paths come out in the order the names were asked for. Screenshots are a folder of files and
  // not a table, so it is the folder's path that is printed.
  EXPECT_EQ(bulk.out, (folder / "Link_graph_every_link.csv").string() + "\n" + (folder / "Screenshots").string() + "\n");
  EXPECT_EQ(bulk.err, "");
  EXPECT_TRUE(fs::is_directory(folder / "Screenshots"));

  auto report = data.run({"--json", "report", "latest", "crawl_summary", "--format", "json", "--out", out.string()});
  ASSERT_EQ(report.code, 0) << report.err;
  // The summary counts no table rows and reports 0, which is not a failure: the exit code above is
  // 0 and a file is named.
  EXPECT_NE(report.out.find("\"rows\": 0\n}"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find(".json\""), std::string::npos) << report.out;

  auto bad = data.run({"bulk-export", "latest", "nope", "--out", out.string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("unknown bulk export 'nope'. Available: link_graph, "), std::string::npos) << bad.err;
}

// An output folder that cannot be made (a file stands in its way) is named
// in the error, whichever command writes there.
TEST_F(ExportCrawl, AnOutputFolderThatCannotBeMadeIsNamed) {
  // A plain file as the parent makes the folder impossible for every user. Permission bits would
  // not do, since root passes them and the test would then depend on who runs it.
  const auto file = out / "plain-file";
  std::ofstream(file) << "x";
  const auto under = (file / "sub").string();
  // `folder` is the path the error must name. For the table export that is the parent of x.csv;
  // for the others it is the --out value itself.
  const struct {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{"export", "latest", "--tab", "internal", "--out", under + "/x.csv"}, under},
      {{"bulk-export", "latest", "link_graph", "--out", under}, under},
      {{"bulk-export", "latest", "saved_html", "--out", under}, under},
      {{"report", "latest", "crawl_summary", "--out", under}, under},
      {{"sitemap", "latest", "--out", under}, under},
  };
  for (const auto& c : cases) {
    auto r = data.run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("cannot create " + c.folder), std::string::npos) << c.args[0] << ": " << r.err;
    // No path may be printed for a file that was not written, or a script would go on to open it.
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// A file written onto the crawl being read (or its log beside it) would
// leave the output and lose the crawl: refused, whichever command writes.
TEST_F(ExportCrawl, NoOutputIsWrittenOverACrawlFile) {
  const auto older = data.make_crawl("20231231-000000-site", "https://site.test/", {"https://site.test/"}, {});
  const auto crawl = older.parent_path() / "20240101-000000-site.brinvalk";
  const auto wal = fs::path(crawl.native() + "-wal");
  // SQLite can remove its log when the last connection closes. An empty one is put back so that
  // the case aimed at it has an existing file to refuse.
  if (!fs::exists(wal)) std::ofstream(wal).flush();
  const std::string before = slurp(crawl);
  // An empty `target` marks the one case that must succeed: the folder holding the crawls is a
  // fair place for an export, as the new file gets a name of its own there. The comparison reads
  // two crawls, so both of them are tried as its output.
  const struct {
    std::vector<std::string> args;
    fs::path target;
  } cases[] = {
      {{"export", crawl.string(), "--tab", "internal", "--out", crawl.string()}, crawl},
      {{"export", crawl.string(), "--tab", "internal", "--format", "json", "--out", wal.string()}, wal},
      {{"bulk-export", crawl.string(), "link_graph", "--out", crawl.parent_path().string()}, {}},
      {{"compare", older.string(), crawl.string(), "--out", crawl.string()}, crawl},
      {{"compare", older.string(), crawl.string(), "--out", older.string()}, older},
      {{"cards", "scenarios", "export", crawl.string(), crawl.string()}, crawl},
  };
  for (const auto& c : cases) {
    auto r = data.run(c.args);
    if (c.target.empty()) {  // a file named after its title, beside the crawl files: no harm
      EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 1) << c.args[0] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("error: " + c.target.string() + " is a file of the crawl "), std::string::npos)
        << c.args[0] << ": " << r.err;
  }
  // An exit code alone would not show a crawl truncated before the refusal, so the bytes are
  // compared. Listing the URLs of both files afterwards shows that they still open as crawls.
  EXPECT_EQ(slurp(crawl), before);
  auto still = data.run({"urls", crawl.string()});
  EXPECT_EQ(still.code, 0) << still.err;
  EXPECT_EQ(data.run({"urls", older.string()}).code, 0);
}

// A crawl that another program holds for writing (a running crawl) or
// reading is not replaced by an output either: it would fail and lose its pages.
TEST_F(ExportCrawl, NoOutputIsWrittenOverACrawlAnotherProgramHasOpen) {
  // The commands read `source` and `other` while the outputs aim at `live`. No case writes onto a
  // crawl it reads itself, so the refusal has to come from noticing that another program has the
  // file open.
  const auto source = data.make_crawl("20231231-000000-site", "https://site.test/", {"https://site.test/"}, {});
  const auto other = source.parent_path() / "20240101-000000-site.brinvalk";
  const auto live = data.make_crawl("20240102-000000-live", "https://live.test/", {"https://live.test/"}, {});
  const auto plugins = fs::path(live.native() + "-plugins.db");
  const auto wal = fs::path(live.native() + "-wal");
  for (const auto& side : {plugins, wal})
    if (!fs::exists(side)) std::ofstream(side).flush();
  // This descriptor plays the running crawl. The lock belongs to the open file and lasts until the
  // close below; O_CLOEXEC keeps the programs started by the test from inheriting it and holding
  // it longer.
  const int fd = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a lock that is already taken fail the test at once, where a plain flock would
  // wait without end.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string before = slurp(live);
  // The targets cover the crawl file, its log and its plugin database, since losing a side file
  // harms the crawl as well. The last case saves a new crawl onto the live one and must stop with
  // the same message.
  const struct {
    std::vector<std::string> args;
    fs::path target;
  } cases[] = {
      {{"export", source.string(), "--tab", "internal", "--out", live.string()}, live},
      {{"export", source.string(), "--tab", "internal", "--format", "json", "--out", wal.string()}, wal},
      {{"compare", source.string(), other.string(), "--out", live.string()}, live},
      {{"cards", "scenarios", "export", source.string(), plugins.string()}, plugins},
      {{"--json", "crawl", "http://127.0.0.1:1/", "--save", live.string()}, live},
  };
  // Every case refused with the reason, the crawl file as it was.
  auto expect_refused = [&](std::string_view reason) {
    for (const auto& c : cases) {
      auto r = data.run(c.args);
      EXPECT_EQ(r.code, 1) << c.args[0] << ": " << r.out << r.err;
      EXPECT_NE(r.err.find("error: " + c.target.string() + " is a file of a crawl " + std::string(reason) +
                           ": writing there would destroy the crawl; choose another path\n"),
                std::string::npos)
          << c.args[0] << ": " << r.err;
    }
    EXPECT_EQ(slurp(live), before);
  };
  expect_refused("open for writing (a crawl running or open in another program)");
  ::close(fd);
  // Nor one another program only reads (a desktop showing it): its log files
  // under that name would stay paired with whatever replaced the file.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(live.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Opening takes no lock in SQLite; the first statement is what reads the file. Without this
  // query the reader would hold nothing that another program could notice.
  ASSERT_EQ(sqlite3_exec(reader, "SELECT COUNT(*) FROM pages", nullptr, nullptr, nullptr), SQLITE_OK);
  expect_refused("open in another program");
  // The reader has to be gone before the last step, which expects the overwrite to succeed. That
  // step replaces the live crawl, so nothing that needs its old content can come after it.
  sqlite3_close(reader);
  // A crawl file nobody has open may still be overwritten, as by a daily --save.
  auto exported = data.run({"export", source.string(), "--tab", "internal", "--out", live.string()});
  EXPECT_EQ(exported.code, 0) << exported.err;
}

// LibreOffice and openpyxl both read what the commands write as XLSX.
TEST_F(ExportCrawl, WorkbooksOpenInIndependentReaders) {
  if (!have_openpyxl() || !have_soffice()) GTEST_SKIP() << "python3-openpyxl or LibreOffice missing";
  // The workbook format is chosen by the extension here and by --format for the report, so both
  // ways of asking are read back.
  auto tab = data.run({"export", "latest", "--tab", "internal", "--out", (out / "x.xlsx").string()});
  ASSERT_EQ(tab.code, 0) << tab.err;
  auto report = data.run({"report", "latest", "crawl_summary", "--format", "xlsx", "--out", out.string()});
  ASSERT_EQ(report.code, 0) << report.err;
  auto report_file = fs::path(lines_of(report.out).at(0));

  auto dump = openpyxl_dump(out / "x.xlsx");
  // The pane is frozen at A2, which keeps the header row in view, and the filter range starts at
  // that header.
  EXPECT_TRUE(dump.starts_with("sheet Export freeze=A2 filter=A1:")) << dump;
  EXPECT_NE(dump.find("'https://site.test/untitled'"), std::string::npos) << dump;
  EXPECT_EQ(lines_of(dump).size(), 5u) << dump;  // sheet line, header, three pages
  EXPECT_NE(openpyxl_dump(report_file).find("sheet Summary"), std::string::npos);

  auto converted = out / "converted";
  fs::create_directories(converted);
  soffice_to_csv({out / "x.xlsx"}, converted);
  // The converted file is named after the workbook and its sheet, so renaming the sheet breaks
  // this path. Its 4 lines are the header and the three pages.
  auto csv = slurp(converted / "x-Export.csv");
  EXPECT_EQ(lines_of(csv).size(), 4u) << csv;
  EXPECT_NE(csv.find("https://site.test/a"), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::cli::test

namespace brinvalk::cli::test {
namespace {

// The temporary files ReplacingFile writers leave in a folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code the iterator does not throw for a folder that is missing; the loop then has
  // nothing to visit and the list is empty.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    auto name = e.path().filename().string();
    if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// Exports killed with -9 in every format leave their temporary file behind;
// the next export into that folder removes them, and `serve` removes those
// below the data directory's exports folder as it starts.
TEST(ExportCommands, KilledExportsLeaveNoTemporaryFilesBehind) {
  DataDir data;
  std::vector<std::string> pages;
  // The crawl is large so that an export takes long enough to be caught between creating its
  // temporary file and finishing.
  for (int i = 0; i < 20000; ++i) pages.push_back("https://site.test/page/" + std::to_string(i));
  data.make_crawl("20240101-000000-site", "https://site.test/", pages);
  // Kills an export once its temporary file is there; false when it ended first.
  auto kill_midway = [&](const fs::path& out, const std::string& format) {
    fs::create_directories(out);
    Started e(data.argv({"export", "latest", "--tab", "internal", "--format", format, "--out", out.string()}), {});
    // The temporary name carries the process id of its writer, so a file left by an earlier kill
    // is not mistaken for this export's. The closing "-" keeps process 12 from matching a file of
    // process 123.
    const std::string mine = ".tmp-" + std::to_string(e.pid()) + "-";
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const auto& name : temporaries(out)) seen = seen || name.find(mine) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (seen) e.signal(SIGKILL);
    // The way the process ended decides, not `seen`: an export can still finish between the
    // sighting and the signal, and then it does not count as killed.
    return e.wait().signal == SIGKILL;
  };
  const fs::path out = data.root() / "out";
  int killed = 0;
  // Each true adds 1. The runs share one folder on purpose, so every export after the first meets
  // what the one before it left.
  for (const std::string format : {"csv", "xlsx", "json", "ndjson", "csv", "xlsx"}) killed += kill_midway(out, format);
  ASSERT_GT(killed, 0) << "every export ended before it could be killed";
  // Only the last killed export can have left something, as no later one has run to remove it. If
  // the last one finished by itself, the count is 0.
  EXPECT_LE(temporaries(out).size(), 1u) << "each export removes what the killed ones before it left";
  auto whole = data.run({"export", "latest", "--tab", "internal", "--out", out.string()});
  ASSERT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(temporaries(out), std::vector<std::string>{});
  // 20000 pages and the header, so removing the leftovers did not cost the finished table a row.
  EXPECT_EQ(lines_of(slurp(out / "Internal.csv")).size(), 20001u);

  // The folder lies one level below "exports", so the clearing done by `serve` has to go down into
  // subfolders to reach it.
  const fs::path tools = data.dir() / "exports" / "tool";
  // The CSV export runs only when the XLSX one ended before its kill. Either way a single export
  // is killed here, which is why exactly one temporary file is expected next.
  ASSERT_TRUE(kill_midway(tools, "xlsx") || kill_midway(tools, "csv"));
  ASSERT_EQ(temporaries(tools).size(), 1u);
  Started serve(data.argv({"serve", "--no-scheduler"}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  bool cleared = false;
  // Looks again every 100 ms, for about 30 seconds at most, as the clearing happens while the
  // server is already running and nothing here signals its end.
  for (int i = 0; i < 300 && !cleared; ++i) {
    cleared = temporaries(tools).empty();
    if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(cleared) << serve.err_so_far();
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait().code, 0);
}

}  // namespace
}  // namespace brinvalk::cli::test

namespace brinvalk::cli::test {
namespace {

// A full disk: the error names the file that could not be written. The disk
// is a 64 KiB tmpfs, filled, in a mount namespace of the program's own.
TEST(ExportCommands, AFullDiskNamesTheFileItCouldNotWrite) {
  // Mounting takes root, and a container may forbid new namespaces even to root, so the command
  // itself is tried as well.
  if (geteuid() != 0 || run_process({"unshare", "-m", "true"}).code != 0) GTEST_SKIP() << "needs a mount namespace";
  DataDir data;
  std::vector<std::string> pages;
  for (int i = 0; i < 3000; ++i) pages.push_back("https://site.test/page/" + std::to_string(i));
  data.make_crawl("20240101-000000-site", "https://site.test/", pages);
  const fs::path disk = data.root() / "disk";
  fs::create_directories(disk);
  // `prepare` runs on the empty disk ($0), then the disk is filled.
  auto on_full_disk = [&](const std::vector<std::string>& args, const std::string& prepare = "true") {
    // `sh -c` takes the disk's path as $0 and the command as "$@". Writing 1000000 bytes to a disk
    // of 65536 makes `head` fail, and the ";" lets the command run all the same. A failed mount or
    // `prepare` stops the chain before that. `exec` replaces the shell, so the exit code and
    // output are the program's own.
    const std::string line = "mount -t tmpfs -o size=64k tmpfs \"$0\" && " + prepare +
                             " && { head -c 1000000 /dev/zero > \"$0/fill\" 2>/dev/null; exec \"$@\"; }";
    std::vector<std::string> argv = {"unshare", "-m", "sh", "-c", line, disk.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  };
  const std::string full = ": No space left on device";
  // The folder is made while there is still room, so that the failure falls on the file inside it.
  const std::string out_dir = "mkdir \"$0/out\"";
  for (const std::string format : {"csv", "xlsx"}) {
    auto r = on_full_disk(data.argv({"export", "latest", "--tab", "internal", "--format", format, "--out",
                                     (disk / "out").string()}),
                          out_dir);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    // The message must name the file the user asked for, not the temporary one being written when
    // the space ran out.
    EXPECT_NE(r.err.find("cannot write " + (disk / "out" / ("Internal." + format)).string() + full + "\n"),
              std::string::npos)
        << r.err;
  }

  // The settings and profiles of a data directory on that disk.
  TempFile config(R"({"start_urls":["https://site.test/"]})");
  // Running `crawls list` once before the fill lets the program set up its data directory while
  // there is room. The save that follows is then the first write to fail.
  const std::string make_data_dir = "mkdir \"$0/d\" && printf '{\"cli\":{\"enabled\":true}}' > \"$0/d/settings.json\" && '" +
                                    std::string(BRINVALK_CLI_PATH) + "' --data-dir \"$0/d\" crawls list > /dev/null";
  auto profile = on_full_disk({BRINVALK_CLI_PATH, "--data-dir", (disk / "d").string(), "profiles", "save", "p1", "--config",
                               config.path()},
                              make_data_dir);
  EXPECT_EQ(profile.code, 1) << profile.err;
  EXPECT_NE(profile.err.find("cannot write " + (disk / "d" / "profiles" / "p1.json").string() + full), std::string::npos)
      << profile.err;
  // Schedules are kept in settings.json, so that is the file this error has to name, and not one
  // called after the schedule. The configuration is read from a file outside the full disk.
  auto schedule = on_full_disk({BRINVALK_CLI_PATH, "--data-dir", (disk / "d").string(), "schedule", "add", "s1", "--when",
                                "daily 03:00", "--config", config.path()},
                               make_data_dir);
  EXPECT_EQ(schedule.code, 1) << schedule.err;
  EXPECT_NE(schedule.err.find("cannot write " + (disk / "d" / "settings.json").string() + full), std::string::npos)
      << schedule.err;

  // A mirror: the part file of the download, and the state file.
  testkit::HttpServer server;
  // Only the mounts are separate in the new namespace; the network is shared, so the mirror can
  // still reach this server.
  server.route("/", testkit::Response::html(html_page("home", "")));
  auto mirror = on_full_disk(data.argv({"mirror", "-P", (disk / "m").string(), server.url("/")}), "mkdir \"$0/m\"");
  EXPECT_EQ(mirror.code, 8) << mirror.err;
  // The name of the part file is left open: one check stops at the folder's slash, the next picks
  // up at ".part" and the reason.
  EXPECT_NE(mirror.err.find("failed: " + server.url("/") + " (cannot write " + (disk / "m" / ".brinvalk-parts").string() + "/"),
            std::string::npos)
      << mirror.err;
  EXPECT_NE(mirror.err.find(".part" + full + ")\n"), std::string::npos) << mirror.err;
}

}  // namespace
}  // namespace brinvalk::cli::test
