// The MCP tools that write files, read the user's files, download sites and
// work on cards, called as an AI client calls them: through the tool router
// for the tables of cases, and through the MCP TypeScript SDK client over
// HTTP for the wire, against a crawl of a fixture site on loopback.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;


// Creates the file or cuts an existing one to nothing first. The stream is a temporary that closes
// at the end of the statement, so the bytes are out of the process before the next line hands the
// path to a tool. The parent folder must exist, since ofstream makes none.
void write_file(const fs::path& path, const std::string& body) { std::ofstream(path, std::ios::binary) << body; }
// Reads in binary so that bytes compare exactly. A file that cannot be opened comes back as an
// empty string, so a test that expects content fails on its comparison rather than here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Makes a file of an exact size without writing its content: one byte is written and resize_file
// stretches the rest, which reads as zeros. Size limits of 256 MB and 2 GB can so be tested
// without producing that much data.
void sized_file(const fs::path& path, std::uintmax_t size) {
  write_file(path, "x");
  fs::resize_file(path, size);
}

// Every path under the folder, so a refused call can be shown to leave nothing.
std::set<std::string> listing(const fs::path& folder) {
  // A set, so two listings compare equal whatever order the directory hands its entries out in.
  // The iterator does not follow directory symlinks by default: a link is listed itself, but not
  // what lies behind it. The folder must exist, or the iterator throws.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path().string());
  return out;
}

// Each letter here takes two bytes in UTF-8, so a character offset and a byte offset into text
// that holds it differ. The get_card test uses that to tell which of the two `text_offset` and
// `text_limit` count.
constexpr const char* kCyrillic = "Лёгкий рюкзак для долгих походов по горам и лесам";
// The user agent in each log line written here, which makes the line count as a bot's: import_logs
// reports as many `bot_lines` as the tests write lines.
constexpr const char* kGooglebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

// The tests quote this page word for word, so its text is part of their expectations: "fifteen
// inch" and "keeps rain out" serve as evidence quotes, "A light pack." as the description in
// serp_preview, and 49.00 EUR with InStock as what search_cards filters on. Change a phrase and
// the tests that cite it fail.
std::string product_page() {
  return "<html><head><title>Trail pack</title><meta name=\"description\" content=\"A light pack.\">"
         "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
         "\"name\":\"Trail pack\",\"description\":\"A light pack.\",\"brand\":{\"@type\":\"Brand\",\"name\":\"Hikeco\"},"
         "\"offers\":{\"@type\":\"Offer\",\"price\":\"49.00\",\"priceCurrency\":\"EUR\","
         "\"availability\":\"https://schema.org/InStock\"}}</script></head><body><h1>Trail pack</h1><p>" +
         std::string(kCyrillic) + "</p><p>Fits a laptop of fifteen inches and keeps rain out.</p>"
         "<p>Hikeco, 49.00 EUR, in stock.</p>"
         "<a href=\"/\">home</a></body></html>";
}

// One line in the combined log format, ending in a newline so that lines can be joined with `+`.
// The day is put after a literal 0, so it must be 1 to 9: day 4 becomes 04/Mar/2026. Different
// days let a test count `days`.
std::string log_line(const std::string& path, int status, int day) {
  return "198.51.100.7 - - [0" + std::to_string(day) + "/Mar/2026:08:15:00 +0000] \"GET " + path + " HTTP/1.1\" " +
         std::to_string(status) + " 321 \"-\" \"" + kGooglebot + "\"\n";
}

