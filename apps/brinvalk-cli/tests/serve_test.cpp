// `serve` as the background service: two real processes on one data
// directory, the scheduler lock's hand-over after kill -9, and the stop
// when the command-line switch is turned off. `serve --mcp` with real
// clients: raw HTTP, the check snippet run by sh and the MCP SDK client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;


// Polls until the condition holds; false when it still fails after `limit`.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit) {
  // The steady clock keeps the limit true even when the system's wall clock is set during the
  // wait.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts. With a limit of 0 this is the one check made.
  return holds();
}

// Reads settings.json from disk on every call, so a polling test sees what another process has
// saved since. An unparsable file, a missing "schedules" key and an unknown name all give nullopt.
std::optional<json::Value> schedule_named(const DataDir& data, const std::string& name) {
  auto v = json::parse(slurp(data.dir() / "settings.json"));
  if (!v || !v->find("schedules")) return std::nullopt;
  // The match is returned by value because the parsed document dies with this call.
  for (const auto& s : v->find("schedules")->as_array())
    if (s.find("name")->as_string() == name) return s;
  return std::nullopt;
}

// An unknown schedule and a last_result that is absent or not an object both give "", so a poller
// can compare the text without checking first.
std::string last_message(const DataDir& data, const std::string& name) {
  auto s = schedule_named(data, name);
  if (!s) return "";
  auto* r = s->find("last_result");
  return r && r->is_object() ? r->find("message")->as_string() : "";
}

