// `crawl` end to end: the real program against a small site on 127.0.0.1,
// then `issues` and `urls` on what it stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

// Four pages, one of them without a title, and one broken link.
void small_site(testkit::HttpServer& server) {
  // /gone has no route, so a full crawl counts five addresses, the four pages and /gone, and one
  // error. Several tests below rely on these totals, so a new link or page here changes them too.
  server.routes({
      {"/", Response::html(html_page("Home", "<a href=\"/a\">a</a> <a href=\"/b\">b</a> <a href=\"/gone\">gone</a>"))},
      {"/a", Response::html(html_page("Page A", "<a href=\"/\">home</a> <a href=\"/c\">c</a>"))},
      {"/b", Response::html(html_page("Page B", "<a href=\"/\">home</a>"))},
      {"/c", Response::html("<html><body><p>No title here.</p></body></html>")},
  });
}

// Unparsable text fails the test but still gives a null value, so that the caller can go on.
json::Value parse_json(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Follows the keys down nested objects: {"stats", "crawled"} reads v.stats.crawled. A key that is
// not there gives the largest 64-bit number, so that a comparison with an expected count fails and
// no null pointer is followed.
std::uint64_t json_uint(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (auto key : path) {
    at = at->find(key);
    if (!at) return ~0ull;
  }
  return at->as_uint();
}

TEST(CrawlCommand, CrawlsASiteThenIssuesAndUrlsReadIt) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  auto r = data.run({"crawl", server.url("/")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto lines = lines_of(r.out);
  // Asserted, because the lines up to index 5 are read below.
  ASSERT_GE(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0].rfind("crawl      ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("file       " + data.crawls().string() + "/", 0), 0u) << lines[1];
  // Compared whole and not by its start: a stopped crawl prints "Finished (interrupted)" here.
  EXPECT_EQ(lines[2], "state      Finished");
  EXPECT_EQ(lines[3].rfind("pages      5 crawled, 1 errors, ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("findings   ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("health     ", 0), 0u) << lines[5];
  // Progress also goes to the error output, so it cannot be expected to be empty; only an error
  // line is ruled out.
  EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;

  auto issues = data.run({"issues", "latest", "--kind", "error"});
  ASSERT_EQ(issues.code, 0) << issues.err;
  EXPECT_NE(issues.out.find("page_titles.missing"), std::string::npos) << issues.out;
  EXPECT_NE(issues.out.find("response_codes.client_error_4xx"), std::string::npos) << issues.out;
  auto hits = data.run({"--json", "issues", "latest", "--id", "page_titles.missing"});
  auto page_of_hits = parse_json(hits.out);
  EXPECT_EQ(json_uint(page_of_hits, {"total"}), 1u);

  auto broken = data.run({"urls", "latest", "--tab", "response_codes", "--filter", "response_codes.client_error_4xx"});
  ASSERT_EQ(broken.code, 0) << broken.err;
  EXPECT_NE(broken.out.find(server.url("/gone")), std::string::npos) << broken.out;
  // The count goes to the error output, which leaves the rows alone on the standard one.
  EXPECT_EQ(broken.err, "showing 1-1 of 1\n");
  auto searched = data.run({"--json", "urls", "latest", "--search", "Page", "--sort", "address", "--desc"});
  auto found = parse_json(searched.out);
  // "Page" stands in the titles of /a and /b alone, hence two rows; sorted by address from the
  // end, /b comes first. The assertion also guards the index 0 below.
  ASSERT_EQ(json_uint(found, {"total"}), 2u) << searched.out;
  EXPECT_EQ(found.find("rows")->as_array()[0].find("url")->as_string(), server.url("/b"));
}

TEST(CrawlCommand, JsonResultAndTheErrorLimit) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  auto r = data.run({"--json", "crawl", server.url("/")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = parse_json(r.out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.as_object()) keys.push_back(k);
  // Comparing the list of keys fixes their names and their order, so a field added to the result
  // has to be added here as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file", "state", "interrupted", "incomplete", "stats", "issues",
                                            "exports", "import", "saved", "error", "failed_hooks"}));
  EXPECT_EQ(out.find("failed_hooks")->as_array().size(), 0u);
  EXPECT_EQ(out.find("state")->as_string(), "finished");
  EXPECT_EQ(json_uint(out, {"stats", "crawled"}), 5u);
  // Without --save the key is still there, with null as its value.
  EXPECT_TRUE(out.find("saved")->is_null());
  auto errors = json_uint(out, {"issues", "errors"});
  // Asserted above zero because the next limit is errors - 1, which would wrap round in an
  // unsigned number.
  ASSERT_GT(errors, 0u);
  // The limit counts error findings, not the URLs that carry them.
  auto listed = parse_json(data.run({"--json", "issues", "latest"}).out);
  EXPECT_EQ(json_uint(listed, {"error_count"}), errors);

  auto allowed = std::to_string(errors - 1);
  // The limit is the number of errors still allowed. With 2 errors found, a limit of 1 ends with
  // code 3 and a limit of 2 with code 0. The crawl itself finishes either way.
  auto over = data.run({"-q", "crawl", server.url("/"), "--fail-on-errors", allowed});
  EXPECT_EQ(over.code, 3) << over.err;
  EXPECT_NE(over.out.find("state      Finished"), std::string::npos);
  // -q leaves the verdict as the whole error output, so it can be compared exactly.
  EXPECT_EQ(over.err, std::to_string(errors) + " error(s) found, more than the allowed " + allowed + "\n");
  auto at_limit = data.run({"-q", "crawl", server.url("/"), "--fail-on-errors", std::to_string(errors)});
  EXPECT_EQ(at_limit.code, 0) << at_limit.err;
  EXPECT_EQ(at_limit.err, "");

  // A reader that stopped early (`| head`) leaves the verdict to the script.
  RunOptions closed;
  closed.closed_stdout = true;
  // The closed output must change neither the code nor the message, in text and in JSON alike.
  for (bool json : {false, true}) {
    std::vector<std::string> args{"-q", "crawl", server.url("/"), "--fail-on-errors", allowed};
    if (json) args.push_back("--json");
    auto piped = data.run(args, closed);
    EXPECT_EQ(piped.code, 3) << json << ": " << piped.err;
    EXPECT_EQ(piped.err, over.err) << json;
  }
}

// A plugin hook that fails leaves the crawl finished, and the answer names it.
TEST(CrawlCommand, TheResultNamesThePluginHooksThatFailed) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  fs::create_directories(data.dir() / "plugins");
  // The Lua pattern /a$ is anchored at the end, so on_page fails for one page, /a. Level 0 in
  // error() keeps Lua from putting the script's position before the message, which is why the
  // answers below hold just "no a" and "too late".
  std::ofstream(data.dir() / "plugins" / "late.lua")
      << "//! id = \"late\"\n//! name = \"Late\"\n"
         "function on_page(page) if page.url:find('/a$') then error('no a', 0) end end\n"
         "function on_crawl_complete(ctx) error('too late', 0) end\n";
  auto text = data.run({"crawl", server.url("/")});
  ASSERT_EQ(text.code, 0) << text.err;
  auto lines = lines_of(text.out);
  ASSERT_GE(lines.size(), 2u);
  // The failed hooks close the result, one line to a hook, in the order in which they failed. The
  // size check above keeps end() - 2 within the vector.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"plugin     plugin 'late' hook 'on_page' failed: no a",
                                      "plugin     plugin 'late' hook 'on_crawl_complete' failed: too late"}));

  auto r = data.run({"--json", "crawl", server.url("/")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = parse_json(r.out);
  EXPECT_EQ(out.find("state")->as_string(), "finished");
  // Compact text fixes the order of the keys too. One failure leaves a hook switched on, and the
  // state stays "finished".
  EXPECT_EQ(json::to_compact_text(*out.find("failed_hooks")),
            R"([{"plugin":"late","hook":"on_page","failures":1,"error":"no a","switched_off":false},)"
            R"({"plugin":"late","hook":"on_crawl_complete","failures":1,"error":"too late","switched_off":false}])");
}

TEST(CrawlCommand, SaveCopiesTheFinishedCrawl) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  // Neither copies nor deep exists yet: the program has to create the folders on the way to the
  // file.
  auto copy = data.root() / "copies" / "deep" / "site.brinvalk";
  auto r = data.run({"crawl", server.url("/"), "--save", copy.string(), "--name", "my site"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("saved      " + copy.string() + "\n"), std::string::npos) << r.out;
  // The space in the name becomes a hyphen in the file name. Just the end is compared, because a
  // time stamp stands before it.
  EXPECT_NE(r.out.find("-my-site.brinvalk\n"), std::string::npos) << r.out;
  auto stored = store::CrawlStore::open(copy.string());
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ((*stored)->page_count(), 5u);
  // The copy has to be whole in a single file: pages left in a write-ahead log beside it would be
  // lost to whoever takes the .brinvalk file alone. An empty log is accepted.
  EXPECT_FALSE(fs::exists(copy.string() + "-wal") && fs::file_size(copy.string() + "-wal") > 0);
  // Private like the crawl file: it holds the same headers and cookies.
  EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(CrawlCommand, ImportsDataAfterTheCrawlAndWarnsWhenItFails) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  auto csv = data.root() / "gsc.csv";
  {
    // The block closes the file before the program reads it. Two of the three rows are addresses
    // of the site and one is not, which gives 3 read, 2 matched and 1 not in the crawl.
    std::ofstream f(csv);
    f << "URL,Clicks\n" << server.url("/") << ",12\n" << server.url("/a") << ",3\nhttp://elsewhere.test/x,1\n";
  }
  auto r = data.run({"crawl", server.url("/"), "--import-data", csv.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("imported   gsc: 3 rows read, 2 matched, 1 not in crawl, 0 skipped\n"), std::string::npos)
      << r.out;

  auto j = data.run({"--json", "crawl", server.url("/"), "--import-data", csv.string(), "--import-name", " clicks "});
  ASSERT_EQ(j.code, 0) << j.err;
  auto v = parse_json(j.out);
  ASSERT_TRUE(v.find("import")) << j.out;
  // The spaces round the given name are trimmed.
  EXPECT_EQ(v.find("import")->find("source")->as_string(), "clicks");
  EXPECT_EQ(json_uint(v, {"import", "rows_matched"}), 2u);

  // A failed import is a warning: the crawl's own result stands.
  auto bad = data.run({"crawl", server.url("/"), "--import-data", (data.root() / "missing.csv").string()});
  // The code stays 0 and the failure shows in the warning and in the absent "imported" line.
  EXPECT_EQ(bad.code, 0) << bad.err;
  EXPECT_NE(bad.err.find("warning: import failed: "), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out.find("imported   "), std::string::npos) << bad.out;

  // The result names the imported file: a name that is not UTF-8 fails the JSON print.
  auto odd = data.root() / "gsc\xff.csv";
  // A file name may hold any byte but / and zero on Linux, so the copy succeeds and the program
  // can open it; the byte 0xff cannot occur in UTF-8, so printing the name as JSON cannot.
  fs::copy_file(csv, odd);
  auto unprintable = data.run({"--json", "crawl", server.url("/"), "--import-data", odd.string()});
  EXPECT_EQ(unprintable.code, 1) << unprintable.err;
  // The error takes the place of the whole result on the standard output, with code 1: no
  // half-written result comes before it.
  EXPECT_NE(unprintable.out.find("\"message\": \"path contains invalid UTF-8 characters\""), std::string::npos)
      << unprintable.out;
  EXPECT_EQ(unprintable.out.find("\"import\""), std::string::npos) << unprintable.out;
}

TEST(CrawlCommand, RefusalsBeforeAnythingIsCrawled) {
  DataDir data;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"crawl"}, "error: give at least one URL, --list FILE, or a --config / --profile that has start URLs\n"},
      {{"crawl", "http://127.0.0.1:9/", "--threads", "0"}, "error: --threads must be at least 1\n"},
      {{"crawl", "http://127.0.0.1:9/", "--max-urls", "0"},
       "error: --max-urls must be at least 1 (leave it out for no limit)\n"},
      {{"crawl", "--resume"}, "error: no interrupted crawl to resume (see `brinvalk-cli crawls list`)\n"},
      {{"crawl", "--resume", "a.example/", "b.example"},
       "error: no interrupted crawl to resume for https://a.example, https://b.example (see `brinvalk-cli crawls "
       "list`)\n"},
  };
  for (const auto& c : cases) {
    auto r = data.run(c.args);
    EXPECT_EQ(r.code, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Checked once after all the cases, which share one data directory. The folder may exist but
  // must be empty; exists comes first because is_empty throws on a path that is not there.
  EXPECT_FALSE(fs::exists(data.crawls()) && !fs::is_empty(data.crawls()));
}

// A file of the crawls folder that is no crawl has nothing to continue: the
// search passes over it.
TEST(CrawlCommand, ResumeLooksPastADamagedCrawlFile) {
  DataDir data;
  data.make_crawl("20260101-000000-done", "https://done.example/", {"https://done.example/"});
  // The name carries a later time stamp than the crawl above, so a search that begins with the
  // newest file meets this one first.
  std::ofstream(data.crawls() / "20260102-000000-broken.brinvalk") << "not a database";
  auto r = data.run({"crawl", "--resume"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: no interrupted crawl to resume (see `brinvalk-cli crawls list`)\n");
}

// True once a path beginning with /p was requested, which the start page and robots.txt do not
// count for. rfind with position 0 compares the beginning and looks no further.
bool asked_for_a_page(const testkit::HttpServer& server) {
  for (const auto& req : server.requests())
    if (req.path().rfind("/p", 0) == 0) return true;
  return false;
}

// A long name makes a crawl file name of its first 80 characters.
TEST(CrawlCommand, ALongNameIsCutTo80Characters) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  auto r = data.run({"--json", "crawl", server.url("/"), "--name", std::string(300, 'n')});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path file = parse_json(r.out).find("file")->as_string();
  const auto stem = file.stem().string();
  // Just the length of the stamp is used, since its time is not known here: 16 characters and 80
  // of the name make 96.
  ASSERT_EQ(stem.size(), std::string("20260101-000000-").size() + 80) << stem;
  EXPECT_TRUE(stem.ends_with("-" + std::string(80, 'n'))) << stem;
  EXPECT_TRUE(fs::exists(file));
}

TEST(CrawlCommand, CtrlCStopsTheCrawlAndResumeFinishesIt) {
  testkit::HttpServer server;
  // Sixty pages at 150 ms on two threads take about 4.5 seconds, which leaves room for the signal
  // to arrive in the middle.
  slow_site(server, 60);
  DataDir data;
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started crawl(data.argv({"crawl", server.url("/"), "--threads", "2"}), options);
  // Waits up to 5 seconds for four requests, so that something is stored before the stop and most
  // of the pages are still open.
  for (int i = 0; i < 100 && server.requests().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  crawl.signal(SIGINT);
  auto r = crawl.wait();
  ASSERT_EQ(r.code, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("state      Finished (interrupted)\n"), std::string::npos) << r.out;
  // A stopped crawl is not analysed, so the result has no findings line.
  EXPECT_EQ(r.out.find("findings"), std::string::npos) << r.out;
  // The label column is 11 characters wide ("crawl" and six spaces); the id is the rest of the
  // first line.
  auto id = lines_of(r.out)[0].substr(11);
  EXPECT_NE(r.err.find("interrupt received: stopping the crawl; pages in flight go back to the queue for --resume (press Ctrl-C again to exit at once)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("crawl stopped; continue it with `brinvalk-cli crawl --resume --crawl " + id + "`\n"),
            std::string::npos)
      << r.err;

  // The list's State column holds the state word alone; the JSON list says it
  // was interrupted.
  auto listed = data.run({"crawls", "list"});
  // The two spaces after the word show that nothing else follows it in its column.
  EXPECT_NE(listed.out.find(id + "  Finished  "), std::string::npos) << listed.out;
  EXPECT_NE(data.run({"--json", "crawls", "list"}).out.find("\"interrupted\": true"), std::string::npos);

  // The crawl goes on as it was set up, which the options of a new crawl
  // do not change: the command says so. A start URL given with a login
  // finds the crawl, which keeps it without one.
  auto with_login = server.url("/");
  with_login.insert(with_login.find("://") + 3, "ann:pw@");
  auto resumed = data.run({"crawl", "--resume", with_login, "--max-urls", "5", "--threads", "8"});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.err.find("note: --max-urls, --threads not used with --resume: the crawl goes on with the "
                             "configuration stored in its file\n"),
            std::string::npos)
      << resumed.err;
  EXPECT_NE(data.run({"--json", "crawls", "list"}).out.find("\"interrupted\": false"), std::string::npos);
  EXPECT_NE(resumed.err.find("resuming crawl " + id + "\n"), std::string::npos) << resumed.err;
  // The home page and its 60 links: the limit of 5 given with --resume had no effect. The total
  // covers both runs.
  EXPECT_NE(resumed.out.find("pages      61 crawled, 0 errors"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("findings   "), std::string::npos) << resumed.out;

  // Naming a finished crawl is refused with its own message, unlike the search of a bare --resume,
  // which reports that it found none.
  auto again = data.run({"crawl", "--resume", "--crawl", "latest"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "error: the crawl is complete: nothing to resume\n");
}

// Ctrl-C while the analysis runs. A preloaded library holds every write to
// the crawl file's log after the one that records the "analysing" state, so
// the analysis cannot end before the signal comes.
TEST(CrawlCommand, CtrlCDuringTheAnalysisSavesTheCopyAndPrintsTheResult) {
  testkit::HttpServer server;
  server.routes({{"/", Response::html(html_page("Home", "<a href=\"/a\">a</a> <a href=\"/b\">b</a>"))},
                 {"/a", Response::html(html_page("A", "<a href=\"/\">home</a>"))},
                 {"/b", Response::html(html_page("B", "<a href=\"/\">home</a>"))}});
  DataDir data;
  const auto fifo = data.root() / "held";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened before the program starts and without blocking, since a plain open of a FIFO for
  // reading waits for a writer. With the reading end in place, a writer can open its end at once.
  // O_CLOEXEC keeps the descriptor out of the program.
  const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  RunOptions options;
  // The dynamic linker reads LD_PRELOAD when the program starts, so the library is in place before
  // the first write to the log.
  options.env = {{"HOME", data.root().string()},
                 {"LD_PRELOAD", BRINVALK_HOLD_LOG_WRITES},
                 {"BRINVALK_HELD_FIFO", fifo.string()}};
  const auto copy = data.root() / "copy.brinvalk";
  Started crawl(data.argv({"crawl", server.url("/"), "--save", copy.string()}), options);
  pollfd ready{held, POLLIN, 0};
  // Waits up to two minutes for a sign from the library through the FIFO. On a timeout poll
  // returns 0, and the test stops with what the program had printed so far.
  ASSERT_EQ(::poll(&ready, 1, 120'000), 1) << crawl.err_so_far();
  ::close(held);
  // The progress line shows the state once the program has seen it.
  for (int i = 0; i < 1200 && crawl.err_so_far().find("analysing") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop also ends when its 60 seconds are over, so the text is checked again before the
  // signal is sent; a signal sent earlier would test a stop during the crawl instead.
  ASSERT_NE(crawl.err_so_far().find("analysing"), std::string::npos) << crawl.err_so_far();
  crawl.signal(SIGINT);
  auto r = crawl.wait();
  ASSERT_EQ(r.code, 130) << r.out << r.err;
  const auto id = r.out.substr(11, r.out.find('\n') - 11);
  EXPECT_NE(r.out.find("pages      3 crawled, 0 errors"), std::string::npos) << r.out;
  // The copy is saved although the code is 130: the pages are complete, and just the analysis is
  // left to do.
  EXPECT_NE(r.out.find("saved      " + copy.string()), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("crawl stopped; continue it with `brinvalk-cli crawl --resume --crawl " + id + "`\n"),
            std::string::npos)
      << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The copy made on this path is readable and writable by its owner alone, like that of a crawl
  // that ran to its end.
  EXPECT_EQ(st.st_mode & 0777, 0600u);


  // A resume only runs the analysis, and reports the crawl's totals.
  auto resumed = data.run({"crawl", "--resume", "--crawl", id});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  // The resume fetches nothing new, yet shows 3 pages: the totals come from the crawl and not from
  // the second run.
  EXPECT_NE(resumed.out.find("pages      3 crawled, 0 errors"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("findings   "), std::string::npos) << resumed.out;
}

// Ctrl-C once every page is fetched, while the run's last rows are being
// written: the stop cuts nothing of the crawl, only its analysis, which a
// resume then runs. The preloaded library holds the log write after the one
// carrying the last page until the program has taken the interrupt.
TEST(CrawlCommand, CtrlCAfterTheLastPageLeavesTheAnalysisToTheResume) {
  testkit::HttpServer server;
  // The odd word in the title of /a marks the write that carries this page. BRINVALK_HOLD_AFTER
  // below has to hold the same word, and no other page may contain it.
  server.routes({{"/", Response::html(html_page("Home", "<a href=\"/a\">a</a>"))},
                 {"/a", Response::html(html_page("Last page qzxjv", "<a href=\"/\">home</a>"))}});
  DataDir data;
  const auto held_fifo = data.root() / "held";
  // Two FIFOs, one for each direction: the library tells the test through "held" that it has
  // stopped a write, and the test lets it go on through "release".
  const auto release_fifo = data.root() / "release";
  ASSERT_EQ(::mkfifo(held_fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(release_fifo.c_str(), 0600), 0);
  const int held = ::open(held_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  RunOptions options;
  options.env = {{"HOME", data.root().string()},
                 {"LD_PRELOAD", BRINVALK_HOLD_LOG_WRITES},
                 {"BRINVALK_HOLD_AFTER", "qzxjv"},
                 {"BRINVALK_HELD_FIFO", held_fifo.string()},
                 {"BRINVALK_RELEASE_FIFO", release_fifo.string()}};
  Started crawl(data.argv({"crawl", server.url("/")}), options);
  pollfd ready{held, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 120'000), 1) << crawl.err_so_far();
  ::close(held);
  // The order matters from here: the write is held, the signal is sent, the notice is awaited, and
  // then the write is released. Released earlier, the run could end before it has taken the
  // interrupt.
  crawl.signal(SIGINT);
  for (int i = 0; i < 1200 && crawl.err_so_far().find("interrupt received") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(crawl.err_so_far().find("interrupt received"), std::string::npos) << crawl.err_so_far();
  // Opening for writing waits until the library has the reading end open, so the byte cannot be
  // sent before someone is there to read it.
  const int release = ::open(release_fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(release, 0);
  ASSERT_EQ(::write(release, "r", 1), 1);
  ::close(release);
  auto r = crawl.wait();
  ASSERT_EQ(r.code, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("pages      2 crawled, 0 errors"), std::string::npos) << r.out;
  // Both pages are stored, but no findings are printed: the stop came before the analysis.
  EXPECT_EQ(r.out.find("findings"), std::string::npos) << r.out;
  const auto id = r.out.substr(11, r.out.find('\n') - 11);
  EXPECT_NE(r.err.find("crawl stopped; continue it with `brinvalk-cli crawl --resume --crawl " + id + "`\n"),
            std::string::npos)
      << r.err;

  auto resumed = data.run({"crawl", "--resume", "--crawl", id});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  // The whole line is matched, so "Finished (interrupted)" would fail: after the resume the crawl
  // no longer counts as stopped.
  EXPECT_NE(resumed.out.find("state      Finished\n"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("pages      2 crawled, 0 errors"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("findings   "), std::string::npos) << resumed.out;
}

// Ctrl-C once the crawl is done, while the data import after it runs: the
// process ends there, and the crawl stays finished and takes the import
// again. The signals stay caught after the crawl's wait, so it went unheard
// until the import, the exports and the copy were done. The preloaded
// library holds the import's writes after the one that names its source.
TEST(CrawlCommand, CtrlCAfterTheCrawlEndsTheStepsAfterIt) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  const auto csv = data.root() / "rows.csv";
  { std::ofstream(csv) << "url,clicks\n" << server.url("/") << ",3\n"; }
  const auto fifo = data.root() / "held";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  RunOptions options;
  options.env = {{"HOME", data.root().string()},
                 {"LD_PRELOAD", BRINVALK_HOLD_LOG_WRITES},
                 {"BRINVALK_HOLD_AFTER", "qzxjv"},
                 {"BRINVALK_HELD_FIFO", fifo.string()}};
  // The import name is the marker here: the library holds what is written after the source of that
  // name, which puts the signal in the middle of the import.
  Started crawl(data.argv({"crawl", server.url("/"), "--import-data", csv.string(), "--import-name", "qzxjv"}),
                options);
  pollfd ready{held, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 120'000), 1) << crawl.err_so_far();
  ::close(held);
  crawl.signal(SIGINT);
  const std::string line = "interrupt received: exiting now (the crawl is stored; the steps after it are left undone)\n";
  for (int i = 0; i < 1200 && crawl.err_so_far().find(line) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The notice must appear while the write is still held. That shows the signal was taken during
  // the import and not after it.
  ASSERT_NE(crawl.err_so_far().find(line), std::string::npos) << crawl.err_so_far();
  auto r = crawl.wait();
  EXPECT_EQ(r.code, 130) << r.err;
  // The result is printed after the last step, so a process that ends during the import prints
  // none of it.
  EXPECT_EQ(r.out, "");

  auto listed = data.run({"--json", "crawls", "list"});
  auto crawls = parse_json(listed.out);
  // One crawl exactly, and the assertion also guards the index 0 below.
  ASSERT_EQ(crawls.as_array().size(), 1u) << listed.out;
  EXPECT_EQ(crawls.as_array()[0].find("state")->as_string(), "finished") << listed.out;
  EXPECT_FALSE(crawls.as_array()[0].find("interrupted")->as_bool()) << listed.out;
  // Imports the same file under the same name: what the cut-off import left behind must not get in
  // the way. The one row matches the start page.
  auto imported = data.run({"--json", "import-data", "latest", csv.string(), "--name", "qzxjv"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(json_uint(parse_json(imported.out), {"rows_matched"}), 1u) << imported.out;
}

// The password of a site behind Basic authentication is in neither the crawl
// file nor its --save copy; a resume still sends it.
TEST(CrawlCommand, CredentialsStayOutOfTheCrawlFileAndResumeStillAuthenticates) {
  const std::string password = "pw-7Hq2-secret";
  // Written out and not computed, so the test does not lean on the encoding it checks.
  const std::string expected = "Basic YWxpY2U6cHctN0hxMi1zZWNyZXQ=";  // alice:pw-7Hq2-secret
  testkit::HttpServer server;
  // Every path asks for the login, the start page included, so a resume without the password would
  // collect 401 answers. The 40 links and the start page make the 41 pages counted at the end.
  server.fallback([expected](const testkit::Request& req) {
    if (req.header("Authorization") != expected)
      return Response::text("who?", 401).with_header("WWW-Authenticate", "Basic realm=\"site\"");
    std::string links;
    for (int i = 0; i < 40; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
    auto res = Response::html(html_page("Page " + req.path(), links));
    if (req.path() != "/") res.delay = std::chrono::milliseconds(150);
    return res;
  });
  DataDir data;
  auto config = core::default_crawl_config();
  config.start_urls = {server.url("/")};
  config.threads = 2;
  config.auth = core::HttpAuth{"alice", password};
  const auto config_file = data.root() / "auth.json";
  // The login reaches the program through this file in the scratch root, outside the crawls
  // folder, so it is in neither of the two files searched below.
  std::ofstream(config_file) << *core::json::to_compact(config);
  const auto copy = data.root() / "copy.brinvalk";

  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started crawl(data.argv({"crawl", "--config", config_file.string(), "--save", copy.string()}), options);
  for (int i = 0; i < 100 && server.requests().size() < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  crawl.signal(SIGINT);
  auto r = crawl.wait();
  ASSERT_EQ(r.code, 130) << r.out << r.err;
  const auto id = r.out.substr(11, r.out.find('\n') - 11);
  const auto file = data.crawls() / (id + ".brinvalk");
  for (const auto& f : {file, copy}) {
    // Needs the sqlite3 program. The dump writes the tables out as SQL text, so the search covers
    // the whole database and not just the stored configuration.
    auto dump = run_process({"sqlite3", f.string(), ".dump"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The user name has to be there: it shows that the login was stored at all, without which the
    // absence of the password would prove little.
    EXPECT_NE(dump.out.find("alice"), std::string::npos) << f;
    EXPECT_EQ(dump.out.find(password), std::string::npos) << f;
  }
  // The password is kept beside the crawl, in a file named after it, which its owner alone can
  // read and write.
  EXPECT_EQ(fs::status(file.string() + "-secrets.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Forgets the requests of the first run, so that those counted below come from the resume.
  server.clear_log();
  auto resumed = data.run({"crawl", "--resume", "--crawl", id});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("pages      41 crawled, 0 errors"), std::string::npos) << resumed.out;
  std::size_t pages = 0;
  for (const auto& req : server.requests())
    if (req.path().rfind("/p", 0) == 0 && req.header("Authorization") == expected) ++pages;
  EXPECT_GT(pages, 0u);
  // No page was stored with a 4xx answer, neither before the stop nor after the resume.
  auto denied = data.run({"--json", "urls", "latest", "--tab", "response_codes", "--filter",
                          "response_codes.client_error_4xx"});
  EXPECT_NE(denied.out.find("\"total\": 0"), std::string::npos) << denied.out;
  // The copy, handed on without the secrets file, still reads; where the
  // command writes to it, a warning says once that it has no credentials.
  auto read_copy = data.run({"issues", copy.string()});
  EXPECT_EQ(read_copy.code, 0) << read_copy.err;
  // The warning may be absent, but must not come twice: when the word is found, the search goes on
  // behind it.
  const auto first = read_copy.err.find("credentials");
  if (first != std::string::npos) {
    EXPECT_EQ(read_copy.err.find("credentials", first + 1), std::string::npos) << read_copy.err;
  }
}

TEST(CrawlCommand, ASecondCtrlCEndsTheProgramAtOnce) {
  testkit::HttpServer server;
  // With one thread and two seconds to a page, a request is still open when both signals arrive,
  // so the orderly stop cannot finish between them.
  slow_site(server, 20, std::chrono::milliseconds(2000));
  DataDir data;
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started crawl(data.argv({"--json", "crawl", server.url("/"), "--threads", "1"}), options);
  for (int i = 0; i < 200 && !asked_for_a_page(server); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The second signal follows at once (the stop may be quicker than a test
  // that waits for its notice), and is another one so that the kernel cannot
  // merge the two.
  crawl.signal(SIGTERM);
  crawl.signal(SIGINT);
  auto r = crawl.wait();
  EXPECT_EQ(r.code, 130) << r.err;
  // The program leaves without a result, even with --json; a script has the code 130 to go by.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("second interrupt: exiting now (the crawl can be continued with --resume)\n"),
            std::string::npos)
      << r.err;
  // What was stored is kept: the crawl can be resumed.
  auto status = data.run({"--json", "crawls", "list"});
  EXPECT_NE(status.out.find(server.url("/")), std::string::npos) << status.out;
}

TEST(CrawlCommand, ResumeRunsAnAnalysisThatWasCutOff) {
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  // An undisturbed run gives the totals that the resumed analysis is measured against.
  auto first = data.run({"--json", "crawl", server.url("/")});
  ASSERT_EQ(first.code, 0) << first.err;
  auto out = parse_json(first.out);
  auto errors = json_uint(out, {"issues", "errors"});
  fs::path file = out.find("file")->as_string();
  {
    // What a process stopped during the analysis leaves: the state says
    // "analysing" and the link findings are not stored yet.
    auto stored = store::CrawlStore::open(file.string());
    // The store is closed at the end of this block, before the program opens the same file.
    ASSERT_TRUE(stored) << stored.error().display();
    ASSERT_TRUE((*stored)->clear_issues("links."));
    ASSERT_TRUE((*stored)->set_state(core::CrawlState::Analysing));
  }
  auto before = data.run({"--json", "issues", "latest"});
  // Confirms that the link findings are really gone; otherwise the last check could pass on those
  // of the first run.
  EXPECT_EQ(before.out.find("links.to_client_error"), std::string::npos);
  auto resumed = data.run({"--json", "crawl", "--resume"});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  auto after = parse_json(resumed.out);
  EXPECT_EQ(after.find("state")->as_string(), "finished");
  // The same number as after the first run: the repeated analysis neither loses findings nor
  // stores them twice.
  EXPECT_EQ(json_uint(after, {"issues", "errors"}), errors);
  // The crawl's totals, not those of the run that only analysed.
  EXPECT_EQ(json_uint(after, {"stats", "crawled"}), 5u);
  EXPECT_EQ(json_uint(after, {"stats", "errors"}), json_uint(out, {"stats", "errors"}));
  // Fixes the value itself, since two missing keys would also compare as equal above.
  EXPECT_EQ(json_uint(out, {"stats", "errors"}), 1u);
  // Rounded down because a total kept in whole seconds has to pass: after a first run of 1.7
  // seconds, 1 is enough.
  EXPECT_GE(after.find("stats")->find("elapsed_secs")->as_double(),
            std::floor(out.find("stats")->find("elapsed_secs")->as_double()));
  auto findings = data.run({"issues", "latest"});
  EXPECT_NE(findings.out.find("links.to_client_error"), std::string::npos) << findings.out;
}

}  // namespace
}  // namespace brinvalk::cli::test