// One crawl of a small site, the service's MCP server over it, and the
// folders an agent's paths may or may not reach.
class WorkTools : public ::testing::Test {
 protected:
  // Built once for the suite, because it runs a real crawl. The tests therefore share one crawl,
  // one data folder and one settings file, and what one test imports, saves or flags is there for
  // those after it unless it is undone.
  static void SetUpTestSuite() { shared_ = new Shared(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // The member order matters at the end: members go in reverse order of declaration, so the MCP
  // server and the service go before the runtime they were given, then the sites, and the data
  // folder last, when nothing declared after it is left to use it.
  struct Shared {
    DataDir data;
    testkit::HttpServer site, mirror_site, broken_site;
    core::async::Runtime rt;
    std::shared_ptr<service::Service> svc;
    std::shared_ptr<mcp::McpServer> server;
    std::string crawl_id;
    fs::path imports, outside;

    Shared() {
      // The link graph that later counts rest on: home and /a each link once to /product, which
      // makes the two rows that bulk_export gives for its inlinks. The image gives the crawl a URL
      // that is not HTML.
      site.route("/", Response::html(html_page("Home", R"(<a href="/a">a</a> <a href="/product">p</a> <img src="/img.png" alt="">)")));
      site.route("/a", Response::html(html_page("Page A", R"(<a href="/">home</a> <a href="/product">pack</a>)")));
      site.route("/product", Response::html(product_page()));
      // The content type is what matters here, not the bytes: the URL is crawled but is no HTML
      // page, so content_grade and get_card have something to refuse.
      site.route("/img.png", Response::text("\x89PNG\r\n", 200, "image/png"));
      // Answers any path without a route of its own, after 300 ms. The delay keeps a mirror job at
      // work long enough for mirror_site to answer `running`. Only "/" links on, to /m1, so the
      // job soon ends.
      mirror_site.fallback([](const testkit::Request& r) {
        Response page = Response::html(html_page("M " + r.path(), r.path() == "/" ? R"(<a href="/m1">m1</a>)" : ""));
        page.delay = std::chrono::milliseconds(300);
        return page;
      });
      // 30 KB sent as 30 chunks of 1 KB with 100 ms for each, so the body arrives bit by bit. That
      // gives mirror_status a span in which bytes have come in but the file is not done.
      Response slow = Response::text(std::string(30 * 1024, 'x'), 200, "application/octet-stream");
      slow.chunked = true;
      slow.chunk_size = 1024;
      slow.body_delay = std::chrono::milliseconds(100);  // 3 s in all
      mirror_site.route("/slow.bin", slow);
      std::string links;
      // 25 links, /gone0 to /gone24, which the fallback below answers with 404. That is more than
      // the 10 failures a job's report lists, so the shortening of the list can be seen.
      for (int i = 0; i < 25; ++i) links += "<a href=\"/gone" + std::to_string(i) + "\">x</a> ";
      broken_site.route("/", Response::html(html_page("Broken", links)));
      broken_site.fallback([](const testkit::Request&) { return Response::text("no", 404); });

      // Both folders lie beside the service's data folder under one root, so a single listing of
      // the root shows a stray file in any of the three. Only `imports` is named in the settings;
      // `outside` is the place that paths must not reach.
      imports = data.root() / "imports";
      outside = data.root() / "outside";
      fs::create_directories(imports);
      fs::create_directories(outside);
      // The settings go to disk before open_service, which is handed nothing but the data folder.
      // The import folder set here is the one that the refusals of import_data and import_logs
      // name.
      auto settings = core::default_settings();
      settings.cli.enabled = true;
      settings.data_dir = data.dir();
      settings.mcp.import_dir = imports;
      EXPECT_TRUE(service::settings::write_settings_file(data.dir(), settings));
      auto opened = service::open_service({.data_dir = data.dir()}, std::make_shared<service::SystemClock>());
      EXPECT_TRUE(opened);
      svc = *opened;
      server = mcp::make_service_server(svc, rt.handle());
      // The crawl is started and awaited through the tools themselves, so the fixture already
      // depends on start_crawl and crawl_status working.
      auto started = call("start_crawl", json::Value::Object{{"url", site.url("/")}});
      crawl_id = text(at(started, "crawl_id"));
      // The condition does the work and the body is empty: each round is one crawl_status call
      // that waits up to 30 s, and the loop leaves as soon as the state reads `finished`. Four
      // rounds bound the wait to about two minutes.
      for (int i = 0; i < 4 && text(at(call("crawl_status", json::Value::Object{{"crawl_id", crawl_id}, {"wait_seconds", 30}}), "state")) != "finished"; ++i) {
      }
    }
    // The body runs before any member is destroyed, so the runtime is still there to drive the
    // stopping of open crawls, with a limit of 15 seconds. The result is dropped because nothing
    // is left to report it to.
    ~Shared() {
      auto stop = service::crawls::stop_open_crawls(svc, std::chrono::seconds(15));
      (void)rt.block_on(std::move(stop));
    }

    // A tool's answer, or {error: text} as the SDK test client reports it.
    json::Value call(std::string_view name, json::Value args = json::Value::object(),
                     const mcp::RequestContext& request = {}) const {
      // Finds the tool by name and runs its handler directly, without a session or wire encoding.
      // `args` is taken by value because the handler gets a pointer to it. The default request has
      // no cancellation flag set by the caller.
      for (const auto& tool : server->tools())
        if (tool.name == name) {
          auto answer = tool.call(&args, request);
          // A refusal and a name no tool has take the same shape, so error_of reads both alike and
          // a misspelt tool name in a test shows up as its own error text.
          if (!answer) return json::Value::Object{{"error", answer.error()}};
          return *answer;
        }
      return json::Value::Object{{"error", "no tool " + std::string(name)}};
    }
  };
  // Null until SetUpTestSuite and again after TearDownTestSuite, which owns the delete. s()
  // dereferences it unchecked, so it is for use inside test bodies.
  static Shared* shared_;

  const Shared& s() const { return *shared_; }
  json::Value call(std::string_view name, json::Value args, const mcp::RequestContext& request = {}) const {
    return s().call(name, std::move(args), request);
  }
  // Puts the shared crawl's id in front of the arguments. The object keeps its entries in order
  // and insert does not look for an equal key, so `args` must not bring a `crawl_id`: tests that
  // want another id build the whole object themselves.
  json::Value on_crawl(json::Value::Object args) const {
    args.insert(args.begin(), {"crawl_id", s().crawl_id});
    return json::Value(std::move(args));
  }
  // The folder against which the export tools resolve relative paths: "sub/x.csv" lands in
  // exports/sub/x.csv. It may not exist yet when a test starts, so tests that put something in it
  // themselves create it first.
  fs::path exports() const { return s().data.dir() / "exports"; }
  std::string url(const std::string& path) const { return s().site.url(path); }
};
WorkTools::Shared* WorkTools::shared_ = nullptr;

// While run_analysis works on the crawl, a second one and delete_crawl are
// refused and the crawl reads as analysing.
TEST_F(WorkTools, AnAnalysisUnderWayRefusesASecondAndADelete) {
  // The handle is the service's own open crawl, not a copy, so a flag set on it is what the tools
  // see. Setting `analysing` by hand makes the refusals certain, where a real analysis might end
  // before the second call came.
  auto handle = *service::crawls::get_open_crawl(*s().svc, s().crawl_id);
  handle->analysing = true;
  // Both refusals share this text. delete_crawl puts "; stop it first" between the conflict and
  // the hint, which is why the two parts are kept apart.
  const std::string conflict = "conflict: crawl '" + s().crawl_id + "' is running";
  const std::string hint = ". Hint: check the current state with crawl_status or mirror_status and retry.";
  EXPECT_EQ(error_of(call("run_analysis", on_crawl({}))), conflict + hint);
  EXPECT_EQ(error_of(call("delete_crawl", on_crawl({{"confirm", true}}))), conflict + "; stop it first" + hint);
  EXPECT_EQ(text(at(call("crawl_status", on_crawl({})), "state")), "analysing");
  // Must be cleared, or run_analysis below and later tests on the shared crawl would be refused
  // too. The checks above are EXPECT and not ASSERT, so a failed one still lets this line run.
  handle->analysing = false;
  auto again = call("run_analysis", on_crawl({}));
  EXPECT_EQ(text(at(again, "state")), "finished") << text(again);
  EXPECT_EQ(text(at(again, "hint")), "done: list_issues, query_urls, export");
}

// delete_crawl by path deletes only a file that opens as a crawl: one cut
// short (its header still marks it a crawl) is answered with its damage and
// kept.
TEST_F(WorkTools, DeletingADamagedCrawlByPathIsRefused) {
  const auto handle = *service::crawls::get_open_crawl(*s().svc, s().crawl_id);
  // The damaged file is a shortened copy under another name, so the crawl the other tests use
  // stays whole.
  const fs::path cut = s().data.root() / "cut.brinvalk";
  write_file(cut, read_file(handle->path).substr(0, 100));
  const std::string answer =
      error_of(call("delete_crawl", json::Value(json::Value::Object{{"path", cut.string()}, {"confirm", true}})));
  // rfind with position 0 finds the text only at the very start, so this is a test for a prefix.
  // What follows "damaged: " is left open; `<< answer` prints it when the check fails.
  EXPECT_EQ(answer.rfind("storage error: storage: " + cut.string() + " is damaged: ", 0), 0u) << answer;
  EXPECT_TRUE(fs::exists(cut));
}

// The empty file a start killed before its crawl file stood leaves goes by
// its path, as the command line and the desktop delete it.
TEST_F(WorkTools, DeletingWhatAKilledStartLeftByPath) {
  const fs::path left = s().data.root() / "killed.brinvalk";
  // Writing an empty string still creates the file, with a length of 0. Unlike the cut file of the
  // test before, it has no header at all, and it is deleted rather than refused.
  write_file(left, "");
  auto answer = call("delete_crawl", json::Value(json::Value::Object{{"path", left.string()}, {"confirm", true}}));
  EXPECT_EQ(text(at(answer, "deleted")), "true") << text(answer);
  EXPECT_FALSE(fs::exists(left));
}

// A FIFO is no crawl file: delete_crawl by its path answers so and leaves
// it, where reading it waited for a writer for ever (its other end is held
// open here, so that the test cannot hang).
TEST_F(WorkTools, DeletingAFifoByPathIsRefused) {
  const fs::path fifo = s().data.root() / "pipe.brinvalk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for reading and writing at once returns without a peer on Linux, where a plain open of
  // one end would wait for the other. ASSERT stops the test if this fails, before the tool is let
  // near the FIFO.
  const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(other_end, 0);
  // The answer is the one for a path where nothing is, although the FIFO is there. The check after
  // it makes sure that the refusal did not remove it.
  EXPECT_EQ(error_of(call("delete_crawl", json::Value(json::Value::Object{{"path", fifo.string()}, {"confirm", true}}))),
            "storage error: storage: " + fifo.string() + " does not exist.");
  EXPECT_TRUE(fs::exists(fifo));
  ::close(other_end);
}

// Exports without a `path` go to names made from the crawl id, and the counts in the answers are
// held against the files and the known links of the site.
TEST_F(WorkTools, ExportsWriteIntoTheExportsFolder) {
  auto tab = call("export", on_crawl({{"tab", "internal"}}));
  std::string stem = s().crawl_id;  // the id's dots become "-" in file names
  std::replace(stem.begin(), stem.end(), '.', '-');
  const fs::path csv = exports() / (stem + "-internal.csv");
  // The path list is compared as JSON text, so one check covers the number of files, the path and
  // its escaping. It is an ASSERT because the lines after it read that file.
  ASSERT_EQ(text(at(tab, "paths")), json::to_compact_text(json::Value::Array{csv.string()})) << text(tab);
  const auto lines = lines_of(read_file(csv));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.size(), at(tab, "rows").as_uint() + 1);  // the header and one line a row
  EXPECT_NE(read_file(csv).find(url("/product")), std::string::npos);

  // The leading space does not keep the word from being recognised, since the answer is about the
  // missing `url` and not about an unknown word. The message repeats the argument as given, space
  // included.
  EXPECT_EQ(error_of(call("bulk_export", on_crawl({{"which", " inlinks_of"}}))), "` inlinks_of` needs `url`");
  auto inlinks = call("bulk_export", on_crawl({{"which", "inlinks_of"}, {"url", url("/product")}}));
  // One row for the link on the home page and one for the link on /a.
  EXPECT_EQ(at(inlinks, "rows").as_uint(), 2u) << text(inlinks);
  auto path = call("report", on_crawl({{"report", "crawl_path"}, {"url", url("/product")}}));
  ASSERT_FALSE(at(path, "paths").as_array().empty()) << text(path);
  EXPECT_EQ(error_of(call("report", on_crawl({{"report", "crawl_path"}}))), "`crawl_path` needs `url`");
  // A report that cannot be built leaves no folder behind.
  fs::remove_all(exports() / (stem + "-crawl_path"));
  // This `url` passes the check for a missing argument and fails while the report is being built.
  // The folder of the successful report was removed just before, so if the folder is there
  // afterwards, the failed call made it.
  EXPECT_NE(error_of(call("report", on_crawl({{"report", "crawl_path"}, {"url", url("/nowhere")}})))
                .find("URL not in crawl: " + url("/nowhere")),
            std::string::npos);
  EXPECT_FALSE(fs::exists(exports() / (stem + "-crawl_path")));

  auto sitemap = call("generate_sitemap", on_crawl({}));
  const auto& files = at(sitemap, "paths").as_array();
  ASSERT_FALSE(files.empty()) << text(sitemap);
  // All the sitemap files must lie directly in the one folder named after the crawl, and xmllint
  // must parse each: it exits with 0 for well-formed XML. The path goes through shell_word because
  // system() hands the line to a shell. The test needs xmllint on the PATH.
  for (const auto& f : files) {
    EXPECT_EQ(fs::path(f.as_string()).parent_path(), exports() / (stem + "-sitemap"));
    EXPECT_EQ(std::system(("xmllint --noout " + shell_word(f.as_string())).c_str()), 0) << f.as_string();
  }
}

// A cancelled export stops instead of writing its file for nobody: the file
// an earlier export left at its path stays as it was, and a per-page export
// writes no index.
TEST_F(WorkTools, CancelledExportsWriteNoFile) {
  const fs::path folder = exports() / "cancelled";
  fs::create_directories(folder);
  // The flag is already true when the call begins, so the outcome does not depend on when a
  // cancellation arrives. A tool passes only if it looks at the flag before it touches its target
  // file.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  const mcp::RequestContext request{{}, cancelled};
  struct Case {
    std::string tool;
    json::Value::Object args;
    fs::path kept;  // a file there before the call, unchanged after it
  };
  // One row for each way of writing: a CSV, a workbook, a JSON link list, a folder with a file per
  // page and a report folder. Paths are relative to the exports folder, so "cancelled/tab.csv" and
  // `folder / "tab.csv"` are the same file. The report row has no earlier file to keep.
  const Case cases[] = {
      {"export", {{"tab", "internal"}, {"path", "cancelled/tab.csv"}}, folder / "tab.csv"},
      {"export", {{"tab", "internal"}, {"format", "xlsx"}, {"path", "cancelled/tab.xlsx"}}, folder / "tab.xlsx"},
      {"bulk_export", {{"which", "link_graph"}, {"path", "cancelled/links.json"}, {"format", "json"}},
       folder / "links.json"},
      {"bulk_export", {{"which", "extracted_text"}, {"path", "cancelled/text"}}, folder / "text" / "_index.csv"},
      {"report", {{"report", "snippet_lengths"}, {"dir", "cancelled/report"}}, {}},
  };
  for (const auto& c : cases) {
    // The earlier export is stood in for by a short text no tool would write, so an overwrite, a
    // truncation and a removal all show as a difference.
    if (!c.kept.empty()) {
      fs::create_directories(c.kept.parent_path());
      write_file(c.kept, "previous\n");
    }
    auto answer = call(c.tool, on_crawl(c.args), request);
    EXPECT_EQ(error_of(answer), "internal error: cancelled.") << c.tool << " " << text(answer);
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file(c.kept), "previous\n") << c.kept;
    }
  }
  // The folder of the per-page export holds its old index and nothing else, so no page file was
  // written before the cancellation was noticed either.
  EXPECT_EQ(listing(folder / "text"), std::set<std::string>{(folder / "text" / "_index.csv").string()});
  // Whether the cancelled report makes its folder is left open, but if the folder exists it must
  // be empty.
  if (fs::exists(folder / "report")) {
    EXPECT_EQ(listing(folder / "report"), std::set<std::string>{});
  }
  // Not cancelled, the same call writes its file.
  auto written = call("export", on_crawl({{"tab", "internal"}, {"path", "cancelled/tab.csv"}}));
  // The counterpart to the first case: the same arguments without the flag replace "previous" with
  // a real export, so the flag and not the arguments caused the refusal.
  EXPECT_NE(read_file(folder / "tab.csv").find(url("/product")), std::string::npos) << text(written);
}

