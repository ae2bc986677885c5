// What `crawl` answers when the site does not: the reason on stderr, no
// health score, a failing exit code; and what -v, -vv, -q and SPDLOG_LEVEL
// let through on stderr.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace json = core::json;
using testkit::Response;

// A loopback port bound but not listening: every connection is refused.
class RefusedPort {
 public:
  RefusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusedPort() { ::close(fd_); }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CrawlOutcome, AStartUrlWithoutAnswerFailsTheCrawlWithItsReason) {
  RefusedPort port;
  DataDir data;
  const std::string reason = "error: start URL failed: connection refused";
  auto text = data.run({"-q", "crawl", port.url()});
  EXPECT_EQ(text.code, 1) << text.out << text.err;
  EXPECT_TRUE(has(text.out, "state      Failed\n")) << text.out;
  EXPECT_TRUE(has(text.out, "pages      1 crawled, 1 errors, ")) << text.out;
  EXPECT_TRUE(has(text.out, "health     no score: no internal HTML page answered\n")) << text.out;
  EXPECT_FALSE(has(text.out, "/100")) << text.out;
  EXPECT_EQ(text.err.rfind(reason, 0), 0u) << text.err;
  EXPECT_TRUE(text.err.ends_with(" (" + port.url() + ")\n")) << text.err;

  auto as_json = data.run({"--json", "-q", "crawl", port.url()});
  EXPECT_EQ(as_json.code, 1) << as_json.err;
  auto v = json::parse(as_json.out);
  ASSERT_TRUE(v) << as_json.out;
  ASSERT_TRUE(v->find("error")->is_string()) << as_json.out;
  EXPECT_EQ(v->find("error")->as_string().rfind("start URL failed: connection refused", 0), 0u);
  EXPECT_TRUE(v->find("issues")->find("health_score")->is_null()) << as_json.out;
  EXPECT_EQ(v->find("state")->as_string(), "failed") << as_json.out;
  EXPECT_EQ(v->find("stats")->find("network_failures")->as_uint(), 1u) << as_json.out;
  EXPECT_EQ(as_json.err.rfind(reason, 0), 0u) << as_json.err;

  // The stored crawl agrees: failed, no score, and its one row says why.
  auto issues = data.run({"issues", "latest"});
  EXPECT_EQ(issues.code, 0) << issues.err;
  EXPECT_TRUE(has(issues.err, "no health score: no internal HTML page answered\n")) << issues.err;
  auto issues_json = data.run({"--json", "issues", "latest"});
  auto health = json::parse(issues_json.out);
  ASSERT_TRUE(health) << issues_json.out;
  EXPECT_TRUE(issues_json.out.ends_with("\n  \"health\": null\n}\n")) << issues_json.out;
  auto listed = data.run({"--json", "crawls", "list"});
  EXPECT_NE(listed.out.find("\"health\": null"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"health\": 100"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"state\": \"finished\""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"state\": \"failed\""), std::string::npos) << listed.out;
  auto table = data.run({"crawls", "list"});
  EXPECT_TRUE(has(table.out, "  Failed  ")) << table.out;
  EXPECT_FALSE(has(table.out, "Finished")) << table.out;
}

// A start URL that redirects to an https address whose certificate does not
// verify fails the crawl as that address does, naming it: the crawl ended
// with code 0 and no word of why nothing answered.
TEST(CrawlOutcome, AStartUrlRedirectingToAnUnreachableAddressFailsWithItsReason) {
  testkit::HttpServer secure(testkit::TlsOptions{.self_signed = true});
  secure.route("/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>"));
  testkit::HttpServer plain;
  plain.route("/", Response::redirect(301, secure.url("/")));
  DataDir data;
  auto r = data.run({"-q", "crawl", plain.url("/")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("error: start URL failed: tls: ", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with(" after a redirect to " + secure.url("/") + " (" + plain.url("/") + ")\n")) << r.err;

  // A redirect whose target answers is no failure.
  secure.stop();
  testkit::HttpServer target;
  target.route("/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>"));
  plain.route("/moved", Response::redirect(301, target.url("/")));
  auto ok = data.run({"-q", "crawl", plain.url("/moved")});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  EXPECT_FALSE(has(ok.err, "start URL failed")) << ok.err;
}

