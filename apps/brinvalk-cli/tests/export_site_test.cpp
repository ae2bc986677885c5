// Every export of a crawl of a small site on the loopback address, written by
// the commands, and the workbooks read back by openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "../../../libs/brinvalk-export/tests/xlsx_oracle.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "commands/exports.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

// A newline at the end of the text adds no extra entry, and an empty text gives an empty vector,
// so the size can be compared directly with a count of printed rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// An empty title leaves out the title element but still writes an empty h1. Whatever the body, the
// page names /de as an hreflang alternate and loads /logo.png, so a test that serves such a page
// has the image among its URLs as well.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">" +
         (title.empty() ? std::string() : "<title>" + title + "</title>") +
         "<link rel=\"alternate\" hreflang=\"de\" href=\"/de\"></head><body><h1>" + title + "</h1>" + body +
         "<img src=\"/logo.png\"></body></html>";
}

// The site is crawled once for the whole suite and the tests only read the result. The shared
// state sits in static pointers, filled by the suite's set-up and freed by its tear-down.
class ExportSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new DataDir();
    server_ = new testkit::HttpServer();
    auto& s = *server_;
    s.route("/", testkit::Response::html(page("Home", "<a href=\"/a\">A</a> <a href=\"/old\">old</a> "
                                                      "<a href=\"/missing\">gone</a> <a href=\"/de\">de</a>")));
    // The empty title makes this a page without a title element, while the other two pages have
    // one.
    s.route("/a", testkit::Response::html(page("", "<p>Page a</p><a href=\"/\">home</a>")));
    s.route("/de", testkit::Response::html(page("Deutsch", "<a href=\"/\">home</a>")));
    s.route("/old", testkit::Response::redirect(301, "/a"));
    s.route("/missing", testkit::Response::text("gone", 404));
    s.route("/logo.png", testkit::Response::text("png", 200, "image/png"));

    auto svc = open_data_dir(CliContext{data_->dir(), false, true});
    ASSERT_TRUE(svc) << svc.error().full();
    core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 4}};
    auto config = core::default_crawl_config();
    config.start_urls = {s.url("/")};
    config.threads = 2;
    config.timeout_secs = 5;
    auto id = rt.block_on(service::crawls::start_crawl(*svc, config, std::string("site"), std::nullopt));
    ASSERT_TRUE(id && *id) << (*id).error().display();
    auto crawl = *service::crawls::get_open_crawl(**svc, **id);
    // The crawler is copied out while its mutex is held, and the inner block then frees the mutex,
    // so the long wait below does not hold it.
    std::optional<crawler::Crawler> engine;
    {
      std::lock_guard lock(crawl->crawler_mu);
      engine = crawl->crawler;
    }
    ASSERT_TRUE(engine);
    (void)rt.block_on(service::crawls::wait_until_settled(*engine));
    // The end steps run after the state change; the health score is the last.
    for (int i = 0; i < 3000; ++i) {
      // Polls up to 3000 times, 10 ms apart, so about 30 seconds at most. A failed read counts the
      // same as a score that is not there yet.
      if (auto h = crawl->store->health_score(); h && *h) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The path is kept before the handle is dropped, because the commands under test open the
    // crawl by its file. The handle is then released before close_crawl is asked to close the
    // crawl.
    crawl_ = new fs::path(crawl->path);
    crawl.reset();
    auto closed = rt.block_on(service::crawls::close_crawl(*svc, **id));
    ASSERT_TRUE(closed && *closed);
  }
  static void TearDownTestSuite() {
    // If an assertion ended the set-up early, crawl_ is still null, and deleting a null pointer
    // does nothing.
    delete crawl_;
    delete server_;
    delete data_;
  }

  static RunResult run(std::vector<std::string> args) { return data_->run(std::move(args)); }

  static DataDir* data_;
  static testkit::HttpServer* server_;
  static fs::path* crawl_;
};

DataDir* ExportSite::data_ = nullptr;
testkit::HttpServer* ExportSite::server_ = nullptr;
fs::path* ExportSite::crawl_ = nullptr;

// The names of --list with the URL placeholders filled.
std::string all_names(std::vector<std::string> names, const std::string& url) {
  std::string out;
  for (auto& n : names) {
    if (auto p = n.find("<url>"); p != std::string::npos) n.replace(p, 5, url);
    out += (out.empty() ? "" : ",") + n;
  }
  return out;
}