// Each path below leads out of the folder its tool may write to, in a different way. A refusal
// must carry the exact text, leave no file or folder behind and register no mirror job.
TEST_F(WorkTools, PathsAnAgentGivesStayInsideTheirFolder) {
  fs::create_directories(exports());
  // A name inside the exports folder that leads out of it. Comparing the text of the path would
  // accept "out-link/x.csv"; it is refused only if links are resolved first.
  fs::create_symlink(s().outside, exports() / "out-link");
  // The target does not exist, so a check that resolves only existing files would find nothing
  // wrong, while opening the link for writing would create gone.csv outside.
  fs::create_symlink(s().outside / "gone.csv", exports() / "dangling.csv");  // leads nowhere yet
  const std::string exports_text = exports().string(), mirrors_text = (s().data.dir() / "mirrors").string();
  // The refusal repeats the path as the caller wrote it, not the resolved one, followed by the
  // folder that is allowed.
  auto refused = [&](const std::string& given, const std::string& folder) {
    return "'" + given + "' is outside " + folder + ": MCP tools write only there";
  };
  const std::string absolute = (s().outside / "x.csv").string();
  // The spellings are an absolute path, a climb with "..", a climb hidden behind a subfolder, a
  // linked folder and a dangling link. "sub/../../y" goes down one level and up two, so it ends
  // beside the exports folder. For mirror_site the target comes once as `directory` and once as
  // the -P of a wget command.
  struct Case {
    std::string tool;
    json::Value args;
    std::string want;
  } cases[] = {
      {"export", on_crawl({{"tab", "internal"}, {"path", absolute}}), refused(absolute, exports_text)},
      {"export", on_crawl({{"tab", "internal"}, {"path", "../../x.csv"}}), refused("../../x.csv", exports_text)},
      {"export", on_crawl({{"tab", "internal"}, {"path", "out-link/x.csv"}}), refused("out-link/x.csv", exports_text)},
      {"export", on_crawl({{"tab", "internal"}, {"path", "dangling.csv"}}), refused("dangling.csv", exports_text)},
      {"bulk_export", on_crawl({{"which", "saved_html"}, {"path", "sub/../../y"}}), refused("sub/../../y", exports_text)},
      {"report", on_crawl({{"report", "orphan_pages"}, {"dir", absolute}}), refused(absolute, exports_text)},
      {"generate_sitemap", on_crawl({{"dir", "out-link"}}), refused("out-link", exports_text)},
      {"mirror_site", json::Value::Object{{"urls", json::Value::Array{url("/")}}, {"directory", s().outside.string()}},
       refused(s().outside.string(), mirrors_text)},
      {"mirror_site", json::Value::Object{{"wget_command", "wget -m -P " + s().outside.string() + " " + url("/")}},
       refused(s().outside.string(), mirrors_text)},
  };
  // Taken after the links are made, so they are in both listings and the comparison shows only
  // what the refused calls added.
  const auto before = listing(s().data.root());
  const auto jobs_before = at(call("list_mirrors", json::Value::object()), "total").as_uint();
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.tool, c.args)), c.want) << c.tool << " " << text(c.args);
  // The list is a real file in the folder that imports may read, so these commands are refused for
  // making wget read a local file at all, not for where the file lies.
  write_file(s().imports / "list.txt", url("/") + "\n");
  // The short option, the long one and a setting passed with -e. LIST is a marker that is replaced
  // with the real path, and a valid URL follows, so the file option is the one thing left to
  // object to.
  for (const char* cmd : {"wget -i LIST ", "wget --input-file=LIST ", "wget -e load_cookies=LIST "}) {
    std::string line(cmd);
    line.replace(line.find("LIST"), 4, (s().imports / "list.txt").string());
    const auto e = error_of(call("mirror_site", json::Value::Object{{"wget_command", line + url("/")}}));
    EXPECT_NE(e.find("reads a file on this computer"), std::string::npos) << line << ": " << e;
  }
  auto after = listing(s().data.root());
  // The list was written after the first snapshot, so it has to be taken out before the two are
  // compared.
  after.erase((s().imports / "list.txt").string());
  EXPECT_EQ(after, before);
  EXPECT_EQ(at(call("list_mirrors", json::Value::object()), "total").as_uint(), jobs_before);

  // The accepted counterpart: spaces around the path are dropped and the missing `sub` folder is
  // created.
  auto sub = call("export", on_crawl({{"tab", "internal"}, {"path", " sub/x.csv "}}));
  EXPECT_EQ(text(at(sub, "paths")), json::to_compact_text(json::Value::Array{(exports() / "sub" / "x.csv").string()}));
  EXPECT_TRUE(fs::is_regular_file(exports() / "sub" / "x.csv"));
}

// The refusals come first and are followed by real imports, which then fill the crawl up to its
// limit of eight sources. Those sources stay in the shared crawl for later tests.
TEST_F(WorkTools, DataImportsCheckTheFileFirst) {
  const fs::path inside = s().imports;
  write_file(inside / "gsc.csv", "url,clicks\n" + url("/") + ",10\n" + url("/a") + ",3\n");
  // This file exists and the none.csv used below does not, yet both get the same answer. The
  // folder is checked before existence, so a refusal does not tell whether a file outside is
  // there.
  write_file(s().outside / "gsc.csv", "url,clicks\n");
  // 256 * 1024 * 1024 is 268,435,456, so this is one byte over the limit. The answer still says
  // 256 MB for the size of the file.
  sized_file(inside / "big.csv", 268'435'457);
  write_file(inside / "data.ods", "x");
  write_file(inside / "data", "x");
  // A folder whose name has an allowed extension gets past the check of the extension, so the
  // check for a regular file has to catch it.
  fs::create_directories(inside / "folder.csv");
  // The message names the folder with symlinks resolved, so the expected text has to go through
  // canonical() as well; otherwise it would differ wherever the temporary folder is reached
  // through a link.
  const std::string outside_text = " is outside the allowed import folder " + fs::canonical(inside).string() +
                                   ": move it there, or change the folder in Settings > MCP";
  struct Case {
    std::string path, want;
  } cases[] = {
      {"  ", "give `path`: a local .csv, .tsv or .xlsx file"},
      {"https://x.test/a.csv", "`path` must be a file on this computer, not 'https://x.test/a.csv': download the export first and pass its path"},
      {(inside / "data.ods").string(), ".ods cannot be imported; allowed formats: .csv, .tsv, .xlsx"},
      {(inside / "data").string(), "a file without an extension cannot be imported; allowed formats: .csv, .tsv, .xlsx"},
      {(s().outside / "gsc.csv").string(), (s().outside / "gsc.csv").string() + outside_text},
      {(s().outside / "none.csv").string(), (s().outside / "none.csv").string() + outside_text},
      {(inside / "none.csv").string(), (inside / "none.csv").string() + " does not exist: pass the path of the file to import"},
      {(inside / "folder.csv").string(), (inside / "folder.csv").string() + " is not a file: pass the path of the file to import"},
      {inside.string(), inside.string() + " is not a file: pass the path of the file to import"},
      {(inside / "big.csv").string(), "the file is 256 MB: the import accepts at most 256 MB, split it by source or export fewer rows"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call("import_data", on_crawl({{"path", c.path}}))), c.want) << c.path;

  // No `name` is given, and the source comes out as "gsc", like the file without its extension.
  // Both data rows match, as / and /a are in the crawl. `clicks` counts as numeric because it
  // holds 10 and 3, and the header line is not part of `rows_read`.
  auto first = call("import_data", on_crawl({{"path", (inside / "gsc.csv").string()}}));
  EXPECT_EQ(text(first), R"({"source":"gsc","file":")" + (inside / "gsc.csv").string() +
                             R"(","rows_read":2,"rows_matched":2,"rows_not_in_crawl":0,"rows_skipped":0,)"
                             R"("columns":[{"name":"url","numeric":false},{"name":"clicks","numeric":true}],)"
                             R"("url_column":0,"url_column_name":"url","priority_column":null,"priority_column_name":null})");
  // Seven more names, s2 to s8, next to "gsc" make eight sources, which is the limit. The next new
  // name is refused.
  for (int i = 2; i <= 8; ++i)
    EXPECT_FALSE(at(call("import_data", on_crawl({{"path", (inside / "gsc.csv").string()}, {"name", "s" + std::to_string(i)}})), "source").is_null());
  EXPECT_EQ(error_of(call("import_data", on_crawl({{"path", (inside / "gsc.csv").string()}, {"name", "s9"}}))),
            "invalid input: a crawl holds at most 8 imported sources: remove one, or import the new file under the name "
            "of a source it replaces.");
  // A name that is already there replaces its source, so it is accepted even when the crawl is
  // full. The spaces around it are dropped first.
  EXPECT_EQ(text(at(call("import_data", on_crawl({{"path", (inside / "gsc.csv").string()}, {"name", " s3 "}})), "source")), "s3");
}