// A start URL whose redirect leads where the crawl does not go (off the
// site, or out of its start folder or patterns) crawls only itself and the
// page it led to: the crawl says where it went. A redirect the crawl follows
// on is not worth a word.
TEST(CrawlOutcome, AStartUrlRedirectedWhereTheCrawlDoesNotGoSaysWhereItWent) {
  const auto home = Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>");
  testkit::HttpServer target;
  target.route("/", home);
  testkit::HttpServer site;
  site.route("/gone", Response::redirect(301, target.url("/")));
  site.route("/shop", Response::redirect(301, site.url("/shop/")));
  site.route("/start", Response::redirect(301, site.url("/")));
  site.route("/shop/", home);
  site.route("/", home);
  DataDir data;
  struct Case {
    std::string start;
    std::string told;  // empty: no word
  };
  const std::vector<Case> cases = {
      {site.url("/gone"), "warning: the start URL " + site.url("/gone") + " redirects to " + target.url("/") +
                              ", outside the crawl: only that page was checked; to crawl its site, start at " +
                              target.url("/") + "\n"},
      // The folder of /start is /start/, which / is not in.
      {site.url("/start"), "warning: the start URL " + site.url("/start") + " redirects to " + site.url("/") +
                               ", which the crawl's include and exclude patterns or its start folder leave out, so it "
                               "went no further from there; start at " + site.url("/") + " or change them\n"},
      {site.url("/shop"), ""},
  };
  for (const auto& c : cases) {
    auto r = data.run({"-q", "crawl", c.start});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    if (c.told.empty()) EXPECT_FALSE(has(r.err, "redirects to")) << r.err;
    else EXPECT_TRUE(has(r.err, c.told)) << r.err;
  }
}

// A site that refuses the crawl's HTTP credentials answers its start URL
// with 401: the crawl says the login failed instead of ending as if the site
// had one page. Credentials it takes, none given, or a 401 from another site
// a redirect led to (which got none) are not worth that word.
TEST(CrawlOutcome, AStartUrlRefusingTheCredentialsSaysSo) {
  const auto in = Response::html("<html><head><title>In</title></head></html>");
  testkit::HttpServer elsewhere;
  elsewhere.route("/", testkit::require_basic("ann", "wrong", in));
  testkit::HttpServer server;
  server.route("/", testkit::require_basic("ann", "right", in));
  server.route("/away", Response::redirect(302, elsewhere.url("/")));
  server.route("/in", Response::redirect(301, server.url("/in/")));
  server.route("/in/", testkit::require_basic("ann", "right", in));
  DataDir data;
  const auto with_login = [&](const std::string& login, const std::string& path) {
    return "http://" + login + "127.0.0.1:" + std::to_string(server.port()) + path;
  };
  const std::string told = " answered 401 Unauthorized with the crawl's credentials: the site refused them, so "
                           "nothing behind its login was crawled; check the user name and password\n";
  struct Case {
    std::string login, path;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{
           {"ann:wrong@", "/", true}, {"ann:right@", "/", false}, {"", "/", false}, {"ann:wrong@", "/away", false}, {"ann:wrong@", "/in", true}}) {
    auto r = data.run({"-q", "crawl", with_login(c.login, c.path)});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(has(r.err, "warning: the start URL " + server.url(c.path) + told), c.refused) << c.login << r.err;
    EXPECT_EQ(has(r.err, told), c.refused) << c.login << r.err;
    EXPECT_FALSE(has(r.err, "wrong") || has(r.err, "right")) << r.err;
  }
}

// A start URL still throttled when the fetch gave up waiting (429, or 503
// with Retry-After) fails the crawl and says so: the crawl "Finished" with
// code 0 and one stored 429, having seen nothing of the site. A 503 without
// Retry-After is an answer like a 500.
TEST(CrawlOutcome, AStartUrlStillThrottledFailsTheCrawl) {
  testkit::HttpServer server;
  // Retry-After 0: no back-off wait, only the growing spacing.
  server.route("/busy", Response::text("slow down", 429).with_header("Retry-After", "0"));
  server.route("/down", Response::text("down", 503).with_header("Retry-After", "0"));
  server.route("/broken", Response::text("broken", 503));
  DataDir data;
  struct Case {
    std::vector<std::string> args;
    std::string told;  // empty: no failure
  } cases[] = {
      {{"-q", "crawl", server.url("/busy")}, "429 Too Many Requests"},
      {{"-q", "crawl", "--mode", "list", server.url("/down")}, "503 Service Unavailable"},
      {{"-q", "crawl", "--mode", "list", server.url("/broken")}, ""},
  };
  for (const auto& c : cases) {
    auto r = data.run(c.args);
    const std::string& url = c.args.back();
    if (c.told.empty()) {
      EXPECT_EQ(r.code, 0) << url << r.out << r.err;
      EXPECT_FALSE(has(r.err, "throttled")) << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 1) << url << r.out << r.err;
    EXPECT_EQ(r.err, "error: start URL failed: throttled: the site still answered " + c.told +
                         " after the crawl's waits (" + url +
                         "); crawl it later, or more slowly (max_rps in a --config file)\n")
        << r.err;
  }
}

