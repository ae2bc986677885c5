/*
 * Runs the command-line program as a child process against local HTTP servers and checks its exit
 * code, both output streams and the files it leaves. DataDir either runs the program to its end or
 * hands out the argument list, which the namespace and signal tests start themselves. The exit
 * codes kept apart here are 0 for success or a reached quota, 1 for refused input or a failed job,
 * 8 for failed downloads and 130 for an interrupt.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "process.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
using testkit::HttpServer;
using testkit::Request;
using testkit::Response;

// A start page linking `n` pages that answer after `delay`.
void slow_pages(HttpServer& server, int n, std::chrono::milliseconds delay) {
  std::string links;
  for (int i = 0; i < n; ++i) links += "<a href=\"/p" + std::to_string(i) + ".html\">p</a>";
  server.route("/", Response::html(html_page("home", links)));
  // The delay is captured by value because the handler runs for later requests, when this function
  // and its parameters are gone.
  server.fallback([delay](const Request& req) {
    Response r = req.path() == "/robots.txt" ? Response::text("", 404) : Response::html(html_page("p", ""));
    if (req.path() != "/robots.txt") r.delay = delay;
    return r;
  });
}

// Tells when a crawl has got past the start page. Searching backwards from position 0 can match
// only at the start, so /p0.html counts, while / and /robots.txt do not.
bool asked_for_a_page(const HttpServer& server) {
  for (const auto& req : server.requests())
    if (req.path().rfind("/p", 0) == 0) return true;
  return false;
}

TEST(MirrorCommand, MirrorsAndPrintsTheResultBlock) {
  HttpServer server;
  // Two pages can be saved, index.html and a.html, and gone.html fails with 404, which gives the 2
  // and the 1 in the result block.
  server.route("/", Response::html(html_page("home", R"(<a href="a.html">a</a><a href="gone.html">g</a>)")));
  server.route("/a.html", Response::html(html_page("a", "")));
  server.route("/gone.html", Response::text("no", 404));
  DataDir data;
  auto out = data.root() / "site";
  auto r = data.run({"mirror", "-r", "-nH", "-k", "-P", out.string(), server.url("/")});
  EXPECT_EQ(r.code, 8) << r.out << r.err;  // a failed download
  EXPECT_NE(r.out.find("output       " + out.string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("open         " + (out / "index.html").string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("saved        2 file(s), "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("failed       1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("mirroring into " + out.string() + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed: " + server.url("/gone.html") + " (HTTP 404 Not Found)\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(out / "a.html"));
  EXPECT_TRUE(fs::exists(out / ".brinvalk-mirror.json"));
  // A reader that stopped early (`| head`) does not turn the failed download into success.
  RunOptions closed;
  closed.closed_stdout = true;
  auto piped = data.run({"mirror", "-r", "-nH", "-P", (data.root() / "piped").string(), server.url("/")}, closed);
  EXPECT_EQ(piped.code, 8) << piped.err;
  // The process ends once the job's end is saved: the list does not keep it running.
  std::ifstream list(data.dir() / "mirrors.json");
  // Job status and exit code are separate: a job that reached its end is stored as completed even
  // when one of its downloads failed and the program returned 8.
  const std::string jobs((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_NE(jobs.find("\"completed\""), std::string::npos) << jobs;
}

TEST(MirrorCommand, JsonJobMasksThePasswordAndQuotaIsNotAFailure) {
  HttpServer server;
  std::string links;
  for (int i = 0; i < 4; ++i) links += "<a href=\"/f" + std::to_string(i) + "\">f</a>";
  server.route("/", Response::html(links));
  // Each linked file has 3000 bytes: one stays under the quota of 4000, two make 6000 and pass it.
  // The start page adds only 76 bytes.
  server.fallback([](const Request&) { return Response::text(std::string(3000, 'x')); });
  DataDir data;
  auto out = data.root() / "q";
  auto r = data.run({"--json", "mirror", "-r", "-Q", "4000", "--http-user", "u", "--http-password", "s3cret", "-P",
                     out.string(), server.url("/")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"http_password\": \"********\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"stop_reason\": \"quota_reached\""), std::string::npos) << r.out;
  // A reached quota ends the job as cancelled, yet the exit code above is 0, so a script has to
  // read stop_reason to notice it.
  EXPECT_NE(r.out.find("\"status\": \"cancelled\""), std::string::npos) << r.out;
  auto text = data.run({"mirror", "-r", "-Q", "4000", "-P", (data.root() / "q2").string(), server.url("/")});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("stopped      download quota reached\n"), std::string::npos) << text.out;
  EXPECT_EQ(data.run({"mirror", "--wget", "wget -r 'http://x"}).err, "error: unterminated single quote\n");
}

TEST(MirrorCommand, BadInputGetsItsTextAndNoJob) {
  DataDir data;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"mirror", "  "}, "error: at least one URL is required\n"},
           {{"mirror", "--header", "Bad Name: v", "http://site.test/"},
            "error: config: invalid header name \"Bad Name\": invalid HTTP header name\n"},
           {{"mirror", "http://"}, "error: invalid url: http://: "},
       }) {
    auto r = data.run(c.args);
    EXPECT_EQ(r.code, 1) << c.args.back();
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  // Refused arguments leave no trace in the job list. This has to be checked before the next run,
  // which gets as far as a job.
  EXPECT_FALSE(fs::exists(data.dir() / "mirrors.json"));
  // A folder below a regular file: the job fails naming the folder, with the system's text.
  std::ofstream(data.root() / "file") << "x";
  const auto below = data.root() / "file" / "below";
  auto r = data.run({"mirror", "-P", below.string(), "http://127.0.0.1:9/"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("error: io: cannot create " + below.string() + ": Not a directory\n"), std::string::npos)
      << r.err;
}

// An output folder whose name is not UTF-8: the files go into that very
// folder, and the JSON job, which cannot hold the name, is not printed.
TEST(MirrorCommand, OutputFolderNotUtf8) {
  HttpServer server;
  server.route("/", Response::html(html_page("home", "")));
  DataDir data;
  const fs::path out = data.root() / "m\xff";
  auto r = data.run({"--json", "mirror", "-P", out.string(), server.url("/")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  // The leading newline makes the error start a line of its own, and ends_with makes it the last
  // thing said. Exit code 1 does not mean here that nothing was saved.
  const std::string tail = "\nerror: path contains invalid UTF-8 characters\n";
  EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
  EXPECT_EQ(r.out.find("\"report\""), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out / ".brinvalk-mirror.json"));
  // These three bytes are the UTF-8 form of the replacement character. A folder of that name would
  // mean the path had been converted on its way to the disk.
  EXPECT_FALSE(fs::exists(data.root() / "m\xef\xbf\xbd"));
  auto text = data.run({"mirror", "-P", out.string(), server.url("/")});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("output       " + out.string() + "\n"), std::string::npos) << text.out;
}

// A link-local address is refused at the first attempt and the failure
// says why. The program runs in a network namespace of its own with no
// route anywhere, so nothing could leave even if the guard let it through.
TEST(MirrorCommand, AddressGuardRefusalsAreFinalAndSayWhy) {
  // Being root is not always enough, for example in a container with fewer rights, so a trial
  // unshare decides too. Otherwise the test is skipped, not failed.
  if (geteuid() != 0 || run_process({"unshare", "-n", "true"}).code != 0) GTEST_SKIP() << "needs a network namespace";
  DataDir data;
  std::vector<std::string> argv = {"unshare", "-n"};
  // Five tries with no wait between them leave room for retries, so the absence of "retrying"
  // below shows that the refusal is final.
  for (const auto& a : data.argv({"-vv", "mirror", "--tries", "5", "--waitretry", "0", "-P",
                                  (data.root() / "meta").string(), "http://169.254.169.254/latest/meta-data/",
                                  "http://[fe80::1]/"}))
    argv.push_back(a);
  auto r = run_process(argv);
  EXPECT_EQ(r.code, 8) << r.out << r.err;
  const std::string why = " is a link-local address (cloud instance metadata and other machine-local services are not downloaded))\n";
  EXPECT_NE(r.err.find("failed: http://169.254.169.254/latest/meta-data/ (blocked: 169.254.169.254" + why), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("failed: http://[fe80::1]/ (blocked: fe80::1" + why), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("retrying"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("failed       2\n"), std::string::npos) << r.out;
}

TEST(MirrorCommand, CtrlCCancelsAndPrintsTheResult) {
  HttpServer server;
  slow_pages(server, 8, std::chrono::milliseconds(300));
  DataDir data;
  auto out = data.root() / "slow";
  Started mirror(data.argv({"mirror", "-r", "-P", out.string(), server.url("/")}), {});
  // Waits up to 200 times 20 ms, about 4 seconds, until a delayed page has been asked for. The
  // signal then meets a running crawl and not the program's start.
  for (int i = 0; i < 200 && !asked_for_a_page(server); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mirror.signal(SIGINT);
  auto r = mirror.wait();
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("interrupt received: stopping (press Ctrl-C again to exit at once)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("output       "), std::string::npos) << r.out;
  auto again = data.run({"--json", "mirror", "-r", "-P", out.string(), server.url("/")});
  EXPECT_EQ(again.code, 0) << again.err;

  // A second signal ends the program at once.
  HttpServer stalled;
  slow_pages(stalled, 5, std::chrono::milliseconds(5000));
  Started twice(data.argv({"--json", "mirror", "-r", "-P", (data.root() / "s2").string(), stalled.url("/")}), {});
  for (int i = 0; i < 200 && !asked_for_a_page(stalled); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  twice.signal(SIGTERM);
  // Two different signals are sent, since a second one of the same kind can merge with one still
  // pending. The exit code is 130 even though SIGTERM was sent first.
  twice.signal(SIGINT);
  auto r2 = twice.wait();
  EXPECT_EQ(r2.code, 130);
  EXPECT_EQ(r2.out, "");
  // Nothing is said for the second one.
  EXPECT_TRUE(r2.err.ends_with("interrupt received: stopping (press Ctrl-C again to exit at once)\n")) << r2.err;
}

}  // namespace
}  // namespace brinvalk::cli::test