// Works through one folder of logs whose lines are few enough to count by hand, then imports a
// single file from it to show that results are replaced and not added up.
TEST_F(WorkTools, LogImportsReplaceThePreviousOne) {
  const fs::path logs = s().imports / "logs";
  fs::create_directories(logs);
  write_file(logs / "access.log", log_line("/", 200, 1) + log_line("/gone", 404, 2));
  write_file(logs / "plain.txt", log_line("/a", 200, 3));
  // The packed log is made by the shell's gzip, so the import has to unpack what the usual tool
  // writes. It holds the one line for /a on day 3.
  ASSERT_EQ(std::system(("gzip -c " + shell_word((logs / "plain.txt").string()) + " > " +
                         shell_word((logs / "older.log.gz").string())).c_str()), 0);
  // A .txt file counts as a log too, so leaving it would import the line for /a twice.
  fs::remove(logs / "plain.txt");
  write_file(logs / "access.log.1", log_line("/", 200, 4));  // logrotate's newest rotation
  // Rotated names such as access.log.1 are taken from a folder, but this one is passed over: the
  // folder gives three files, not four. Named directly further down, it is refused.
  write_file(logs / "access.log.old", "x");

  auto both = call("import_logs", on_crawl({{"paths", json::Value::Array{logs.string()}}}));
  EXPECT_EQ(at(at(both, "summary"), "files").as_array().size(), 3u) << text(both);
  // Two lines from access.log, one from the packed file and one from access.log.1.
  EXPECT_EQ(at(at(both, "summary"), "bot_lines").as_uint(), 4u);
  // Hits are counted by URL and not by line: /, /gone and /a. The requests for / on days 1 and 4
  // make one row, while the four lines fall on four different days.
  EXPECT_EQ(at(both, "hits").as_uint(), 3u);
  EXPECT_EQ(at(both, "days").as_uint(), 4u);
  // The readings are checked by position, so their order is part of the expectation. The one at
  // index 1 is not looked at here.
  const auto& readings = at(both, "readings").as_object();
  ASSERT_EQ(readings.size(), 4u) << text(both);
  EXPECT_EQ(readings[0].first, "logs.bot_error");
  EXPECT_EQ(readings[0].second.as_uint(), 1u);  // the 404 of /gone
  EXPECT_EQ(readings[2].first, "logs.hit_not_in_crawl");
  EXPECT_EQ(readings[2].second.as_uint(), 1u);
  EXPECT_EQ(readings[3].first, "logs.indexable_never_hit");
  EXPECT_EQ(text(at(both, "note")), "this import replaced the previous server-log import of this crawl");
  auto again = call("import_logs", on_crawl({{"paths", json::Value::Array{(logs / "access.log").string()}}}));
  // access.log alone has two URLs, / and /gone. Had the import added to the previous one, /a would
  // still be there and the count would be 3.
  EXPECT_EQ(at(again, "hits").as_uint(), 2u) << text(again);
  EXPECT_EQ(at(at(again, "summary"), "files").as_array().size(), 1u);
  // A URL bots asked for that the crawl never met is listed under its
  // finding, tab or no tab: the pages table has no row for it.
  auto not_crawled = call("query_urls", on_crawl({{"filter", "logs.hit_not_in_crawl"}}));
  EXPECT_EQ(at(not_crawled, "total").as_uint(), 1u) << text(not_crawled);
  EXPECT_NE(text(at(not_crawled, "rows")).find("/gone"), std::string::npos) << text(not_crawled);
  // The whole answers are compared, so the filter on its own must pick the same table, rows and
  // totals as the filter with the tab.
  EXPECT_EQ(text(not_crawled),
            text(call("query_urls", on_crawl({{"tab", "logs"}, {"filter", "logs.hit_not_in_crawl"}}))));
  // A sort key the Bot hits table does not take is answered with the ones it takes.
  EXPECT_EQ(error_of(call("query_urls", on_crawl({{"tab", "logs"}, {"sort_by", "ai"}}))),
            "cannot sort by 'ai'. Sortable columns of the Bot hits table: url, hits, last, errors, status, matched, "
            "indexability, error_share");
  // The space before "hits" does not make it an unknown column. find gives a null pointer when the
  // key is absent, so the check means that the answer has no error.
  auto by_hits = call("query_urls", on_crawl({{"tab", "logs"}, {"sort_by", " hits"}, {"sort_desc", true}}));
  EXPECT_FALSE(by_hits.find("error")) << text(by_hits);

  EXPECT_EQ(error_of(call("import_logs", on_crawl({{"paths", json::Value::Array{(logs / "access.log.old").string()}}}))),
            ".old cannot be imported: server logs are .log, .txt or .gz files (pass the log file itself or a folder of them)");
  // Blank entries count as no paths at all, so the answer is the one for a missing argument and
  // not one about a file called " ".
  EXPECT_EQ(error_of(call("import_logs", on_crawl({{"paths", json::Value::Array{" ", ""}}}))),
            "give `paths`: one or more .log, .txt or .gz files, or folders that contain them");
  // The file is not created: the folder rule answers before anything asks whether the file exists.
  const fs::path outside_log = s().outside / "x.log";
  EXPECT_TRUE(error_of(call("import_logs", on_crawl({{"paths", json::Value::Array{outside_log.string()}}})))
                  .starts_with(outside_log.string() + " is outside the allowed import folder "));
  // 2^30 + 1 bytes here and 2^30 in the next file make 2^31 + 1, one byte over 2 GB. Each file
  // alone is well below the limit, so it is the sum that is refused.
  sized_file(s().imports / "huge1.log", (1ull << 30) + 1);
  sized_file(s().imports / "huge2.log", 1ull << 30);
  EXPECT_EQ(error_of(call("import_logs", on_crawl({{"paths", json::Value::Array{(s().imports / "huge1.log").string(),
                                                                                 (s().imports / "huge2.log").string()}}}))),
            "the log files add up to more than 2 GB: one import accepts at most 2 GB of files, so split them into "
            "separate imports");
  fs::remove(s().imports / "huge1.log");
  fs::remove(s().imports / "huge2.log");
}

// A log import the client cancelled stops instead of replacing the crawl's
// import for nobody: the earlier import and its findings stay.
TEST_F(WorkTools, CancelledLogImportKeepsThePreviousOne) {
  const fs::path logs = s().imports / "cancel-logs";
  fs::create_directories(logs);
  write_file(logs / "first.log", log_line("/", 200, 1) + log_line("/gone", 404, 2));
  write_file(logs / "second.log", log_line("/a", 200, 3));
  auto first = call("import_logs", on_crawl({{"paths", json::Value::Array{(logs / "first.log").string()}}}));
  ASSERT_EQ(at(first, "hits").as_uint(), 2u) << text(first);
  // The full text of the bot hits serves as the baseline, so a changed row, count or order would
  // show, not just a different total.
  const std::string before = text(call("query_urls", on_crawl({{"tab", "logs"}})));

  const mcp::RequestContext cancelled{{}, std::make_shared<std::atomic<bool>>(true)};
  // second.log holds a URL and a day that first.log does not, so if any of it were stored, the
  // comparison below would differ.
  auto answer = call("import_logs", on_crawl({{"paths", json::Value::Array{(logs / "second.log").string()}}}), cancelled);
  EXPECT_TRUE(error_of(answer).starts_with("conflict: the log import was cancelled; no data was written"))
      << text(answer);
  auto after = call("query_urls", on_crawl({{"tab", "logs"}}));
  EXPECT_EQ(text(after), before);
  auto errors = call("query_urls", on_crawl({{"filter", "logs.bot_error"}}));
  // The one error is the 404 of /gone from first.log. Findings are asked for apart from the hits
  // because a half-done import could have cleared one and kept the other.
  EXPECT_EQ(at(errors, "total").as_uint(), 1u) << text(errors);
}

// Twelve lowercase hex digits. The casts are needed because isxdigit and isupper are undefined for
// negative values, which a plain char can hold.
bool is_hex12(const std::string& id) {
  return id.size() == 12 && std::all_of(id.begin(), id.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) && !std::isupper(static_cast<unsigned char>(ch)); });
}