// A start URL that robots.txt disallows is the one failure a flag gets past:
// the error says which.
TEST(CrawlOutcome, AStartUrlRobotsDisallowsNamesTheWayPast) {
  testkit::HttpServer server;
  server.routes({{"/robots.txt", Response::text("User-agent: *\nDisallow: /\n")},
                 {"/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>")}});
  DataDir data;
  auto r = data.run({"-q", "crawl", server.url("/")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("error: start URL failed: blocked by robots", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("; to crawl what robots.txt disallows, pass --robots ignore\n")) << r.err;

  auto past = data.run({"-q", "crawl", server.url("/"), "--robots", "ignore"});
  EXPECT_EQ(past.code, 0) << past.out << past.err;
  EXPECT_TRUE(has(past.out, "pages      1 crawled, 0 errors, ")) << past.out;

  // Other failures have no flag to offer.
  RefusedPort port;
  auto refused = data.run({"-q", "crawl", port.url()});
  EXPECT_FALSE(has(refused.err, "--robots")) << refused.err;
}

// A server that went down mid-crawl dropping its connections lost the
// crawl that page as surely as a refused connection.
TEST(CrawlOutcome, APageWhoseConnectionWasDroppedMakesTheCrawlIncomplete) {
  testkit::HttpServer server;
  server.routes({{"/", Response::html("<html><head><title>Home</title></head><body><a href=\"/gone\">g</a></body></html>")},
                 {"/gone", Response{.drop = true}}});
  DataDir data;
  auto r = data.run({"-q", "crawl", server.url("/")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "state      Finished (incomplete: 1 page lost to network errors)\n")) << r.out;
}

// A start URL typed without a scheme is tried over https: when that fails,
// the error says how to ask for plain HTTP.
TEST(CrawlOutcome, AStartUrlWithoutSchemeThatFailsNamesTheHttpForm) {
  RefusedPort port;
  const std::string bare = port.url().substr(std::string("http://").size());
  DataDir data;
  auto r = data.run({"-q", "crawl", bare});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("error: start URL failed: connection refused", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("; '" + bare + "' was taken as https://" + bare +
                              ": for a site served over plain HTTP, give http://" + bare + "\n"))
      << r.err;
  // A URL given with its scheme gets no such hint.
  EXPECT_FALSE(has(data.run({"-q", "crawl", port.url()}).err, "was taken as"));
}

TEST(CrawlOutcome, OneFailedStartUrlAmongOthersIsAWarning) {
  RefusedPort port;
  testkit::HttpServer server;
  server.routes({{"/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>")}});
  DataDir data;
  auto r = data.run({"-q", "crawl", server.url("/"), port.url()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("warning: start URL failed: connection refused", 0), 0u) << r.err;
  EXPECT_TRUE(has(r.out, "health     ")) << r.out;
  EXPECT_FALSE(has(r.out, "no score")) << r.out;
  // A page lost to a refused connection: the crawl is not whole, and says so.
  EXPECT_TRUE(has(r.out, "state      Finished (incomplete: 1 page lost to network errors)\n")) << r.out;
}

// A list of start URLs names the first five failures and counts the rest,
// whether they fail the crawl or are warnings beside a page that answered,
// given on the command line or in a list file.
TEST(CrawlOutcome, ManyFailedStartUrlsNameTheFirstFive) {
  RefusedPort port;
  testkit::HttpServer server;
  server.routes({{"/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>")}});
  std::vector<std::string> refused;
  for (int i = 0; i < 7; ++i) refused.push_back(port.url() + "p" + std::to_string(i));
  for (bool from_file : {false, true}) {
    for (bool with_answer : {false, true}) {
      DataDir data;
      std::vector<std::string> urls = refused;
      // In a list file, the page that answers comes after the failures.
      if (with_answer) urls.insert(from_file ? urls.end() : urls.begin(), server.url("/"));
      std::vector<std::string> args = {"-q", "crawl"};
      if (from_file) {
        const auto list = data.root() / "urls.txt";
        std::ofstream out(list);
        for (const auto& u : urls) out << u << "\n";
        args.insert(args.end(), {"--list", list.string()});
      } else {
        args.insert(args.end(), urls.begin(), urls.end());
      }
      auto r = data.run(args);
      EXPECT_EQ(r.code, with_answer ? 0 : 1) << r.out << r.err;
      EXPECT_TRUE(has(r.err, "(" + refused[4] + ")")) << r.err;
      EXPECT_FALSE(has(r.err, "(" + refused[5] + ")")) << r.err;
      EXPECT_TRUE(has(r.err, with_answer ? "warning: 2 more start URLs failed\n" : " (and 2 more)\n")) << r.err;
    }
  }
}