TEST_F(ExportSite, EveryExportOfTheCrawlIsWrittenAndReadsBack) {
  const auto out = data_->root() / "exports";
  const auto crawl = crawl_->string();
  const auto home = server_->url("/");
  std::vector<fs::path> workbooks;

  // Every internal URL: three pages, the redirect, the 404 and the image.
  const std::size_t pages = 6;
  for (const char* ext : {"xlsx", "csv", "json", "ndjson", "xml"}) {
    auto file = out / (std::string("internal.") + ext);
    auto r = run({"export", crawl, "--tab", "internal", "--out", file.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole of stderr is compared, so a stray warning fails the test too. The count is of data
    // rows without the header and must be the same in all five formats.
    EXPECT_EQ(r.err, std::to_string(pages) + " row(s) written\n") << ext;
    EXPECT_GT(fs::file_size(file), 0u);
  }
  workbooks.push_back(out / "internal.xlsx");

  for (const char* format : {"xlsx", "csv"}) {
    auto bulk = run({"bulk-export", crawl, all_names(commands::exports::bulk_export_names(), home), "--format", format,
                     "--out", (out / "bulk" / format).string()});
    ASSERT_EQ(bulk.code, 0) << bulk.err;
    EXPECT_EQ(lines_of(bulk.out).size(), 22u) << bulk.out;
    // The home URL ends in a slash, so adding "a" gives the URL of /a, and the reports that take a
    // URL are made for that page.
    auto report = run({"report", crawl, all_names(commands::exports::report_names(), home + "a"), "--format", format,
                       "--out", (out / "report" / format).string()});
    ASSERT_EQ(report.code, 0) << report.err;
    if (std::string(format) == "xlsx") {
      EXPECT_EQ(lines_of(report.out).size(), 27u);  // one workbook per report
      // Of the 22 lines the bulk export prints, 17 name workbooks; the rest have another ending
      // and must not reach openpyxl.
      for (const auto& l : lines_of(bulk.out))
        if (l.ends_with(".xlsx")) workbooks.push_back(l);
      for (const auto& l : lines_of(report.out)) workbooks.push_back(l);
    }
  }
  ASSERT_EQ(workbooks.size(), 1u + 17u + 27u);

  // The skip comes after the checks on exit codes and counts, so those still run on a machine
  // without the two readers.
  if (!have_openpyxl() || !have_soffice()) GTEST_SKIP() << "python3-openpyxl or LibreOffice missing";
  auto internal = openpyxl_dump(out / "internal.xlsx");
  EXPECT_TRUE(internal.starts_with("sheet Export freeze=A2 filter=A1:")) << internal;
  // One line for the sheet, one for the header and six rows make 8.
  EXPECT_EQ(lines_of(internal).size(), 1u + 1u + pages) << internal;
  EXPECT_NE(internal.find("'" + server_->url("/a") + "'"), std::string::npos);

  // Every workbook opens; each sheet has at least its header row.
  std::string script = "import sys, openpyxl\nfor f in sys.argv[1:]:\n"
                       "    wb = openpyxl.load_workbook(f)\n"
                       "    print(f, all(ws.max_row >= 1 and ws['A1'].value for ws in wb.worksheets))\n";
  auto script_path = out / "check.py";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Python reads it.
  std::ofstream(script_path) << script;
  std::string cmd = "/usr/bin/python3 " + script_path.string();
  for (const auto& w : workbooks) cmd += " '" + w.string() + "'";
  // With stderr joined in, the traceback of a workbook that does not load appears in the failure
  // message.
  auto checked = run_command(cmd + " 2>&1");
  EXPECT_EQ(lines_of(checked).size(), workbooks.size()) << checked;
  EXPECT_EQ(checked.find(" False"), std::string::npos) << checked;

  auto converted = out / "converted";
  fs::create_directories(converted);
  soffice_to_csv(workbooks, converted);
  std::ifstream in(converted / "internal-Export.csv");
  std::stringstream csv;
  csv << in.rdbuf();
  EXPECT_EQ(lines_of(csv.str()).size(), 1u + pages) << csv.str();
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(converted)) files += e.path().extension() == ".csv";
  // A lower bound, since a workbook with several sheets can give more than one CSV file.
  EXPECT_GE(files, workbooks.size());
}

// The crawl command writes the exports it was given once the crawl is analysed.
TEST(CrawlExports, WrittenAfterTheCrawl) {
  testkit::HttpServer server;
  server.route("/", testkit::Response::html(page("Home", "<a href=\"/a\">A</a> <a href=\"/missing\">gone</a>")));
  server.route("/a", testkit::Response::html(page("Page A", "<a href=\"/\">home</a>")));
  server.route("/missing", testkit::Response::text("gone", 404));
  server.route("/logo.png", testkit::Response::text("png", 200, "image/png"));
  DataDir data;
  const auto out = data.root() / "out";

  // This run must come before the real crawl: the empty request list shows that an unknown tab
  // name is refused before anything is fetched.
  auto refused = data.run({"crawl", server.url("/"), "--export", "nosuchtab"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(server.requests().empty());

  auto r = data.run({"crawl", server.url("/"), "--export", "internal", "--export-format", "xlsx", "--bulk-export",
                     "broken_links", "--report", "redirect_map", "--out", (out / "{crawl}").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The message repeats the directory as it was given, with {crawl} not yet filled in.
  EXPECT_NE(r.err.find("exporting to " + (out / "{crawl}").string() + "\n"), std::string::npos) << r.err;
  std::vector<std::string> exported;
  // The label with its three spaces is 11 characters long, so substr(11) leaves just the path.
  for (const auto& line : lines_of(r.out))
    if (line.starts_with("exported   ")) exported.push_back(line.substr(11));
  ASSERT_EQ(exported.size(), 3u) << r.out;
  EXPECT_TRUE(exported[0].ends_with("/Internal.xlsx")) << exported[0];
  EXPECT_TRUE(exported[1].ends_with("/Broken_links.xlsx")) << exported[1];
  for (const auto& f : exported) EXPECT_TRUE(fs::is_regular_file(f)) << f;

  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
  auto dump = openpyxl_dump(exported[0]);
  // The /de alternate that both pages name is not among the four rows.
  EXPECT_EQ(lines_of(dump).size(), 1u + 1u + 4u) << dump;  // three pages and the image
  EXPECT_NE(openpyxl_dump(exported[1]).find("'" + server.url("/missing") + "'"), std::string::npos);
}

// A followed redirect is stored as its own response: the size of its own
// body, never its target's, on the command line's listing and in the export.
TEST(CrawlExports, AFollowedRedirectShowsItsOwnSize) {
  testkit::HttpServer server;
  server.route("/", testkit::Response::html(page("Home", "<a href=\"/old\">old</a>")));
  auto moved = testkit::Response::redirect(301, "/big");
  // The redirect's 57 bytes are far from the target's more than 200000, so a mix-up of the two
  // cannot pass unnoticed.
  moved.body = std::string(57, 'r');
  server.route("/old", moved);
  server.route("/big", testkit::Response::html(page("Big", std::string(200000, 'x'))));
  server.route("/logo.png", testkit::Response::text("png", 200, "image/png"));
  DataDir data;
  auto crawled = data.run({"crawl", server.url("/")});
  ASSERT_EQ(crawled.code, 0) << crawled.err;

  auto listed = data.run({"urls", "latest", "--json"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  auto listing = core::json::parse(listed.out);
  ASSERT_TRUE(listing && listing->find("rows") && listing->find("rows")->is_array()) << listed.out;
  std::optional<std::uint64_t> listed_size;
  for (const auto& row : listing->find("rows")->as_array()) {
    const auto* url = row.find("url");
    const auto* size = row.find("size");
    if (url && url->is_string() && url->as_string() == server.url("/old") && size &&
        size->type() == core::json::Value::Type::UInt)
      listed_size = size->as_uint();
  }
  // An empty optional never equals 57, so a missing row or a size of another type fails here as
  // well.
  EXPECT_EQ(listed_size, 57u) << listed.out;

  const auto csv = data.root() / "internal.csv";
  auto exported = data.run({"export", "latest", "--tab", "internal", "--out", csv.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  std::ifstream in(csv);
  std::stringstream text;
  text << in.rdbuf();
  const auto lines = lines_of(text.str());
  ASSERT_FALSE(lines.empty());
  // Counted from 1, so that 0 can mean the column was not found. A header "A,B,Size (bytes)" gives
  // 3, and three getline calls on a row below then leave its third cell in hand.
  std::size_t size_column = 0;
  {
    std::stringstream header(lines[0]);
    std::size_t i = 0;
    // Cells are split at every comma, quoted or not, so the position holds only while no cell up
    // to the size column contains a comma.
    for (std::string cell; std::getline(header, cell, ','); ++i)
      if (cell.find("Size (bytes)") != std::string::npos) size_column = i + 1;
  }
  ASSERT_NE(size_column, 0u) << lines[0];
  bool seen = false;
  for (const auto& line : lines) {
    if (line.find(server.url("/old")) == std::string::npos) continue;
    std::stringstream cells(line);
    std::string cell;
    for (std::size_t i = 0; i < size_column; ++i) std::getline(cells, cell, ',');
    EXPECT_EQ(cell, "57") << line;
    seen = true;
  }
  // Without this, an export lacking the redirect's row would pass, as the loop would have compared
  // nothing.
  EXPECT_TRUE(seen) << text.str();
}

}  // namespace
}  // namespace brinvalk::cli::test