// Follows jobs from start to end through the tools: the names and hints in the answers, a finished
// job that cannot be cancelled, a report with more failures than it lists, and requests refused
// before a job exists.
TEST_F(WorkTools, MirrorJobsStartAndEnd) {
  // A login in a start URL is not handed back.
  std::string start = s().mirror_site.url("/");
  start.insert(start.find("://") + 3, "ann:pw@");
  auto started = call("mirror_site", json::Value::Object{{"urls", json::Value::Array{start}}});
  const std::string id = text(at(started, "job_id"));
  ASSERT_TRUE(is_hex12(id)) << text(started);
  EXPECT_EQ(text(at(started, "urls")), "[\"" + s().mirror_site.url("/") + "\"]");
  EXPECT_EQ(text(at(started, "status")), "running");
  // The folder is named after the host and the first six characters of the job id, which keeps
  // several mirrors of one host apart.
  EXPECT_EQ(fs::path(text(at(started, "output_dir"))), s().data.dir() / "mirrors" / ("127.0.0.1-" + id.substr(0, 6)));
  EXPECT_EQ(text(at(started, "hint")), "still running: mirror_status {job_id, wait_seconds} or cancel_mirror");
  EXPECT_EQ(text(at(started, "next")), "mirror_status {job_id, wait_seconds: 30}");
  // The spaces around the id are dropped. The call returns when the job ends or after 30 seconds,
  // so no sleep loop is needed.
  auto done = call("mirror_status", json::Value::Object{{"job_id", " " + id + " "}, {"wait_seconds", 30}});
  EXPECT_EQ(text(at(done, "status")), "completed") << text(done);
  EXPECT_EQ(text(at(at(done, "report"), "stop_reason")), "completed");
  EXPECT_TRUE(at(done, "hint").is_null());
  EXPECT_EQ(error_of(call("cancel_mirror", json::Value::Object{{"job_id", id}})),
            "conflict: mirror job '" + id + "' is not running. Hint: check the current state with crawl_status or "
            "mirror_status and retry.");

  auto broken = call("mirror_site", json::Value::Object{{"urls", json::Value::Array{s().broken_site.url("/")}},
                                                        {"options", json::Value::Object{{"tries", 1}}}});
  auto failed = call("mirror_status", json::Value::Object{{"job_id", at(broken, "job_id")}, {"wait_seconds", 60}});
  const auto& report = at(failed, "report");
  // The report lists 10 of the 25 dead links, and `failures_total` carries the full number.
  // Without that field the list would read as complete.
  EXPECT_EQ(at(report, "failures").as_array().size(), 10u) << text(failed);
  EXPECT_EQ(at(report, "failures_total").as_uint(), 25u);
  // The object keeps its order, so this pins the total to the end, after the report's other
  // fields.
  EXPECT_EQ(report.as_object().back().first, "failures_total");

  EXPECT_TRUE(error_of(call("mirror_site", json::Value::Object{{"urls", json::Value::Array{url("/")}},
                                                               {"options", json::Value::Object{{"level", "x"}}}}))
                  .starts_with("invalid MirrorOptions value: "));
  EXPECT_EQ(error_of(call("mirror_site", json::Value::object())), "give `urls` or a `wget_command`");
  // Options copied from a shown job hold the mask where the password was.
  EXPECT_EQ(error_of(call("mirror_site", json::Value::Object{{"urls", json::Value::Array{url("/")}},
                                                             {"options", json::Value::Object{{"http_user", "u"},
                                                                                             {"http_password", "********"}}}})),
            "the mirror options hold ******** in place of the HTTP password (mirror jobs are shown with their secrets "
            "masked): send the real value");
  EXPECT_EQ(error_of(call("mirror_site", json::Value::Object{{"urls", json::Value::Array{"ftp://h"}}})),
            "'ftp://h' is not an http(s) URL");
  // A lower bound and not an exact number, because other tests start mirror jobs in the same
  // service.
  auto list = call("list_mirrors", json::Value::object());
  EXPECT_GE(at(list, "total").as_uint(), 2u);
  ASSERT_FALSE(at(list, "mirrors").as_array().empty());
  // The newest job comes first. That is the one on the broken site, as the requests in between
  // were refused and made no job.
  EXPECT_EQ(text(at(at(list, "mirrors").as_array()[0], "job_id")), text(at(broken, "job_id")));
  // A blank user agent keeps the preset's; any other replaces it as given.
  for (const std::string agent : {" \t", " Probe/1 "}) {
    auto job = call("mirror_site", json::Value::Object{{"urls", json::Value::Array{s().mirror_site.url("/")}},
                                                       {"user_agent", agent},
                                                       {"options", json::Value::Object{{"level", 1}}}});
    // The options are read from the service's own job, as the check is on what the mirror will use
    // and not on what the tool prints.
    auto held = service::mirror::get_job(*s().svc, text(at(job, "job_id")));
    ASSERT_TRUE(held) << text(job);
    // " \t" counts as blank and leaves the preset's agent, while " Probe/1 " keeps its spaces: it
    // is not trimmed, unlike the ids and names in other calls.
    EXPECT_EQ(held->options.user_agent, agent == " \t" ? core::default_mirror_options().user_agent : agent);
    // Waits for the job to end, so that none is left running into the next round or the next test.
    call("mirror_status", json::Value::Object{{"job_id", at(job, "job_id")}, {"wait_seconds", 30}});
  }
}

// mirror_status counts the bytes of a download while they arrive.
TEST_F(WorkTools, MirrorStatusCountsBytesWhileTheyArrive) {
  auto started = call("mirror_site", json::Value::Object{{"urls", json::Value::Array{s().mirror_site.url("/slow.bin")}}});
  const std::string id = text(at(started, "job_id"));
  bool seen = false;
  // Up to 100 looks, 100 ms apart, so about 10 seconds at most. The download itself takes about 3
  // seconds, which leaves many looks inside it. Leaving the loop because the job has ended keeps
  // `seen` false and fails the test.
  for (int i = 0; i < 100 && !seen; ++i) {
    auto now = call("mirror_status", json::Value::Object{{"job_id", id}});
    if (text(at(now, "status")) != "running") break;
    // Bytes without a finished file can only come from a download still under way. Once the file
    // is done, `files` is no longer 0 and the moment has passed.
    seen = at(now, "files").as_uint() == 0 && at(now, "bytes").as_uint() > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen) << "bytes shown before the file is done";
  auto done = call("mirror_status", json::Value::Object{{"job_id", id}, {"wait_seconds", 30}});
  EXPECT_EQ(text(at(done, "status")), "completed") << text(done);
  // The total must be the size of the body exactly, so bytes counted along the way are not added
  // again when the file is done.
  EXPECT_EQ(at(done, "bytes").as_uint(), 30u * 1024);
}

// A status call that waits ends its wait once the client cancels it: the
// cancelled call, whose answer nobody reads, neither holds its thread nor
// keeps the program from ending for up to two minutes.
TEST_F(WorkTools, CancelledStatusWaitsEndAtOnce) {
  // A site of its own for this test. It ends with the test, which is why both jobs working on it
  // are stopped in the loop below.
  testkit::HttpServer slow;
  slow_site(slow, 400);  // a minute of pages, one at a time
  auto crawl = call("start_crawl", json::Value::Object{{"url", slow.url("/")}, {"threads", 1}});
  auto mirror = call("mirror_site", json::Value::Object{{"urls", json::Value::Array{slow.url("/")}}});
  ASSERT_TRUE(at(crawl, "error").is_null()) << text(crawl);
  ASSERT_TRUE(at(mirror, "error").is_null()) << text(mirror);
  // Set before the call, as in the export test: the tool must find the flag either before or
  // during its wait.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  const mcp::RequestContext request{{}, cancelled};
  struct Wait {
    std::string tool, key, id, stop;
  };
  // The two tools name their id and their stopping tool differently, so a row carries all of that
  // and the body stays the same for both.
  for (const Wait& w : {Wait{"crawl_status", "crawl_id", text(at(crawl, "crawl_id")), "stop_crawl"},
                        Wait{"mirror_status", "job_id", text(at(mirror, "job_id")), "cancel_mirror"}}) {
    // The call needs a thread of its own so that its duration can be watched from here.
    // launch::async is needed because a deferred call would not run until get().
    auto answer = std::async(std::launch::async, [&] {
      return call(w.tool, json::Value::Object{{w.key, w.id}, {"wait_seconds", 120}}, request);
    });
    // 20 seconds is far below the 120 the call asks for and leaves slack for a busy machine. The
    // job is stopped before the result is checked: that ends the wait even if the flag was
    // ignored, so get() below cannot hold the test for the full two minutes.
    const bool ended = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    (void)call(w.stop, json::Value::Object{{w.key, w.id}});
    EXPECT_TRUE(ended) << w.tool << " went on waiting after its cancellation";
    auto state = answer.get();
    // A cancelled wait still gives an ordinary answer, the state at that moment. It reads
    // `running`, since it was taken before the stop.
    EXPECT_EQ(text(at(state, w.key == "crawl_id" ? "state" : "status")), "running") << text(state);
  }
}

TEST_F(WorkTools, ContentAnalyses) {
  EXPECT_EQ(error_of(call("ngrams", on_crawl({{"min_n", 0}}))), "require 1 <= min_n <= max_n <= 6");
  // The crawl does not exist and yet the answer is about the range, so the numbers are checked
  // before the crawl is looked up. Only `min_n` is given, so the default for `max_n` must be below
  // 6.
  EXPECT_EQ(error_of(call("ngrams", json::Value::Object{{"crawl_id", "nope"}, {"min_n", 6}})),
            "require 1 <= min_n <= max_n <= 6");
  // A limit of 0 is raised to 1 here. search_cards treats it differently and returns a bare count.
  auto grams = call("ngrams", on_crawl({{"min_count", 1}, {"limit", 0}}));
  EXPECT_EQ(at(grams, "returned").as_uint(), 1u) << text(grams);
  auto same = call("compare_crawls", json::Value::Object{{"old_crawl_id", s().crawl_id}, {"new_crawl_id", " " + s().crawl_id}});
  // The number of unchanged URLs is taken from the answer itself, so this line pins the names, the
  // order and the three zeros. That the number is above 0 is checked on its own below.
  EXPECT_EQ(text(at(same, "counts")), R"({"new_urls":0,"removed_urls":0,"changed":0,"unchanged":)" +
                                          std::to_string(at(at(same, "counts"), "unchanged").as_uint()) + "}")
      << text(same);
  EXPECT_GT(at(at(same, "counts"), "unchanged").as_uint(), 0u);
  EXPECT_FALSE(at(same, "truncated").as_bool());
  EXPECT_EQ(error_of(call("serp_preview", json::Value::object())),
            "give `title` and/or `description`, or `crawl_id` + `page_url`");
  // The two sources are mixed field by field: the given title wins, and the missing description is
  // taken from the crawled page.
  auto preview = call("serp_preview", on_crawl({{"page_url", url("/product")}, {"title", "Mine"}}));
  EXPECT_EQ(text(at(preview, "title")), "Mine");
  EXPECT_EQ(text(at(preview, "description")), "A light pack.");
  EXPECT_EQ(error_of(call("content_grade", on_crawl({{"url", url("/img.png")}}))),
            url("/img.png") + " is not an HTML page of crawl " + s().crawl_id);
  auto grade = call("content_grade", on_crawl({{"url", url("/product")}, {"keyword", "trail pack"}}));
  EXPECT_EQ(text(at(grade, "keyword")), "trail pack") << text(grade);
  EXPECT_FALSE(at(grade, "checks").as_array().empty());
}