// A list naming its one reachable-looking URL in three forms, beside a line
// that is no URL: the run took one start URL, it failed, and so did the crawl.
TEST(CrawlOutcome, AListWhoseOnlyUrlFailsFailsTheCrawlNamingItOnce) {
  RefusedPort port;
  DataDir data;
  const auto list = data.root() / "urls.txt";
  const std::string url = port.url() + "a";
  { std::ofstream(list) << url << "\n" << url << "#top\nHTTP" << url.substr(4) << "\nhttp://no host.test/\n"; }
  auto r = data.run({"-q", "crawl", "--list", list.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "error: start URL failed: connection refused")) << r.err;
  EXPECT_EQ(r.err.find("(" + url + ")"), r.err.rfind("(" + url + ")")) << r.err;
  EXPECT_FALSE(has(r.err, "more)")) << r.err;
}

// A script hands its list through a pipe (`--list <(cmd)`): the list is
// read once, so all of it is crawled instead of "the list file contains no
// URLs".
TEST(CrawlOutcome, AListFromAPipeIsCrawled) {
  testkit::HttpServer server;
  server.fallback([](const testkit::Request&) { return Response::html(html_page("Page", "")); });
  DataDir data;
  const auto fifo = data.root() / "urls";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << server.url("/a") << "\n" << server.url("/b") << "\n"; });
  auto r = data.run({"--json", "-q", "crawl", "--list", fifo.string()});
  writer.join();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto v = json::parse(r.out);
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ(v->find("stats")->find("crawled")->as_uint(), 2u) << r.out;
}