// A connection to 127.0.0.1:port; reads give up after 20 s.
class Conn {
 public:
  // A failed connect does not throw; it leaves connected() false, and the tests that care assert
  // it.
  explicit Conn(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port goes out in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90.
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With this limit a silent server makes read() return -1 after 20 s, which ends the loop in
    // read_until instead of hanging the test.
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Conn() { ::close(fd_); }
  // The object owns its descriptor, and a copy would close it a second time. Deleting the copy
  // also leaves no move, which is why the tests keep their lists of connections as unique_ptr.
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // The result of the write is dropped. A test learns how the peer took the data from a later
  // read, or calls ::send on fd() when the error itself matters.
  void send(const std::string& data) const { (void)::write(fd_, data.data(), data.size()); }
  // Reads until `text` has arrived or the peer stops sending.
  std::string read_until(const std::string& text) {
    // The search runs over everything received so far, not just the new bytes, so text split
    // across two reads is still found, and text that came earlier returns at once without reading.
    while (got_.find(text) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      // 0 means the peer closed and -1 covers the timeout. The caller gets the partial text in
      // both cases, so it has to check the content rather than take the return as success.
      if (n <= 0) break;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return got_;
  }

 private:
  int fd_;
  bool connected_ = false;
  // Grows over the life of the connection. A second read_until therefore returns the answer from
  // its status line on, not just the part after the first match.
  std::string got_;
};

// Builds the whole request as raw text. `headers` is pasted in before the blank line, so it must
// be empty or made of complete lines that each end in \r\n.
std::string mcp_request(const std::string& method, int port, const std::string& token, const std::string& headers,
                        const std::string& body = "") {
  std::string req = method + " /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAuthorization: Bearer " + token + "\r\nAccept: application/json, text/event-stream\r\n" +
                    headers;
  // The length is counted in bytes: a body of {} gives "Content-Length: 2". An empty body, as in
  // the GET requests, adds neither header.
  if (!body.empty())
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return req + "\r\n" + body;
}

int port_of(const std::string& url) {
  std::smatch m;
  if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/mcp)"))) return 0;
  return std::stoi(m[1]);
}

// Tells "no token yet" from a stored one: an unparsable file, no "mcp" section, no "token" in it
// and a token that is not a string all count as none.
std::optional<std::string> stored_token(const DataDir& data) {
  auto v = json::parse(slurp((data.dir() / "settings.json").string()));
  if (!v) return std::nullopt;
  const auto* mcp = v->find("mcp");
  const auto* token = mcp ? mcp->find("token") : nullptr;
  if (!token || !token->is_string()) return std::nullopt;
  return token->as_string();
}

// `serve --json` up to its report; empty when none came.
std::optional<json::Value> report_of(const Started& serve) {
  std::optional<json::Value> report;
  (void)eventually(
      [&] {
        // The complete output is parsed anew in each round, so a report that has been written
        // halfway fails to parse and is tried again 100 ms later.
        auto parsed = json::parse(serve.out_so_far());
        if (parsed) report = std::move(*parsed);
        // Text on stderr ends the wait too, so a start that fails with a message shows up at once
        // and not after the full 30 s.
        return report.has_value() || !serve.err_so_far().empty();
      },
      std::chrono::seconds(30));
  return report;
}

TEST(Serve, JsonReportAndSigterm) {
  DataDir data;
  // HOME points into the test's own directory, so what the process looks up there does not come
  // from the account running the tests.
  Started serve(data.argv({"--json", "serve", "--no-scheduler"}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  // The report comes once the signals are caught; one sent before would end
  // the process by its default action.
  auto report = report_of(serve);
  ASSERT_TRUE(report) << serve.err_so_far();
  serve.signal(SIGTERM);
  auto r = serve.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  // The complete stdout must still be one JSON document after the exit, so shutting down may not
  // print anything further there.
  EXPECT_TRUE(json::parse(r.out)) << r.out;
  EXPECT_EQ(report->find("data_dir")->as_string(), data.dir().string());
  EXPECT_EQ(report->find("scheduler")->as_bool(), false);
  EXPECT_NE(r.err.find("shutting down..."), std::string::npos) << r.err;
}

TEST(Serve, BackgroundProcessesHandOverAfterKill) {
  // A slow site keeps the first scheduled crawl running.
  testkit::HttpServer slow;
  slow_site(slow, 40, std::chrono::milliseconds(500));
  testkit::HttpServer fast;
  fast.route("/", Response::html(html_page("Home", "")));
  DataDir data;
  TempFile slow_config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  TempFile fast_config("{\"start_urls\":[\"" + fast.url("/") + "\"],\"threads\":1}");
  // A one-time schedule whose moment has long passed is due as soon as a scheduler looks at it, so
  // the test need not wait for a clock time.
  ASSERT_EQ(data.run({"schedule", "add", "slow", "--when", "once 2020-01-01T00:00", "--config", slow_config.path()}).code, 0);

  const RunOptions env{.env = {{"HOME", data.root().string()}}, .cwd = {}};
  auto first = std::make_unique<Started>(data.argv({"serve", "--background"}), env);
  const auto owner = data.dir() / "scheduler.owner";
  ASSERT_TRUE(eventually([&] { return slurp(owner).starts_with("background "); }, std::chrono::seconds(30)));
  // The full text is kept because both processes write the same "background " prefix; the rest of
  // the line tells them apart.
  const auto first_owner = slurp(owner);
  // Several requests prove that the crawl is under way, so the kill below cuts off a real run.
  ASSERT_TRUE(eventually([&] { return slow.requests().size() > 2; }, std::chrono::seconds(30)))
      << "the scheduled crawl runs: " << first->err_so_far();
  EXPECT_EQ(last_message(data, "slow"), "running");

  Started second(data.argv({"serve", "--background"}), env);
  // A fixed sleep and not a poll, since the point is that nothing changes: a poll would succeed on
  // its first look.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(slurp(owner), first_owner) << "the second waits while the first holds the lock";

  // SIGKILL cannot be caught, so the process has no chance to tidy up: the "running" record and
  // the owner text stay behind for the second one to deal with.
  first->signal(SIGKILL);
  (void)first->wait();
  first.reset();
  // Added after the second process started, so its run below proves that the schedule was read
  // from disk later than that start.
  ASSERT_EQ(data.run({"schedule", "add", "fast", "--when", "once 2020-01-01T00:00", "--config", fast_config.path()}).code, 0);
  // Within one period (30 s) the second takes over.
  ASSERT_TRUE(eventually([&] { return slurp(owner) != first_owner && slurp(owner).starts_with("background "); },
                         std::chrono::seconds(45)))
      << second.err_so_far();
  // The run record of the killed process is closed by its successor, as no one else is left to do
  // it.
  EXPECT_TRUE(eventually([&] { return last_message(data, "slow") == "interrupted"; }, std::chrono::seconds(10)));
  // The text before " finished" is left open; 0 export files fits a config that asks for none.
  EXPECT_TRUE(eventually([&] { return last_message(data, "fast").find(" finished, 0 export file(s)") != std::string::npos; },
                         std::chrono::seconds(30)))
      << last_message(data, "fast") << "\n" << second.err_so_far();

  // The switch turned off (as the desktop program saves it) stops it within about 5 s.
  {
    // Opened inside the test process on the same data directory. The enclosing block destroys the
    // service again before the wait below begins.
    auto svc = service::open_service({.data_dir = data.dir()}, std::make_shared<service::SystemClock>());
    ASSERT_TRUE(svc);
    service::settings::SettingsPatch patch;
    patch.cli_enabled = false;
    ASSERT_TRUE(service::settings::save_settings(**svc, patch));
  }
  ASSERT_TRUE(eventually([&] { return second.err_so_far().find("stopping the background service") != std::string::npos; },
                         std::chrono::seconds(15)))
      << second.err_so_far();
  // No signal was sent to this process, so the exit with 0 is its own reaction to the switch.
  auto r = second.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the command line interface is disabled: stopping the background service"), std::string::npos);
}

// Once it shuts down it runs the sequence to its end: a scheduled crawl held
// in its site's llms.txt keeps the bounded waits busy while a second signal
// comes, and the command still ends with 0.
TEST(Serve, ASecondSignalWhileShuttingDownChangesNothing) {
  testkit::HttpServer slow;
  // Set by the server while it handles a request and read by the test, hence atomic. The handler
  // holds its own share because `held` is declared after `slow` and is destroyed before it.
  auto held = std::make_shared<std::atomic<bool>>(false);
  slow.fallback([held](const testkit::Request& req) {
    auto res = Response::html(html_page("Page " + req.path(), "<a href=\"/p0\">p</a>"));
    if (req.path() == "/llms.txt") {
      *held = true;
      // A minute is longer than the waits for the shutdown message, so the crawl is still stuck in
      // this request when both signals arrive.
      res.delay = std::chrono::milliseconds(60'000);
    }
    return res;
  });
  DataDir data;
  TempFile config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  ASSERT_EQ(data.run({"schedule", "add", "slow", "--when", "once 2020-01-01T00:00", "--config", config.path()}).code, 0);
  Started serve(data.argv({"serve"}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  // The signal must not come before the crawl is held, or the shutdown could be over before the
  // second signal is sent.
  ASSERT_TRUE(eventually([&] { return held->load(); }, std::chrono::seconds(60))) << serve.err_so_far();
  serve.signal(SIGINT);
  ASSERT_TRUE(eventually([&] { return serve.err_so_far().find("shutting down...") != std::string::npos; },
                         std::chrono::seconds(20)))
      << serve.err_so_far();
  // Sent once the message is out, which places it inside the shutdown. It is a different signal
  // from the first, so both kinds have to be absorbed.
  serve.signal(SIGTERM);
  auto r = serve.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  // The first and the last occurrence are the same, so the message was printed once. Both would
  // also be equal if it were absent, but the wait above has already seen it.
  EXPECT_EQ(r.err.find("shutting down..."), r.err.rfind("shutting down...")) << r.err;
}

// Stopped during a scheduled crawl, it leaves the run recorded as ended: the
// record said "running" until some later scheduler came by, and for good
// when none did (schedules run by OS tasks only).
TEST(Serve, AStopDuringAScheduledRunRecordsItInterrupted) {
  testkit::HttpServer slow;
  slow_site(slow, 40, std::chrono::milliseconds(500));
  DataDir data;
  TempFile config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  ASSERT_EQ(data.run({"schedule", "add", "slow", "--when", "once 2020-01-01T00:00", "--config", config.path()}).code, 0);
  Started serve(data.argv({"serve"}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  ASSERT_TRUE(eventually([&] { return slow.requests().size() > 2; }, std::chrono::seconds(30))) << serve.err_so_far();
  // Checked before the signal, so that "interrupted" further down can only have been written after
  // it.
  ASSERT_EQ(last_message(data, "slow"), "running");
  serve.signal(SIGTERM);
  auto r = serve.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  // Read after the process has ended and with no other scheduler started, so the record comes from
  // the stopped process itself.
  auto schedule = schedule_named(data, "slow");
  ASSERT_TRUE(schedule);
  const auto* result = schedule->find("last_result");
  ASSERT_TRUE(result && result->is_object());
  EXPECT_EQ(result->find("message")->as_string(), "interrupted") << r.err;
  EXPECT_FALSE(result->find("ok")->as_bool());
  EXPECT_TRUE(result->find("finished_at")->is_string());
  // A key that is absent and one that is null both mean no baseline; a finished crawl is needed to
  // set it.
  const auto* baseline = schedule->find("baseline_crawl");
  EXPECT_TRUE(!baseline || baseline->is_null()) << "a cut-off crawl is no baseline";
}

// What does not stop a running `serve`: the switch turned off under a plain
// one, and a settings file that goes missing or cannot be read under the
// background service (the settings read at the start still hold). Only the
// signal ends each of them.
TEST(Serve, OnlyASignalStopsItWhenTheSwitchCannotBeRead) {
  // One running service and one change made to its data directory while it is up.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // Returns void because the ASSERT macros of GoogleTest can be used only in functions that do.
    // A failed one marks the test as failed but leaves just the lambda.
    std::function<void(const DataDir&)> change;
  };
  const auto settings = [](const DataDir& d) { return d.dir() / "settings.json"; };
  // The unparsable text says that the switch is off and then breaks off after a comma, without its
  // closing brace. A service that acted on the readable part would stop, and the checks below
  // would notice.
  const std::vector<Case> cases{
      {"plain serve, switch off",
       {"serve", "--no-scheduler"},
       [](const DataDir& d) {
         auto svc = service::open_service({.data_dir = d.dir()}, std::make_shared<service::SystemClock>());
         ASSERT_TRUE(svc);
         service::settings::SettingsPatch patch;
         patch.cli_enabled = false;
         ASSERT_TRUE(service::settings::save_settings(**svc, patch));
       }},
      {"background, settings deleted",
       {"serve", "--background"},
       [&](const DataDir& d) { ASSERT_TRUE(fs::remove(settings(d))); }},
      {"background, settings unparsable",
       {"serve", "--background"},
       [&](const DataDir& d) { std::ofstream(settings(d)) << R"({"cli":{"enabled":false},)"; }},
  };
  // Declared before the processes, so it is destroyed after them: a directory outlives the process
  // that works in it.
  std::vector<std::unique_ptr<DataDir>> dirs;
  std::vector<std::unique_ptr<Started>> running;
  // The processes start side by side, so they share one sleep below instead of waiting in turn.
  for (const auto& c : cases) {
    dirs.push_back(std::make_unique<DataDir>());
    running.push_back(std::make_unique<Started>(dirs.back()->argv(c.args),
                                                RunOptions{.env = {{"HOME", dirs.back()->root().string()}}, .cwd = {}}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The change has to come after the start is complete, or the process would read the altered
    // settings as its first ones.
    ASSERT_TRUE(eventually([&] { return running[i]->err_so_far().find("Press Ctrl-C to stop.") != std::string::npos; },
                           std::chrono::seconds(30)))
        << cases[i].name << ": " << running[i]->err_so_far();
    cases[i].change(*dirs[i]);
  }
  // More than one period of the switch watch.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // "stopping" belongs to the message for the switch; the one for a signal says "shutting down",
    // so this search does not confuse them.
    EXPECT_EQ(running[i]->err_so_far().find("stopping"), std::string::npos) << cases[i].name;
    running[i]->signal(SIGINT);
    auto r = running[i]->wait();
    EXPECT_EQ(r.code, 0) << cases[i].name << ": " << r.err;
    EXPECT_NE(r.err.find("shutting down...\n"), std::string::npos) << cases[i].name << ": " << r.err;
    EXPECT_EQ(r.err.find("disabled"), std::string::npos) << cases[i].name << ": " << r.err;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test

namespace brinvalk::cli::test {
namespace {

RunOptions home_env(const DataDir& data) { return {.env = {{"HOME", data.root().string()}}, .cwd = {}}; }

// The threads a process runs now, from /proc; -1 when it cannot be read.
int thread_count(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // "Threads:" is 8 characters long, so substr(8) of "Threads:\t5" leaves "\t5", and stoi skips
  // the tab and gives 5. When the file cannot be opened the loop never runs and -1 is returned.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// The report, the peers that use it, and Ctrl-C with an event stream open.
TEST(ServeMcp, JsonReportServesTheClients) {
  DataDir data;
  // The directory starts without a token, so the one compared below must have been made by this
  // start.
  ASSERT_FALSE(stored_token(data));
  // Port 0 lets the system pick a free port, so tests can run in parallel; the real number is read
  // from the report.
  Started serve(data.argv({"--json", "serve", "--mcp", "--port", "0", "--no-scheduler"}), home_env(data));
  auto report = report_of(serve);
  ASSERT_TRUE(report) << serve.out_so_far() << serve.err_so_far();

  std::vector<std::string> keys;
  for (const auto& [key, value] : report->as_object()) keys.push_back(key);
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"data_dir", "scheduler", "mcp_url", "mcp_token", "client_snippets"}));
  EXPECT_EQ(report->find("data_dir")->as_string(), data.dir().string());
  EXPECT_FALSE(report->find("scheduler")->as_bool());
  const std::string url = report->find("mcp_url")->as_string();
  const int port = port_of(url);
  ASSERT_GT(port, 0) << url;
  const std::string token = report->find("mcp_token")->as_string();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(stored_token(data), token) << "made and saved before the server started";

  const auto& snippets = report->find("client_snippets")->as_array();
  // Stops the test before the fixed indexes 0, 1 and 27 are used on a shorter list.
  ASSERT_EQ(snippets.size(), 28u);
  for (const auto& sn : snippets) {
    ASSERT_EQ(sn.as_object().size(), 2u);
    EXPECT_EQ(sn.as_object()[0].first, "label");
    EXPECT_EQ(sn.as_object()[1].first, "text");
  }
  EXPECT_EQ(snippets[0].find("label")->as_string(), "Claude (Claude Code): command");
  EXPECT_EQ(snippets[0].find("text")->as_string(),
            "claude mcp add --transport http brinvalk " + url + " --header \"Authorization: Bearer " + token + "\"");
  EXPECT_EQ(snippets[1].find("text")->as_string(), "claude mcp add brinvalk -- brinvalk-cli mcp");

  // The check snippet, as a user pastes it into a shell.
  const auto& check = snippets[27];
  EXPECT_EQ(check.find("label")->as_string(), "Other clients: check with curl (initialize)");
  // The snippet is passed as one argument and the shell does the quoting and line joining, so a
  // quoting mistake in it fails here.
  auto checked = run_process({"sh", "-c", check.find("text")->as_string()});
  EXPECT_EQ(checked.code, 0) << checked.err;
  EXPECT_NE(checked.out.find(R"("serverInfo":{"name":"brinvalk","version":"1.0.2"})"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find(R"("protocolVersion":"2025-06-18")"), std::string::npos) << checked.out;

  // The SDK client with the bearer from the report.
  auto seen = json::parse(run_node_script("sdk_client.mjs", {"http", url, token}));
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps)";
  // The curl snippet settled on 2025-06-18 and this client on 2025-11-25, so the server is seen to
  // answer both protocol versions.
  EXPECT_EQ(seen->find("protocolVersion")->as_string(), "2025-11-25");
  EXPECT_EQ(json::to_compact_text(*seen->find("serverInfo")), R"({"name":"brinvalk","version":"1.0.2"})");
  EXPECT_EQ(seen->find("tools")->as_array().size(), 44u);
  EXPECT_EQ(seen->find("prompts")->as_array().size(), 6u);

  // A wrong token is refused; the right one opens a session and its event stream.
  {
    Conn wrong(port);
    ASSERT_TRUE(wrong.connected());
    // The right token with one character added: a server that compared only the beginning would
    // let it in.
    wrong.send(mcp_request("POST", port, token + "x", "", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    EXPECT_TRUE(wrong.read_until("\r\n\r\n").starts_with("HTTP/1.1 401 "));
  }
  Conn init(port);
  ASSERT_TRUE(init.connected());
  init.send(mcp_request("POST", port, token, "",
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"));
  std::smatch m;
  // Kept in a named string because `m` stores iterators into it and is read again below.
  const std::string head = init.read_until("\r\n\r\n");
  ASSERT_TRUE(std::regex_search(head, m, std::regex("[Mm]cp-[Ss]ession-[Ii]d: ([0-9a-f]+)"))) << head;
  Conn stream(port);
  ASSERT_TRUE(stream.connected());
  stream.send(mcp_request("GET", port, token, "Mcp-Session-Id: " + m[1].str() + "\r\n"));
  // Seeing the retry field proves that the stream has begun. `stream` stays in scope until the
  // end, so the server has to finish with the connection still open on the client's side.
  ASSERT_NE(stream.read_until("retry: 3000").find("retry: 3000"), std::string::npos);

  serve.signal(SIGINT);
  auto r = serve.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("shutting down..."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(token), std::string::npos) << "the token is not logged";
}

// Hostile clients beside a good one: 600 connections that never send a
// request (more than the server keeps), one that trickles its body after a
// 401, and framing that HTTP/1.1 answers with 400.
TEST(ServeMcp, HostileConnectionsBesideAGoodClient) {
  DataDir data;
  Started serve(data.argv({"--json", "serve", "--mcp", "--port", "0", "--no-scheduler"}), home_env(data));
  auto report = report_of(serve);
  ASSERT_TRUE(report) << serve.err_so_far();
  const int port = port_of(report->find("mcp_url")->as_string());
  const std::string token = report->find("mcp_token")->as_string();
  auto threads = [&] { return thread_count(serve.pid()); };
  // Taken once the report is out, when the server is already up, so its own threads are part of
  // the baseline.
  const int before = threads();

  std::vector<std::unique_ptr<Conn>> idle;
  for (int i = 0; i < 600; ++i) idle.push_back(std::make_unique<Conn>(port));
  char c;
  // A return of 0 is an orderly close by the server. The timeout would give -1 and fail the check.
  EXPECT_EQ(::recv(idle.front()->fd(), &c, 1, 0), 0) << "the oldest gave way";
  Conn good(port);
  good.send(mcp_request("POST", port, token, "",
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"));
  EXPECT_TRUE(good.read_until("\r\n\r\n").starts_with("HTTP/1.1 200 ")) << "answered beside them";
  // The margin of 2 allows for small changes in the process; a thread for each waiting connection
  // would add hundreds.
  EXPECT_LE(threads(), before + 2) << "no thread per waiting connection";
  idle.clear();

  Conn trickle(port);
  // Announces a body of 1,000,000 bytes, sends none of it and carries no token, so the 401 has to
  // come from the headers alone.
  trickle.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n");
  EXPECT_TRUE(trickle.read_until("\r\n\r\n").starts_with("HTTP/1.1 401 "));
  // The first send after the peer has closed can still succeed, so it is repeated until one fails.
  // One byte per 100 ms makes about 200 in 20 s, far short of the announced length, so the body
  // cannot have ended by itself. MSG_NOSIGNAL turns the broken pipe into an error instead of a
  // signal that would end the test.
  EXPECT_TRUE(eventually([&] { return ::send(trickle.fd(), "x", 1, MSG_NOSIGNAL) < 0; }, std::chrono::seconds(20)))
      << "dropped soon after the answer";

  // Two lengths that contradict each other and one that is no number. The token is correct here,
  // so the refusal is about the framing and not a 401.
  for (const std::string lengths : {"Content-Length: 1\r\nContent-Length: 2\r\n", "Content-Length: x\r\n"}) {
    Conn bad(port);
    // Written out by hand because mcp_request would add a correct Content-Length of its own.
    bad.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n" + lengths + "\r\n{}");
    EXPECT_TRUE(bad.read_until("\r\n\r\n").starts_with("HTTP/1.1 400 ")) << lengths;
  }
  // A request that repeats a key is refused, not read as its last value.
  Conn twice(port);
  twice.send(mcp_request("POST", port, token, "", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"initialize"})"));
  // "}}" closes the error object and the message around it, so the read ends exactly at the end of
  // the body, as ends_with below needs.
  const std::string refused = twice.read_until("}}");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused;
  EXPECT_TRUE(refused.ends_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: duplicate key \"id\""}})"))
      << refused;
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait().code, 0);
}

// 512 sessions asking for their event stream: half of the connections go to
// streams, the rest are refused at once, and a new client is answered beside
// them; the streams hold no thread.
TEST(ServeMcp, HeldEventStreamsLeaveRoomForRequests) {
  DataDir data;
  Started serve(data.argv({"--json", "serve", "--mcp", "--port", "0", "--no-scheduler"}), home_env(data));
  auto report = report_of(serve);
  ASSERT_TRUE(report) << serve.err_so_far();
  const int port = port_of(report->find("mcp_url")->as_string());
  const std::string token = report->find("mcp_token")->as_string();
  auto threads = [&] { return thread_count(serve.pid()); };
  const int before = threads();
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
  // Opens a session on a connection of its own and returns its id, or "" when the answer carries
  // none. The connection is closed straight after, so the session remains but takes no place from
  // the streams being counted.
  auto new_session = [&] {
    Conn c(port);
    c.send(mcp_request("POST", port, token, "Connection: close\r\n", init));
    std::smatch m;
    const std::string head = c.read_until("\r\n\r\n");
    return std::regex_search(head, m, std::regex("[Mm]cp-[Ss]ession-[Ii]d: ([0-9a-f]+)")) ? m[1].str() : std::string();
  };
  std::vector<std::unique_ptr<Conn>> held;
  int refused = 0;
  std::string refusal;
  for (int i = 0; i < 512; ++i) {
    const std::string sid = new_session();
    ASSERT_FALSE(sid.empty()) << i;
    auto c = std::make_unique<Conn>(port);
    c->send(mcp_request("GET", port, token, "Accept: text/event-stream\r\nMcp-Session-Id: " + sid + "\r\n"));
    const std::string got = c->read_until("\r\n\r\n");
    // An accepted stream is moved into `held` and stays open. A refused connection closes at the
    // end of its round.
    if (got.starts_with("HTTP/1.1 200 ")) {
      held.push_back(std::move(c));
    } else {
      ++refused;
      // Continues on the same buffer, so the text still begins with the status line that is
      // checked after the loop.
      refusal = c->read_until("}}");
    }
  }
  // 256 held and 256 refused make up the 512 attempts, so none was lost or answered in another
  // way.
  EXPECT_EQ(held.size(), 256u);
  EXPECT_EQ(refused, 256);
  EXPECT_TRUE(refusal.starts_with("HTTP/1.1 503 ")) << refusal;
  EXPECT_NE(refusal.find("Service Unavailable: 256 event streams are open, the most this server holds"), std::string::npos)
      << refusal;
  EXPECT_FALSE(new_session().empty()) << "a new client is answered beside them";
  EXPECT_LE(threads(), before + 2) << "no thread per stream";
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait().code, 0);
}

// --port alone starts the server; the text form; the token is made once.
TEST(ServeMcp, TextFormAndTheSameTokenNextTime) {
  DataDir data;
  Started first(data.argv({"serve", "--port", "0", "--no-scheduler"}), home_env(data));
  ASSERT_TRUE(eventually([&] { return first.err_so_far().find("Press Ctrl-C to stop.") != std::string::npos; },
                         std::chrono::seconds(30)))
      << first.err_so_far();
  first.signal(SIGTERM);
  auto r = first.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  auto token = stored_token(data);
  ASSERT_TRUE(token);
  auto lines = lines_of(r.out);
  // Guards the fixed line numbers used below.
  ASSERT_GT(lines.size(), 6u) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(MCP server listening on (http://127\.0\.0\.1:\d+/mcp))")))
      << lines[0];
  const std::string url = m[1].str();
  // The layout is the address, an empty line, then "# label" and the snippet's text; the
  // comparison at the end of the test checks it for the whole list.
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "# Claude (Claude Code): command");
  EXPECT_EQ(lines[3], "claude mcp add --transport http brinvalk " + url + " --header \"Authorization: Bearer " +
                          *token + "\"");
  EXPECT_NE(r.err.find("Brinvalk is serving from " + data.dir().string() + " (scheduler off). Press Ctrl-C to stop."),
            std::string::npos);

  // Again on the same port: the report carries the same token, and its
  // snippets are what the text form listed.
  Started second(data.argv({"--json", "serve", "--port", std::to_string(port_of(url)), "--no-scheduler"}), home_env(data));
  auto report = report_of(second);
  ASSERT_TRUE(report) << second.err_so_far();
  EXPECT_EQ(report->find("mcp_url")->as_string(), url);
  EXPECT_EQ(report->find("mcp_token")->as_string(), *token);
  // Rebuilds the text form from the JSON report. With one snippet labelled A and text B it would
  // be the address line, an empty line, "# A", "B" and a final empty line.
  std::string text = "MCP server listening on " + url + "\n";
  for (const auto& sn : report->find("client_snippets")->as_array())
    text += "\n# " + sn.find("label")->as_string() + "\n" + sn.find("text")->as_string() + "\n";
  EXPECT_EQ(r.out, text + "\n");
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait().code, 0);
  EXPECT_EQ(stored_token(data), token);
}
// The crawls that the clients started or opened are closed when serve
// stops: the process ended with them open, and what a crawl wrote last
// stayed in the "-wal" file beside it, and the plugin database's whole
// content in its own.
TEST(ServeMcp, StoppingClosesTheCrawlsOfTheClients) {
  testkit::HttpServer site;
  site.route("/", Response::html(html_page("Home", "")));
  DataDir data;
  Started serve(data.argv({"--json", "serve", "--mcp", "--port", "0", "--no-scheduler"}), home_env(data));
  auto report = report_of(serve);
  ASSERT_TRUE(report) << serve.out_so_far() << serve.err_so_far();
  const int port = port_of(report->find("mcp_url")->as_string());
  const std::string token = report->find("mcp_token")->as_string();
  Conn init(port);
  init.send(mcp_request("POST", port, token, "",
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"));
  std::smatch m;
  const std::string head = init.read_until("\r\n\r\n");
  ASSERT_TRUE(std::regex_search(head, m, std::regex("[Mm]cp-[Ss]ession-[Ii]d: ([0-9a-f]+)"))) << head;
  const std::string session = "Mcp-Session-Id: " + m[1].str() + "\r\n";
  // Each call uses a new connection; the session header ties them together. Reading stops at
  // "isError", so what the callers search for has to come before it in the answer.
  auto call = [&](int id, const std::string& tool, const json::Value& arguments) {
    Conn c(port);
    c.send(mcp_request("POST", port, token, session,
                       json::to_compact_text(json::Value::Object{
                           {"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", "tools/call"},
                           {"params", json::Value::Object{{"name", tool}, {"arguments", arguments}}}})));
    return c.read_until("isError");
  };
  const std::string started = call(2, "start_crawl", json::Value::Object{{"url", site.url("/")}, {"name", "kept"}});
  // The tool's result is JSON inside a JSON string, so its quotes arrive escaped: from
  // crawl_id\":\"abc\" the group takes abc and ends at the next backslash.
  ASSERT_TRUE(std::regex_search(started, m, std::regex(R"(crawl_id\\":\\"([^\\]+))"))) << started;
  const std::string id = m[1].str();
  // The crawl is finished before the signal, so a side file left behind could not be put down to a
  // crawl still writing.
  EXPECT_NE(call(3, "crawl_status", json::Value::Object{{"crawl_id", id}, {"wait_seconds", 30}})
                .find(R"(\"state\":\"finished\")"),
            std::string::npos);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait().code, 0);
  const std::string file = (data.crawls() / (id + ".brinvalk")).string();
  // Without this check a wrong path would let the checks for absent files pass for nothing.
  ASSERT_TRUE(std::filesystem::exists(file));
  // SQLite removes a "-wal" file when the last connection to its database closes properly, so its
  // absence shows that both databases were closed.
  for (const char* side : {"-wal", "-plugins.db-wal"}) EXPECT_FALSE(std::filesystem::exists(file + side)) << side;
}

// A port that is taken, given by --port or by the settings.
TEST(ServeMcp, PortInUse) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0, so the system assigns a free port, and getsockname below reads back which
  // one.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const std::string want = "error: cannot listen on 127.0.0.1:" + port +
                           ": Address already in use. Is the port already in use? Pick another port.\n";

  DataDir data;
  auto r = data.run({"serve", "--mcp", "--port", port, "--no-scheduler"}, home_env(data));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.out, "");

  {
    auto svc = service::open_service({.data_dir = data.dir()}, std::make_shared<service::SystemClock>());
    ASSERT_TRUE(svc);
    service::settings::SettingsPatch patch;
    // The number came from a 16-bit port, so the cast loses nothing.
    patch.mcp_port = static_cast<std::uint16_t>(std::stoi(port));
    ASSERT_TRUE(service::settings::save_settings(**svc, patch));
  }
  // Without --port the number must come from the saved settings. The holder still listens, so the
  // same error is due.
  r = data.run({"serve", "--mcp"}, home_env(data));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, want);
  ::close(holder);
}

}  // namespace
}  // namespace brinvalk::cli::test