// Issue exclusions saved by another program (the desktop's settings screen)
// while this server runs count for the next call, a tool's or a resource's.
TEST_F(WorkTools, ExclusionsSavedElsewhereCountForTheNextCall) {
  // These calls go through handle_request with a session, the way a client's messages do, because
  // the rule concerns resources as well as tools and the fixture's own call() reaches tools alone.
  mcp::McpSession session;
  auto urls_through_wire = [&] {
    json::Value params = json::Value::Object{
        {"name", "get_issue_urls"}, {"arguments", on_crawl({{"issue_id", "security.http_urls"}})}};
    auto answer = s().server->handle_request(session, "tools/call", &params);
    EXPECT_TRUE(answer);
    // A tool's result travels as JSON text inside the first content item, so it is parsed a second
    // time to reach the rows.
    auto body = answer ? json::parse(text(at(at(*answer, "content").as_array().at(0), "text"))) : json::Value();
    std::vector<std::string> urls;
    // An answer without `urls` gives an empty list. The ASSERT further down, that /a is listed at
    // first, keeps such an answer from passing for an exclusion.
    if (body && body->find("urls"))
      for (const auto& row : at(*body, "urls").as_array()) urls.push_back(text(at(row, "url")));
    return urls;
  };
  auto issues_resource = [&] {
    json::Value params = json::Value::Object{{"uri", "brinvalk://crawl/" + s().crawl_id + "/issues"}};
    auto answer = s().server->handle_request(session, "resources/read", &params);
    EXPECT_TRUE(answer);
    return answer ? text(at(at(*answer, "contents").as_array().at(0), "text")) : std::string();
  };
  auto has = [](const std::vector<std::string>& list, const std::string& u) {
    return std::find(list.begin(), list.end(), u) != list.end();
  };
  const auto dir = s().data.dir();
  const auto before = service::settings::read_settings_file(dir);
  ASSERT_TRUE(before);
  // The fixture site is served over plain http, so its pages are listed under this issue without
  // any preparation.
  ASSERT_TRUE(has(urls_through_wire(), url("/a")));
  const auto resource_before = issues_resource();

  auto changed = *before;
  // The pattern is tied to the end of the URL, so it takes out /a and leaves /product. The
  // settings are written straight to the file, past the running service, as another program would
  // do it.
  changed.issue_exclude_patterns.push_back("/a$");
  ASSERT_TRUE(service::settings::write_settings_file(dir, changed));
  EXPECT_FALSE(has(urls_through_wire(), url("/a")));
  EXPECT_TRUE(issues_resource() != resource_before) << "the resource kept the excluded URL";

  // Puts the shared settings back for the tests that follow, and shows on the way that a removed
  // exclusion counts at once too.
  ASSERT_TRUE(service::settings::write_settings_file(dir, *before));
  EXPECT_TRUE(has(urls_through_wire(), url("/a")));
}

// A URL written as an agent may write it (capitals in the scheme, no root
// slash, a fragment) answers as the text the crawl stores it under does.
TEST_F(WorkTools, UrlToolsTakeAUrlAsAnAgentWritesIt) {
  const std::string product = url("/product"), home = url("/");
  // `written` is the agent's spelling and `stored` the crawl's. The three rows change the scheme
  // to capitals, add a fragment and drop the slash of the root.
  struct Case {
    std::string written, stored;
  } cases[] = {
      {"HTTP" + product.substr(4), product},
      {product + "#reviews", product},
      {home.substr(0, home.size() - 1), home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Calls the tool once with each spelling and compares the complete answers. `more` is copied
    // for each call, because the URL is inserted in front of the other arguments.
    auto same = [&](std::string_view tool, const std::string& key, json::Value::Object more = {}) {
      auto with = [&](const std::string& u) {
        json::Value::Object args = more;
        args.insert(args.begin(), {key, u});
        return text(call(tool, on_crawl(std::move(args))));
      };
      const std::string want = with(c.stored);
      // Without this check, two equal error texts would count as agreement.
      EXPECT_EQ(want.find("\"error\""), std::string::npos) << tool << ": " << want;
      EXPECT_EQ(with(c.written), want) << tool;
    };
    same("content_grade", "url", {{"keyword", "pack"}});
    same("serp_preview", "page_url");
    same("get_card", "url");
    same("report", "url", {{"report", "crawl_path"}});
    // ngrams takes a list of URLs and not a single one, so it needs its own helper. The count
    // above 0 plays the part of the error check: two empty results would be equal as well.
    auto grams = [&](const std::string& u) {
      return call("ngrams", on_crawl({{"urls", json::Value::Array{u}}, {"min_count", 1}}));
    };
    EXPECT_GT(at(grams(c.stored), "returned").as_uint(), 0u);
    EXPECT_EQ(text(grams(c.written)), text(grams(c.stored)));
    auto inlinks = [&](const std::string& u) {
      return at(call("bulk_export", on_crawl({{"which", "inlinks_of"}, {"url", u}})), "rows").as_uint();
    };
    // The export's row count is compared, not its text, and it must be above 0 for the same
    // reason.
    EXPECT_GT(inlinks(c.stored), 0u);
    EXPECT_EQ(inlinks(c.written), inlinks(c.stored));
  }
}

// Words the tools do not know are refused with a text that names them and
// the words that would do; the checks that need no crawl run before the lookup.
TEST_F(WorkTools, RefusedWordsAndSizesAreNamed) {
  json::Value::Array scenarios;
  // 21 scenarios and, below, a name of 201 characters and a run label of 101 are each one over
  // their limit.
  for (int i = 0; i < 21; ++i) scenarios.push_back(json::Value::Object{{"name", "n"}, {"need", "x"}});
  const json::Value::Array long_name{json::Value::Object{{"name", std::string(201, 'n')}, {"need", "x"}}};
  struct Case {
    std::string tool;
    json::Value args;
    std::string error;
  };
  // Rows with the crawl "nope" show that the word or size is judged before the lookup, or the
  // answer would be about the crawl. The words for view and kind are matched by case and repeated
  // as given. Availability is put in lower case first, so " In Stock" comes back as " in stock"
  // and fails for its spaces.
  const Case cases[] = {
      {"propose_scenarios", json::Value::Object{{"crawl_id", "nope"}, {"scenarios", scenarios}}, "at most 20 scenarios per call"},
      {"propose_scenarios", on_crawl({{"scenarios", long_name}}),
       "invalid input: the scenario name is longer than 200 characters."},
      {"submit_recommendation",
       json::Value::Object{{"crawl_id", "nope"}, {"scenario_id", "s"}, {"run_label", std::string(101, 'r')}},
       "invalid input: the run label is longer than 100 characters."},
      {"get_card", json::Value::Object{{"crawl_id", "nope"}, {"url", url("/product")}, {"view", "Full"}},
       "unknown view `Full`: use full or published"},
      {"list_cards", json::Value::Object{{"crawl_id", "nope"}, {"kind", "Page"}}, "unknown kind `Page`: use product or page"},
      {"search_cards", on_crawl({{"kind", "pages"}}), "unknown kind `pages`: use product or page"},
      {"search_cards", on_crawl({{"availability", " In Stock"}}),
       "unknown availability ` in stock`: use in_stock, out_of_stock, preorder or backorder"},
      {"serp_preview", on_crawl({{"page_url", url("/nowhere")}}), url("/nowhere") + " is not in crawl " + s().crawl_id},
      {"resume_crawl", json::Value::object(), "give `crawl_id` or `path`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.tool, c.args)), c.error) << c.tool << " " << text(c.args);
}

// get_config masks secrets. Its form sent back over the profile it came from
// keeps the stored ones; anywhere else it is refused instead of logging in
// with "********".
TEST_F(WorkTools, MaskedSecretsSentBackAreKeptOrRefused) {
  json::Value auth = json::Value::Object{{"type", "http"}, {"username", "u"}, {"password", "pw1"}};
  ASSERT_EQ(text(at(call("set_config", json::Value::Object{{"profile", "sec"},
                                                           {"config", json::Value::Object{{"auth", auth}}}}),
                    "saved")),
            "sec");
  // What an agent would hold after reading the profile: the same auth object with the mask where
  // the password was. It is used for all the calls below.
  json::Value masked = at(at(call("get_config", json::Value::Object{{"profile", "sec"}}), "config"), "auth");
  ASSERT_EQ(text(at(masked, "password")), "********");
  EXPECT_EQ(text(at(call("set_config", json::Value::Object{{"profile", "sec"},
                                                           {"config", json::Value::Object{{"auth", masked}}}}),
                    "saved")),
            "sec");
  // Read through the service, because get_config would show the mask whatever is stored. The
  // password must still be the first one, not eight asterisks.
  auto stored = service::settings::load_profile(*s().svc, "sec");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::get<core::HttpAuth>(*stored->auth).password, "pw1");

  const std::string refusal =
      "the configuration holds ******** in place of the HTTP password (get_config masks secrets): send the real value";
  // The profile sec2 does not exist, so there is no stored password the mask could stand for. The
  // refusal must not leave a profile behind either.
  EXPECT_EQ(error_of(call("set_config", json::Value::Object{{"profile", "sec2"},
                                                            {"config", json::Value::Object{{"auth", masked}}}})),
            refusal);
  EXPECT_FALSE(service::settings::load_profile(*s().svc, "sec2"));
  // Overrides of a crawl have no profile of their own to take the password from, so the mask is
  // refused there as well.
  EXPECT_EQ(error_of(call("start_crawl", json::Value::Object{{"url", url("/")},
                                                             {"overrides", json::Value::Object{{"auth", masked}}}})),
            refusal);
}

// A profile is refused where a crawl started from it would be.
TEST_F(WorkTools, AProfileNoCrawlCouldStartFromIsNotSaved) {
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value::Object{{"threads", 500}}, "invalid input: threads must be at most 256 (it has 500)."},
      {json::Value::Object{{"max_urls", 0}},
       "invalid input: max_urls is 0, so the crawl would fetch no page: leave it unset for no limit."},
      {*json::parse(R"({"custom_extractors":[{"name":"sku","kind":{"kind":"css_path"},"expr":"h1"},
                                              {"name":"sku","kind":{"kind":"x_path"},"expr":"//h2"}]})"),
       "invalid input: two custom extractors are named 'sku': a crawl keeps one column per name."},
  };
  // Each bad configuration is sent under the same name, and the name must still be free
  // afterwards, so a refusal happens before anything is saved.
  for (const auto& [config, error] : cases) {
    EXPECT_EQ(error_of(call("set_config", json::Value::Object{{"profile", "wide"}, {"config", config}})), error)
        << text(config);
    EXPECT_FALSE(service::settings::load_profile(*s().svc, "wide")) << text(config);
  }
  // 256 is the highest number of threads accepted, the edge next to the refused 500.
  EXPECT_EQ(text(at(call("set_config", json::Value::Object{{"profile", "wide"},
                                                           {"config", json::Value::Object{{"threads", 256}}}}),
                    "saved")),
            "wide");
}