// A list crawl fetches its URLs whatever the patterns say: patterns given
// for it are told to change nothing.
TEST(CrawlOutcome, PatternsGivenToAListCrawlAreToldToChangeNothing) {
  testkit::HttpServer server;
  server.route("/a", Response::html("<html><head><title>A</title></head><body><h1>A</h1></body></html>"));
  DataDir data;
  const auto list = data.root() / "urls.txt";
  std::ofstream(list) << server.url("/a") << "\n";
  auto r = data.run({"-q", "crawl", "--list", list.string(), "--exclude", ".*/a"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(server.request_count("/a"), 1u);
  EXPECT_TRUE(has(r.err, "note: a list crawl fetches every URL of its list and follows no link: --include and "
                         "--exclude change nothing in it\n"))
      << r.err;
}

// URLs given beside --list are replaced by the file's, and the user is told.
TEST(CrawlOutcome, UrlsGivenBesideAListFileAreToldNotToBeCrawled) {
  testkit::HttpServer server;
  server.route("/a", Response::html("<html><head><title>A</title></head><body><h1>A</h1></body></html>"));
  DataDir data;
  const auto list = data.root() / "urls.txt";
  std::ofstream(list) << server.url("/a") << "\n";
  auto r = data.run({"-q", "crawl", "--list", list.string(), server.url("/b")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(server.request_count("/b"), 0u);
  EXPECT_TRUE(has(r.err, "note: --list crawls the URLs of its file: the URLs given on the command line are not "
                         "crawled\n"))
      << r.err;
}

// The steps after the crawl fail one after the other: each failure is told,
// in the order they happened, not only the last one.
TEST(CrawlOutcome, EveryFailedStepAfterTheCrawlIsTold) {
  testkit::HttpServer server;
  server.routes({{"/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1></body></html>")}});
  DataDir data;
  // A plain file where the export folder would go, and a copy whose name is
  // longer than a file name can be (found only when it is written).
  const auto blocker = data.root() / "blocker";
  { std::ofstream(blocker) << "x"; }
  const auto copy = data.root() / (std::string(300, 'c') + ".brinvalk");
  auto r = data.run({"--json", "-q", "crawl", server.url("/"), "--export", "page_titles", "--out",
                     (blocker / "out").string(), "--save", copy.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  auto v = json::parse(r.out);
  ASSERT_TRUE(v) << r.out;
  ASSERT_TRUE(v->find("error")->is_string()) << r.out;
  const std::string error = v->find("error")->as_string();
  EXPECT_EQ(error.rfind("export failed: cannot create " + blocker.string(), 0), 0u) << error;
  EXPECT_TRUE(has(error, "; could not save " + copy.string() + ": ")) << error;
  EXPECT_TRUE(v->find("saved")->is_null()) << r.out;
  EXPECT_TRUE(v->find("exports")->as_array().empty()) << r.out;
  EXPECT_TRUE(has(r.err, "error: " + error + "\n")) << r.err;
}

// A crawl that fails says why before it reports its end: its reason comes
// just ahead of its final state, and may wake the command's wait after its
// end. A preloaded library fails every write to the crawl file's log after
// the one that records the "analysing" state, so the analysis fails.
TEST(CrawlOutcome, AFailedAnalysisPrintsItsReasonBeforeTheEnd) {
  testkit::HttpServer server;
  server.routes({{"/", Response::html("<html><head><title>Home</title></head><body><a href=\"/a\">a</a></body></html>")},
                 {"/a", Response::html("<html><head><title>A</title></head><body>A</body></html>")}});
  RunOptions options;
  options.env = {{"LD_PRELOAD", BRINVALK_HOLD_LOG_WRITES}, {"BRINVALK_FAIL_HELD_WRITES", "1"}};
  for (bool as_json : {false, true}) {
    DataDir data;
    std::vector<std::string> args = {"crawl", server.url("/")};
    if (as_json) args.insert(args.begin(), "--json");
    auto r = data.run(args, options);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string end = "error: the crawl ended in state Failed\n";
    ASSERT_TRUE(r.err.ends_with(end)) << r.err;
    EXPECT_NE(r.err.rfind("\nerror: post-crawl analysis failed: "), std::string::npos) << r.err;
  }
}

// A file size limit (ulimit -f) ended the process at the write past it,
// without a word: the crawl stops as on a failing disk, says why and fails.
TEST(CrawlOutcome, AFileSizeLimitFailsTheCrawlWithItsReason) {
  testkit::HttpServer server;
  std::map<std::string, Response> routes;
  std::string links;
  for (int i = 0; i < 400; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  routes.emplace("/", Response::html(html_page("Home", links)));
  for (int i = 0; i < 400; ++i)
    routes.emplace("/p" + std::to_string(i), Response::html(html_page("Page " + std::to_string(i), links)));
  server.routes(routes);
  DataDir data;
  // dash counts 512-byte blocks: 2 MB.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 4096 && exec \"$@\"", "sh"};
  for (auto& a : data.argv({"crawl", server.url("/")})) argv.push_back(std::move(a));
  auto r = run_process(argv);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  // The write past the limit is a page batch's, or the last flush's when
  // the pages all fit in one commit group.
  EXPECT_TRUE(has(r.err, "\nerror: storing crawl data failed: ") || has(r.err, "\nerror: flushing the store failed: "))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("error: the crawl ended in state Failed\n")) << r.err;
}

// Each level adds its lines: info the crawl's course, debug each request
// with its status and time, trace the decisions about each URL; -q leaves
// errors only, and SPDLOG_LEVEL wins over the flags.
TEST(CrawlOutcome, VerbosityRaisesTheLogLevel) {
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html("<html><head><title>Home</title></head><body><a href=\"/a\">a</a>"
                           "<a href=\"mailto:x@example.test\">m</a></body></html>")},
      {"/a", Response::html("<html><head><title>A</title></head><body>A</body></html>")},
  });
  DataDir data;
  const std::string info = "] [info] crawl ";
  const std::string request = "] [debug] GET " + server.url("/a") + " -> 200 in ";
  const std::string trace = "] [trace] ";
  struct Case {
    std::vector<std::string> flags;
    std::string env;  // SPDLOG_LEVEL, empty: unset
    bool info, debug, trace;
  };
  const std::vector<Case> cases = {
      {{}, "", false, false, false},
      {{"-v"}, "", true, false, false},
      {{"-vv"}, "", true, true, false},
      {{"-vvv"}, "", true, true, true},
      {{"-q"}, "", false, false, false},
      {{"-q"}, "debug", true, true, false},
      {{"-vvv"}, "warn", false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"crawl", server.url("/")});
    RunOptions options;
    options.env.emplace_back("SPDLOG_LEVEL", c.env);
    auto r = data.run(args, options);
    const std::string label = (c.flags.empty() ? std::string("none") : c.flags[0]) + " " + c.env;
    EXPECT_EQ(r.code, 0) << label << r.err;
    EXPECT_EQ(has(r.err, info), c.info) << label << "\n" << r.err;
    EXPECT_EQ(has(r.err, request), c.debug) << label << "\n" << r.err;
    EXPECT_EQ(has(r.err, trace), c.trace) << label << "\n" << r.err;
    EXPECT_TRUE(has(r.out, "state      Finished\n")) << label;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