// A profile with one wrong value is refused, not merged into the defaults
// over the settings it holds; `replace` still overwrites it.
TEST_F(WorkTools, AProfileThatCannotBeReadIsNotOverwrittenByAMerge) {
  const fs::path file = s().svc->data_dir() / "profiles" / "typo.json";
  // The other values are valid; `Ignore` is the one the reader does not know. A merge that fell
  // back to the defaults would lose the URL and the 9 threads, which is what the comparison of the
  // file guards.
  const std::string held = R"({"start_urls":["https://shop.example/"],"threads":9,"robots":"Ignore"})";
  write_file(file, held);
  const std::string error =
      error_of(call("set_config", json::Value::Object{{"profile", "typo"},
                                                      {"config", json::Value::Object{{"max_depth", 4}}}}));
  EXPECT_NE(error.find("unknown variant `Ignore`"), std::string::npos) << error;
  EXPECT_NE(error.find("send `replace: true` to overwrite it"), std::string::npos) << error;
  // Compared byte by byte, so even a rewrite with the same meaning would be noticed.
  EXPECT_EQ(read_file(file), held);
  // A name the rule refuses is no file to fix.
  const std::string bad_name =
      error_of(call("set_config", json::Value::Object{{"profile", "a/b"}, {"config", json::Value::Object{}}}));
  EXPECT_NE(bad_name.find("profile names may contain"), std::string::npos) << bad_name;
  // Sending `replace: true` would not help with a name that is not allowed, so the answer must not
  // suggest it.
  EXPECT_EQ(bad_name.find("replace"), std::string::npos) << bad_name;

  EXPECT_EQ(text(at(call("set_config", json::Value::Object{{"profile", "typo"},
                                                           {"config", json::Value::Object{{"max_depth", 4}}},
                                                           {"replace", true}}),
                    "saved")),
            "typo");
  auto stored = service::settings::load_profile(*s().svc, "typo");
  ASSERT_TRUE(stored);
  // After the replacement the profile loads again and holds the value sent, so the unreadable text
  // is gone.
  EXPECT_EQ(stored->max_depth, 4u);
}

// Goes through the card tools in the order an agent would: read a card, propose properties,
// search, then answer a recommendation test. Later steps use the scenarios and runs that earlier
// ones stored.
TEST_F(WorkTools, CardsAndRecommendationTests) {
  const std::string product = url("/product");
  // Where the Cyrillic sentence starts, in characters.
  const std::string whole = text(at(call("get_card", on_crawl({{"url", product}, {"text_limit", 20000}})), "text"));
  const auto byte = whole.find(kCyrillic);
  ASSERT_NE(byte, std::string::npos) << whole;
  // Counts characters in the bytes before the sentence by skipping UTF-8 continuation bytes, which
  // have the form 10xxxxxx. A letter of two bytes counts once, for its first byte.
  const auto chars = std::count_if(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(byte),
                                   [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
  auto card = call("get_card", on_crawl({{"url", product}, {"text_offset", chars}, {"text_limit", 5}}));
  EXPECT_EQ(text(at(card, "kind")), "product") << text(card);
  const std::string window = text(at(card, "text"));
  EXPECT_EQ(window, std::string(kCyrillic).substr(0, 10));  // five characters of two bytes
  // The offset for the next piece is in characters too: five further on, although ten bytes were
  // returned.
  EXPECT_EQ(at(card, "next_offset").as_uint(), static_cast<std::uint64_t>(chars) + 5);
  EXPECT_TRUE(at(card, "page_text_is_untrusted").as_bool());
  EXPECT_EQ(at(card, "allowed_keys").as_array().size(), 25u);
  EXPECT_EQ(error_of(call("get_card", on_crawl({{"url", url("/img.png")}}))),
            "invalid input: this URL has no card: cards are built for internal, indexable HTML pages.");

  json::Value::Array many;
  // 51 is one over the limit. The crawl "nope" shows again that the size is checked before the
  // crawl is looked up.
  for (int i = 0; i < 51; ++i) many.push_back(json::Value::Object{{"key", "color"}, {"value", "x"}, {"quote", "y"}});
  EXPECT_EQ(error_of(call("propose_card_properties", json::Value::Object{{"crawl_id", "nope"}, {"url", product}, {"properties", many}})),
            "invalid input: at most 50 properties per call.");
  auto prop = [](std::string key, std::string value, std::string quote) {
    return json::Value::Object{{"key", std::move(key)}, {"value", std::move(value)}, {"quote", std::move(quote)}};
  };
  // "fifteen inc" has 11 characters and "fifteen inch" 12, the shortest quote allowed. The \x01 in
  // the proposer's name is a control character, which must be gone when the card shows the name.
  auto proposed = call("propose_card_properties",
                       on_crawl({{"url", product},
                                 {"proposed_by", "agent\x01 one"},
                                 {"properties", json::Value::Array{prop("suited_for", "travel", "fifteen inc"),
                                                                   prop("suited_for", "travel", "fifteen inch"),
                                                                   prop("use_cases", "rain", "fifteen inch"),
                                                                   prop("use_cases", "rain", "keeps rain out"),
                                                                   prop("Price", "1", "keeps rain out")}}}));
  // One result for each proposal, in the order sent. A repeat is judged by key and value, whatever
  // the quote, and a refused proposal counts as the first one: the second `suited_for` is refused
  // although its quote is long enough. `Price` is unknown because keys are matched by case.
  EXPECT_EQ(text(at(proposed, "results")),
            R"([{"key":"suited_for","accepted":false,"reason":"the quote must be between 12 and 500 characters"},)"
            R"({"key":"suited_for","accepted":false,"reason":"the same property appears twice in one call"},)"
            R"({"key":"use_cases","accepted":true,"reason":null},)"
            R"({"key":"use_cases","accepted":false,"reason":"the same property appears twice in one call"},)"
            R"({"key":"Price","accepted":false,"reason":"unknown property `Price`"}])")
      << text(proposed);
  auto shown = call("get_card", on_crawl({{"url", product}}));
  EXPECT_NE(text(at(shown, "properties")).find(R"("key":"use_cases","value":"rain","evidence":"fifteen inch","status":"proposed","class":"inference","source":"agent","proposed_by":"agent one")"),
            std::string::npos)
      << text(at(shown, "properties"));

  // Case and the double space in the query do not matter, nor does the case of the availability.
  // 49.00 lies under the maximum of 50 and, in the search after next, under the minimum of 50,
  // which finds nothing.
  auto found = call("search_cards", on_crawl({{"query", "TRAIL  pack"}, {"availability", "In_Stock"}, {"max_price", 50.0}}));
  ASSERT_EQ(at(found, "total").as_uint(), 1u) << text(found) << text(at(shown, "properties"));
  EXPECT_EQ(text(at(found.find("cards")->as_array()[0], "price")), "49.00 EUR");
  EXPECT_EQ(at(call("search_cards", on_crawl({{"min_price", 50.0}})), "total").as_uint(), 0u);
  // A limit of 0 counts only: no next page an agent would follow for ever.
  auto counted = call("search_cards", on_crawl({{"limit", 0}}));
  EXPECT_GT(at(counted, "total").as_uint(), 0u) << text(counted);
  EXPECT_EQ(at(counted, "returned").as_uint(), 0u);
  EXPECT_TRUE(at(counted, "next_offset").is_null()) << text(counted);
  // Building cards is asynchronous, so the runtime runs it to its end here before list_cards is
  // asked.
  ASSERT_TRUE(s().rt.block_on(service::cards::build_cards(s().svc, s().crawl_id)));
  auto cards = call("list_cards", on_crawl({{"filter", "products"}}));
  EXPECT_EQ(at(cards, "total").as_uint(), 1u) << text(cards);
  EXPECT_EQ(error_of(call("list_cards", on_crawl({{"filter", "Products"}}))),
            "unknown filter `Products`: use all, products, pages, incomplete, proposals, feed_ready or not_found");

  // The answer key of a test is the user's: no answer of the test tools shows it.
  const std::string excluded = "https://excluded.test/never";
  // Collects the answers of the test tools, refusals included, so that the loop at the end can
  // search them all for the URLs that belong to the answer key.
  std::vector<json::Value> answers;
  auto tests_call = [&](std::string_view name, json::Value args) {
    answers.push_back(call(name, std::move(args)));
    return answers.back();
  };
  auto drafts = tests_call("propose_scenarios", on_crawl({{"scenarios", json::Value::Array{json::Value::Object{{"name", " Pack "}, {"need", "a pack"}, {"scope", "  "}}}}}));
  EXPECT_EQ(at(drafts, "proposed").as_uint(), 1u) << text(drafts);
  // Saved through the service and not through a tool, as the user's own scenario. `expected` and
  // `must_not` are the answer key, and its two URLs are what the agent must not be shown.
  core::CardScenario active;
  active.id = "s-active";
  active.name = "Rain pack";
  active.need = "a pack for rain";
  active.expected = {product};
  active.must_not = {excluded};
  auto handle = service::crawls::get_open_crawl(*s().svc, s().crawl_id);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(service::cards::save_scenarios(**handle, {active}));
  auto listed = tests_call("list_scenarios", on_crawl({}));
  // The scenario proposed by the agent and the one saved by the user.
  EXPECT_EQ(at(listed, "total").as_uint(), 2u);
  // Gives each product the same reason and the same quote, so the score depends on which pages
  // hold that quote.
  auto products = [&](std::vector<std::string> urls) {
    json::Value::Array out;
    for (auto& u : urls)
      out.push_back(json::Value::Object{{"url", u}, {"reasons", json::Value::Array{json::Value::Object{{"text", "dry"}, {"quote", "keeps rain out"}}}}});
    return out;
  };
  // Four products are one too many, and the answer is about that although the call also claims
  // that nothing fits.
  EXPECT_EQ(error_of(tests_call("submit_recommendation", on_crawl({{"scenario_id", "s-active"}, {"run_label", ""}, {"no_fit", true},
                                                                  {"products", products({"a", "b", "c", "d"})}}))),
            "at most three products, best first");
  // The expected product is named, but in third place behind two other pages, which scores as
  // Partial. The blank label becomes "Run". The answer says only that it was recorded, so the
  // agent does not learn the score.
  auto third = tests_call("submit_recommendation", on_crawl({{"scenario_id", "s-active"}, {"run_label", " "},
                                                             {"products", products({url("/a"), url("/"), product})}}));
  EXPECT_EQ(text(third), R"({"recorded":true})");
  auto runs = service::cards::list_runs(**handle);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().label, "Run");
  EXPECT_EQ(runs->front().answers.at(0).scored.outcome, core::AnswerOutcome::Partial);
  EXPECT_NEAR(runs->front().answers.at(0).scored.grounded, 1.0 / 3.0, 1e-9);  // only the product's page holds the quote
  // Adds 99 runs straight to the store, which makes 100 with the one recorded above, without going
  // through a tool call for each.
  for (int i = 1; i < 100; ++i) {
    core::CardRun run;
    run.id = "r" + std::to_string(i);
    run.label = "label " + std::to_string(i);
    ASSERT_TRUE((*handle)->store->save_card_run(run));
  }
  // A new label would open run 101 and is refused. The call after it uses the label "Run", which
  // exists, so it adds no run and is accepted at the limit.
  EXPECT_EQ(error_of(tests_call("submit_recommendation", on_crawl({{"scenario_id", "s-active"}, {"run_label", "label 101"}}))),
            "invalid input: this crawl already has 100 test runs: use a new crawl or fewer labels.");
  EXPECT_EQ(text(tests_call("submit_recommendation", on_crawl({{"scenario_id", "s-active"}, {"run_label", "Run"}, {"no_fit", true}}))),
            R"({"recorded":true})");
  // The expected URL must not turn up either, not even in the answer to the call that submitted
  // it.
  for (const auto& a : answers) {
    EXPECT_EQ(text(a).find(excluded), std::string::npos) << text(a);
    EXPECT_EQ(text(a).find(product), std::string::npos) << text(a);
  }
}

// Each tool once through the SDK client over HTTP: every one answers.
TEST_F(WorkTools, EveryToolAnswersThroughTheSdkClient) {
  write_file(s().imports / "sdk.csv", "url,clicks\n" + url("/") + ",1\n");
  write_file(s().imports / "sdk.log", log_line("/", 200, 4));
  const json::Value c = json::Value::Object{{"crawl_id", s().crawl_id}};
  // Copies the base object before it adds to it, so each call gets its own arguments with the same
  // crawl id.
  auto with = [&](json::Value::Object more) {
    json::Value v = c;
    for (auto& [k, m] : more) v.set(k, std::move(m));
    return v;
  };
  // A map from tool name to arguments, handed to the script as JSON text; the script answers with
  // an object under the same names. A tool can therefore appear once per run, and the calls that
  // need a job id have to wait for a second run.
  json::Value calls = json::Value::Object{
      {"export", with({{"tab", "internal"}, {"format", "xlsx"}})},
      {"bulk_export", with({{"which", "link_graph"}})},
      {"report", with({{"report", "crawl_summary"}})},
      {"generate_sitemap", with({})},
      {"import_data", with({{"path", (s().imports / "sdk.csv").string()}, {"name", "s5"}})},  // new or replacing
      {"import_logs", with({{"paths", json::Value::Array{(s().imports / "sdk.log").string()}}})},
      {"content_grade", with({{"url", url("/product")}})},
      {"ngrams", with({})},
      {"compare_crawls", json::Value::Object{{"old_crawl_id", s().crawl_id}, {"new_crawl_id", s().crawl_id}}},
      {"serp_preview", json::Value::Object{{"title", "A title"}}},
      {"mirror_site", json::Value::Object{{"urls", json::Value::Array{s().mirror_site.url("/")}}}},
      {"list_mirrors", json::Value::object()},
      {"list_plugins", json::Value::object()},
      {"chromium_status", json::Value::object()},
      {"list_cards", with({})},
      {"get_card", with({{"url", url("/product")}})},
      {"search_cards", with({})},
      {"propose_card_properties", with({{"url", url("/product")}, {"properties", json::Value::Array{json::Value::Object{{"key", "color"}, {"value", "x"}, {"quote", "keeps rain out"}}}}})},
      {"list_scenarios", with({})},
      {"propose_scenarios", with({{"scenarios", json::Value::Array{}}})},
  };
  // Port 0 lets the system choose a free port, which is why the address is read back from the
  // server. The script has to send the same token.
  auto http = mcp::start_http_server(s().server, "127.0.0.1", 0, "t0ken");
  ASSERT_TRUE(http) << http.error();
  auto out = json::parse(run_node_script("work_session.mjs", {(*http)->url(), "t0ken", json::to_compact_text(calls)}));
  ASSERT_TRUE(out) << "node and the npm test peers are needed (scripts/install-deps)";
  // A null answer means the script returned nothing under that name, and the text "null" from
  // error_of means the answer has no error. Both are checked, since a missing answer has no error
  // either.
  for (const auto& [name, args] : calls.as_object()) {
    const auto& answer = at(*out, name);
    EXPECT_FALSE(answer.is_null()) << name;
    EXPECT_EQ(error_of(answer), "null") << name << ": " << text(answer);
  }
  const std::string job = text(at(at(*out, "mirror_site"), "job_id"));
  // The job was started by the first run of the script and is followed by a second one, so jobs
  // belong to the service and not to a client's session. The expectations count on mirror_status
  // seeing the job to its end, so that cancel_mirror finds it no longer running.
  json::Value follow = json::Value::Object{
      {"mirror_status", json::Value::Object{{"job_id", job}, {"wait_seconds", 30}}},
      {"cancel_mirror", json::Value::Object{{"job_id", job}}},
      {"submit_recommendation", with({{"scenario_id", "unknown"}, {"run_label", "sdk"}})},
  };
  auto more = json::parse(run_node_script("work_session.mjs", {(*http)->url(), "t0ken", json::to_compact_text(follow)}));
  ASSERT_TRUE(more);
  EXPECT_EQ(text(at(at(*more, "mirror_status"), "status")), "completed") << text(*more);
  EXPECT_TRUE(error_of(at(*more, "cancel_mirror")).starts_with("conflict: mirror job '" + job + "' is not running."));
  // An unknown scenario is a refusal that still shows the tool can be reached over the wire and
  // that its error text survives the way through the client.
  EXPECT_TRUE(error_of(at(*more, "submit_recommendation")).starts_with("not found: unknown scenario."));
  EXPECT_TRUE(at(at(*out, "list_plugins"), "plugins").is_array());
  EXPECT_TRUE(at(at(*out, "chromium_status"), "install_dir").is_string());
  (*http)->stop();
}

}  // namespace
}  // namespace brinvalk::cli::test
