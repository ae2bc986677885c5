// `mcp` over the program's own stdin and stdout.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/mcp/server.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

TEST(McpCommand, ServesOneClientOverStdio) {
  DataDir data;
  auto s = run_mcp(data,
                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
                   "\n"
                   R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                   "\n"
                   R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})"
                   "\n");
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_NE(s.out.find(R"("serverInfo":{"name":"brinvalk","version":"1.0.2")"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find(R"("protocolVersion":"2025-11-25")"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find(R"("id":2)"), std::string::npos) << s.out;
  // Every line on stdout is a protocol message.
  std::size_t start = 0;
  while (start < s.out.size()) {
    auto end = s.out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(s.out.substr(start, 16), R"({"jsonrpc":"2.0")") << s.out.substr(start, end - start);
    start = end + 1;
  }
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(out.substr(at, lf - at));
  return lines;
}

const std::string kInit =
    R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2026-07-28","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
const std::string kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

// The framing and the version checks, by hand; with -v stdout still holds
// the protocol alone.
TEST(McpCommand, LinesAndVersionsByHand) {
  DataDir data;
  std::string input = "{\n{}\r\n" R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\r\n\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"server/discover"})" "\n"
                      R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-01-01"}}})" "\n" +
                      kInit + "\n" R"({"jsonrpc":"2.0","id":5,"method":"ping"})" "\n"
                      R"({"jsonrpc":"2.0","id":6,"id":7,"method":"ping"})" "\n"
                      R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"list_crawls","name":"delete_crawl","arguments":{}}})" "\n";
  auto in = data.root() / "in.txt";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd;
  for (const auto& a : data.argv({"-v", "mcp"})) cmd += "'" + a + "' ";
  cmd += "< '" + in.string() + "' > '" + (data.root() / "out.txt").string() + "' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0);
  std::ifstream f(data.root() / "out.txt", std::ios::binary);
  auto lines = lines_of(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"request _meta is missing or has )"
                      R"(malformed required fields: io.modelcontextprotocol/protocolVersion, )"
                      R"(io.modelcontextprotocol/clientCapabilities"}})");
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"Unsupported protocol version",)"
                      R"("data":{"requested":"2026-01-01","supported":["2024-11-05","2025-03-26","2025-06-18",)"
                      R"("2025-11-25","2026-07-28"]}}})");
  EXPECT_EQ(lines[4].substr(0, 53), R"({"jsonrpc":"2.0","id":4,"result":{"protocolVersion":")");
  EXPECT_EQ(lines[4].substr(53, 10), "2025-11-25");
  // Asked for 2026-07-28 at initialize: the session speaks that generation.
  EXPECT_EQ(lines[5], R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"ping"}})");
  // A repeated key: the message is refused, nothing of it runs.
  EXPECT_EQ(lines[6], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: duplicate key \"id\""}})");
  EXPECT_EQ(lines[7], R"({"jsonrpc":"2.0","id":8,"error":{"code":-32600,"message":"Invalid request: duplicate key \"name\""}})");
}

// The program with pipes on stdin and stdout, read line by line; its
// stderr goes to `err_file`, or nowhere.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& argv, const std::string& err_file = "/dev/null") {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(err, 2);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Peer() {
    close_input();
    if (out_ >= 0) ::close(out_);
    (void)wait();
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // The program's wait status once it has ended.
  int wait() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
    return status_;
  }
  void send(const std::string& line) {
    std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The next line, or none within 30 s.
  std::optional<std::string> line() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string l = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

// A client of the 2026-07-28 generation listens and hears a crawl open.
TEST(McpCommand, ListenerHearsACrawlOpen) {
  DataDir data;
  auto crawl = data.make_crawl("listened", "https://l.test/", {"https://l.test/"});
  Peer peer(data.argv({"mcp"}));
  peer.send(R"({"jsonrpc":"2.0","id":1,"method":"subscriptions/listen","params":{)" + kMeta +
            R"(,"filter":{"resourcesListChanged":true,"toolsListChanged":true}}})");
  EXPECT_EQ(peer.line(), std::optional<std::string>(R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged",)"
                                                    R"("params":{"resourcesListChanged":true}})"));
  peer.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{)" + kMeta +
            R"(,"name":"open_crawl","arguments":{"path":")" + crawl.string() + R"("}}})");
  bool heard = false, answered = false;
  while (!(heard && answered)) {
    auto l = peer.line();
    ASSERT_TRUE(l) << "heard " << heard << ", answered " << answered;
    heard = heard || *l == R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
    answered = answered || l->starts_with(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{\"crawl_id\":\"listened\")");
  }
  peer.send(R"({"jsonrpc":"2.0","id":3,"method":"resources/list","params":{)" + kMeta + "}}");
  auto list = peer.line();
  ASSERT_TRUE(list);
  EXPECT_NE(list->find(R"("uri":"brinvalk://crawl/listened/issues")"), std::string::npos) << *list;
}

// A client that initialised hears the crawl list change without listening:
// the opening of a crawl and its closing when deleted.
TEST(McpCommand, InitialisedClientHearsTheCrawlListChange) {
  DataDir data;
  auto crawl = data.make_crawl("heard", "https://h.test/", {"https://h.test/"});
  Peer peer(data.argv({"mcp"}));
  peer.send(kInit);
  auto init = peer.line();
  ASSERT_TRUE(init);
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  const std::string changed = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
  auto call = [&](int id, const std::string& tool, const std::string& arguments) {
    peer.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
              R"(","arguments":)" + arguments + "}}");
    bool heard = false, answered = false;
    while (!(heard && answered)) {
      auto l = peer.line();
      if (!l) return false;
      heard = heard || *l == changed;
      answered = answered || l->starts_with(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + ",");
    }
    return true;
  };
  EXPECT_TRUE(call(2, "open_crawl", R"({"path":")" + crawl.string() + R"("})")) << "open";
  EXPECT_TRUE(call(3, "delete_crawl", R"({"crawl_id":"heard","confirm":true})")) << "delete";
}

// The MCP TypeScript SDK client sees the server of the real program.
TEST(McpCommand, SdkClientSeesTheServer) {
  DataDir data;
  std::vector<std::string> args = {"stdio"};
  for (const auto& a : data.argv({"mcp"})) args.push_back(a);
  std::string out = run_node_script("sdk_client.mjs", args);
  namespace json = core::json;
  auto seen = json::parse(out);
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps): " << out.substr(0, 500);
  EXPECT_EQ(seen->find("protocolVersion")->as_string(), "2025-11-25");
  EXPECT_EQ(json::to_compact_text(*seen->find("serverInfo")), R"({"name":"brinvalk","version":"1.0.2"})");
  EXPECT_EQ(seen->find("instructions")->as_string(), mcp::server_instructions());
  EXPECT_EQ(seen->find("tools")->as_array().size(), 44u);
  EXPECT_EQ(seen->find("prompts")->as_array().size(), 6u);
  const auto& wrong = seen->find("wrongCalls")->as_array();
  EXPECT_EQ(wrong.size(), 41u);
  for (const auto& w : wrong) {
    ASSERT_TRUE(w.find("code")) << core::json::to_compact_text(w);
    EXPECT_EQ(w.find("code")->as_int(), -32602);
    EXPECT_TRUE(w.find("message")->as_string().starts_with("MCP error -32602: failed to deserialize parameters: "))
        << w.find("message")->as_string();
  }
  EXPECT_EQ(seen->find("unknownTool")->find("code")->as_int(), -32602);
  EXPECT_EQ(seen->find("unknownPrompt")->find("data")->find("available_prompts")->as_array().size(), 6u);
  EXPECT_TRUE(seen->find("resources")->as_array().empty());
  EXPECT_EQ(seen->find("templates")->as_array().size(), 2u);
}

// A client works through more crawls than the usual soft limit of open
// files allows (each open crawl keeps its database files): the server raises
// its own limit to the hard one rather than answering "Too many open files".
TEST(McpCommand, SdkClientOpensMoreCrawlsThanTheSoftFileLimit) {
  rlimit fds{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &fds), 0);
  if (fds.rlim_max != RLIM_INFINITY && fds.rlim_max < 4096) GTEST_SKIP() << "hard limit on open files too low";
  DataDir data;
  const fs::path first = data.make_crawl("c00", "http://127.0.0.1:9/", {"http://127.0.0.1:9/"});
  for (int i = 1; i < 60; ++i)
    fs::copy_file(first, data.crawls() / ("c" + std::to_string(i / 10) + std::to_string(i % 10) + ".brinvalk"));
  std::vector<std::string> args = {data.crawls().string(), "sh", "-c", "ulimit -Sn 256 && exec \"$0\" \"$@\""};
  for (const auto& a : data.argv({"mcp"})) args.push_back(a);
  std::string out = run_node_script("open_all.mjs", args);
  auto seen = core::json::parse(out);
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps): " << out.substr(0, 500);
  EXPECT_EQ(core::json::to_compact_text(*seen), R"({"opened":60,"listed_open":60,"failures":[]})");
}

// The end of the input stops the crawls the client started; what they
// fetched is in their files, which can be resumed.
// However the client ends the session (closing the input, a signal, or
// both as the SDK clients do), the crawls it started are stopped, not cut off.
TEST(McpCommand, EndingStopsItsCrawlsResumable) {
  testkit::HttpServer slow;
  slow.fallback([](const testkit::Request& r) {
    std::string path = r.path();
    auto page = testkit::Response::html(html_page("Slow " + path, "<a href=\"" + path + "x\">x</a> <a href=\"" + path + "y\">y</a>"));
    page.delay = std::chrono::milliseconds(100);
    return page;
  });
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
  const struct {
    const char* name;
    bool close_input;
    int sig;
  } endings[] = {{"input closed", true, 0}, {"SIGTERM", false, SIGTERM}, {"SIGINT", false, SIGINT},
                 {"input closed, then SIGTERM", true, SIGTERM}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    DataDir data;
    std::string file;
    {
      Peer peer(data.argv({"mcp"}));
      peer.send(init);
      ASSERT_TRUE(peer.line());
      peer.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"start_crawl","arguments":{"url":")" +
                slow.url("/") + R"(","max_urls":0}}})");
      auto started = peer.line();
      ASSERT_TRUE(started);
      auto id_at = started->find(R"(crawl_id\":\")");
      ASSERT_NE(id_at, std::string::npos) << *started;
      std::string id = started->substr(id_at + 13, started->find('\\', id_at + 13) - id_at - 13);
      for (int i = 0; i < 100; ++i) {
        peer.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"crawl_status","arguments":{"crawl_id":")" +
                  id + R"("}}})");
        auto status = peer.line();
        ASSERT_TRUE(status);
        if (status->find(R"(\"crawled\":0,)") == std::string::npos) break;
        ::usleep(100000);
      }
      file = (data.crawls() / (id + ".brinvalk")).string();
      if (ending.close_input) peer.close_input();
      if (ending.sig) peer.signal(ending.sig);
      EXPECT_FALSE(peer.line());  // the program ended
      const int status = peer.wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    Peer again(data.argv({"mcp"}));
    again.send(init);
    ASSERT_TRUE(again.line());
    again.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"open_crawl","arguments":{"path":")" +
               file + R"("}}})");
    auto opened = again.line();
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->find(R"(\"resumable\":true)"), std::string::npos) << *opened;
    EXPECT_EQ(opened->find(R"(\"crawled\":0,)"), std::string::npos) << *opened;
    // Stopped, not cut off.
    EXPECT_EQ(opened->find("interrupted"), std::string::npos) << *opened;
  }
}

// One tool call and its answer: whether it is an error, and its text.
struct ToolAnswer {
  bool is_error = true;
  std::string text;
};
ToolAnswer call_tool(Peer& peer, const std::string& name, const std::string& arguments) {
  static int id = 100;
  peer.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) + R"(,"method":"tools/call","params":{"name":")" +
            name + R"(","arguments":)" + arguments + "}}");
  auto line = peer.line();
  if (!line) return {true, "(no answer)"};
  auto v = core::json::parse(*line);
  const core::json::Value* result = v ? v->find("result") : nullptr;
  if (!result) {  // a protocol error: its message
    const core::json::Value* error = v ? v->find("error") : nullptr;
    const core::json::Value* message = error && error->is_object() ? error->find("message") : nullptr;
    return {true, message && message->is_string() ? message->as_string() : *line};
  }
  return {result->find("isError")->as_bool(), result->find("content")->as_array()[0].find("text")->as_string()};
}

std::uint64_t rows_of(const ToolAnswer& a) {
  auto v = core::json::parse(a.text);
  const core::json::Value* rows = v ? v->find("rows") : nullptr;
  return rows ? rows->as_uint() : ~0ull;
}

// What the tools answer keeps its word: requests before initialize need
// their _meta, unknown filters (of a page or of an export) and paths with a
// NUL are refused, both forms of `which` and `report` are read, row counts
// are the rows written, and a start URL that is not one makes no crawl file.
TEST(McpCommand, ToolAnswersKeepTheirWord) {
  DataDir data;
  const auto crawl = data.make_crawl("site", "https://s.test/", {"https://s.test/", "https://s.test/a"});
  const auto folder = data.root() / "folder.csv";
  fs::create_directories(folder);
  Peer peer(data.argv({"mcp"}));
  peer.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})");
  EXPECT_EQ(peer.line(), std::optional<std::string>(
                             R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"request _meta is missing or )"
                             R"(has malformed required fields: io.modelcontextprotocol/protocolVersion, )"
                             R"(io.modelcontextprotocol/clientCapabilities"}})"));
  peer.send(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})");
  ASSERT_TRUE(peer.line());

  auto opened = call_tool(peer, "open_crawl", R"({"path":")" + crawl.string() + R"("})");
  ASSERT_FALSE(opened.is_error) << opened.text;
  const std::string id = core::json::parse(opened.text)->find("crawl_id")->as_string();
  const std::string on = R"({"crawl_id":")" + id + R"(",)";

  for (const char* tool : {"query_urls", "export"}) {
    auto filter = call_tool(peer, tool, on + R"("tab":"internal","filter":"nope.nothing"})");
    EXPECT_TRUE(filter.is_error) << tool;
    EXPECT_EQ(filter.text.rfind("unknown filter 'nope.nothing'. List the filter ids with list_filters", 0), 0u)
        << tool << ": " << filter.text;
  }
  EXPECT_FALSE(fs::exists(data.dir() / "exports")) << "an export of an unknown filter wrote a file";
  // A sort key the table does not take is answered with the keys it takes, as
  // the unknown column is, not as a failure of the storage.
  auto sort = call_tool(peer, "query_urls", on + R"("sort_by":"nosuch"})");
  EXPECT_TRUE(sort.is_error);
  EXPECT_EQ(sort.text.rfind("cannot sort by 'nosuch'. Sortable columns: id, url, status,", 0), 0u) << sort.text;
  EXPECT_NE(sort.text.find(", blocked_by_robots"), std::string::npos) << sort.text;
  auto by_robots = call_tool(peer, "query_urls", on + R"("sort_by":"blocked_by_robots","sort_desc":true})");
  EXPECT_FALSE(by_robots.is_error) << by_robots.text;
  // What the export reads itself: the id with blanks around it, "all" and the quick-filter words.
  for (const char* taken : {"ALL", " internal.html ", "html"}) {
    auto exported = call_tool(peer, "export", on + R"("tab":"internal","filter":")" + taken + R"("})");
    ASSERT_FALSE(exported.is_error) << taken << ": " << exported.text;
    EXPECT_EQ(rows_of(exported), 2u) << taken;
  }

  auto nul = call_tool(peer, "export", on + R"("tab":"internal","path":"x\u0000y.csv"})");
  EXPECT_TRUE(nul.is_error);
  EXPECT_EQ(nul.text, "'x\\u0000y.csv' holds a NUL character, which no file name can hold");
  EXPECT_FALSE(fs::exists(data.dir() / "exports" / "x"));

  auto imported = call_tool(peer, "import_data", on + R"("path":")" + folder.string() + R"("})");
  EXPECT_TRUE(imported.is_error);
  EXPECT_EQ(imported.text, folder.string() + " is not a file: pass the path of the file to import");
  // A list file that is not there is named, as `crawl --list` names it.
  const auto gone = (data.root() / "gone.txt").string();
  auto from_list = call_tool(peer, "start_crawl", R"({"list_file":")" + gone + R"("})");
  EXPECT_TRUE(from_list.is_error);
  EXPECT_EQ(from_list.text, "not found: " + gone + " does not exist. Hint: crawl ids come from start_crawl/list_crawls (a "
                         "saved crawl must be loaded with open_crawl first); mirror job ids come from mirror_site/list_mirrors.");
  // A file that is not a crawl, and a list file that does not read, are named once.
  const auto stranger = data.root() / "stranger.brinvalk";
  std::ofstream(stranger) << "";
  auto foreign = call_tool(peer, "open_crawl", R"({"path":")" + stranger.string() + R"("})");
  EXPECT_TRUE(foreign.is_error);
  EXPECT_EQ(foreign.text, "storage error: " + stranger.string() + ": storage: not a Brinvalk crawl file.");
  auto nameless = call_tool(peer, "open_crawl", R"({"path":""})");
  EXPECT_TRUE(nameless.is_error);
  EXPECT_EQ(nameless.text, "invalid input: no crawl file given: pass the path of a .brinvalk file.");
  const auto not_zip = data.root() / "notzip.xlsx";
  std::ofstream(not_zip) << "not a workbook";
  auto unread = call_tool(peer, "start_crawl", R"({"list_file":")" + not_zip.string() + R"("})");
  EXPECT_TRUE(unread.is_error);
  EXPECT_EQ(unread.text, "invalid input: parse: " + not_zip.string() + ": Not a zip archive.");

  // Both forms of a kind that carries a URL, and of one that does not.
  auto as_object = call_tool(peer, "bulk_export", on + R"("which":{"inlinks_of":"https://s.test/a"}})");
  auto as_word = call_tool(peer, "bulk_export", on + R"("which":"inlinks_of","url":"https://s.test/a"})");
  EXPECT_FALSE(as_object.is_error) << as_object.text;
  EXPECT_EQ(as_object.text, as_word.text);
  EXPECT_FALSE(call_tool(peer, "bulk_export", on + R"("which":{"cookies":null}})").is_error);
  EXPECT_EQ(call_tool(peer, "bulk_export", on + R"("which":{"cookies":1}})").text.rfind(
                "failed to deserialize parameters: ", 0),
            0u);
  EXPECT_EQ(call_tool(peer, "bulk_export", on + R"("which":{"cookies":null,"findings":null}})").text.rfind(
                "failed to deserialize parameters: ", 0),
            0u);
  auto path = call_tool(peer, "report", on + R"("report":{"crawl_path":"https://s.test/a"}})");
  EXPECT_FALSE(path.is_error) << path.text;
  // A URL the crawl lacks is named as such, and nothing is written.
  const auto exports_before = tree_listing(data.dir() / "exports");
  for (const auto* arguments : {R"("report":{"crawl_path":"http://127.0.0.1:9/none"}})",
                                R"("which":{"inlinks_of":"http://127.0.0.1:9/none"}})",
                                R"("which":{"outlinks_of":"http://127.0.0.1:9/none"}})"}) {
    auto lacking = call_tool(peer, arguments[1] == 'r' ? "report" : "bulk_export", on + arguments);
    EXPECT_TRUE(lacking.is_error) << arguments;
    EXPECT_EQ(lacking.text, "invalid input: URL not in crawl: http://127.0.0.1:9/none") << arguments;
  }
  EXPECT_EQ(tree_listing(data.dir() / "exports"), exports_before);

  // A report and a sitemap answer their files and rows 0.
  auto summary = call_tool(peer, "report", on + R"("report":"crawl_summary"})");
  ASSERT_FALSE(summary.is_error) << summary.text;
  EXPECT_EQ(rows_of(summary), 0u) << "as `report --json` answers";
  auto sitemap = call_tool(peer, "generate_sitemap", on + R"("gzip":false})");
  ASSERT_FALSE(sitemap.is_error) << sitemap.text;
  std::uint64_t listed = 0;
  const auto answer = core::json::parse(sitemap.text);
  for (const auto& file : answer->find("paths")->as_array()) {
    const auto text = slurp(file.as_string());
    for (auto at = text.find("<url>"); at != std::string::npos; at = text.find("<url>", at + 1)) ++listed;
  }
  EXPECT_EQ(listed, 2u) << sitemap.text;
  EXPECT_EQ(rows_of(sitemap), 0u) << "as `sitemap --json` answers";

  auto bad = call_tool(peer, "start_crawl", R"({"url":"https://bad host/"})");
  EXPECT_TRUE(bad.is_error);
  EXPECT_NE(bad.text.find("'https://bad host/' is not a URL ("), std::string::npos) << bad.text;
  EXPECT_TRUE(call_tool(peer, "start_crawl", R"({"url":"ftp://s.test/pub/"})").is_error);
  // Broken URL patterns, given as parameters or as overrides, start nothing.
  for (const auto* arguments : {R"({"url":"https://s.test/","include":["("]})",
                                R"({"url":"https://s.test/","overrides":{"exclude":["[a-"]}})",
                                R"({"url":"https://s.test/","overrides":{"url_rewrite":{"regex_replace":[["(","x"]]}}})"}) {
    auto refused = call_tool(peer, "start_crawl", arguments);
    EXPECT_TRUE(refused.is_error) << arguments;
    EXPECT_EQ(refused.text.rfind("invalid regex '", 0), 0u) << refused.text;
  }
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk") files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"site.brinvalk"});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A plugin whose page hook says that it starts, then runs `body`.
void put_plugin(const DataDir& data, const std::string& id, const std::string& body) {
  fs::create_directories(data.dir() / "plugins");
  std::ofstream(data.dir() / "plugins" / (id + ".lua"))
      << "//! id = \"" + id + "\"\n//! name = \"" + id + "\"\nfunction on_page(page)\nwarn('hook starts')\n" + body +
             "\nend\n";
}

// Hooks that loop where Lua counts no instruction: string.rep of an empty
// piece a huge number of times, and xpcall's message handler, which Lua runs
// with the hooks off once the hook raises. A crawl with them finishes with
// each page's failure logged; one stopped while they run finishes, and
// every hook it began ends.
TEST(McpCommand, HooksThatLoopInsideLuaEndAndTheCrawlWithThem) {
  DataDir data;
  put_plugin(data, "rep", "while true do local s = string.rep('', math.maxinteger) .. string.rep('', 3e9, '') end");
  put_plugin(data, "spin", "xpcall(function() while true do end end, function(e) while true do end end)");
  put_plugin(data, "handler", "xpcall(error, function(e) while true do local s = string.rep('ab', 200000):upper() end end)");
  testkit::HttpServer site;
  std::string links;
  for (int i = 0; i < 7; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
  site.fallback([links](const testkit::Request& r) { return testkit::Response::html(html_page("Page " + r.path(), links)); });
  auto crawl = data.run({"crawl", site.url("/")});
  ASSERT_EQ(crawl.code, 0) << crawl.out << crawl.err;
  EXPECT_NE(crawl.out.find("state      Finished\npages      8 crawled, 0 errors, "), std::string::npos) << crawl.out;
  // Which of the two budgets ends a loop first depends on the machine's load:
  // starved of CPU beside the other pages' spinning hooks, a hook may not run
  // its million operations within the time limit.
  const auto ended_by_a_budget = [&](const std::string& plugin) {
    const std::string failed = "[warning] plugin '" + plugin + "' hook 'on_page' failed ";
    return count_of(crawl.err, failed + "(OperationLimit): terminated: plugin-operation-budget (after 1000064 operations) url=") +
           count_of(crawl.err, failed + "(Timeout): terminated: plugin-timeout url=");
  };
  EXPECT_EQ(ended_by_a_budget("rep"), 8u) << crawl.err;
  EXPECT_EQ(ended_by_a_budget("spin"), 8u) << crawl.err;
  EXPECT_EQ(count_of(crawl.err, "[warning] plugin 'handler' hook 'on_page' failed (Timeout): "
                                "terminated: plugin-timeout url="), 8u) << crawl.err;

  // Stopped over MCP while a hook runs, on a site larger than the crawl
  // gets through before.
  fs::remove(data.dir() / "plugins" / "rep.lua");
  testkit::HttpServer slow;
  slow_site(slow, 300, std::chrono::milliseconds(20));
  const auto err_file = data.root() / "mcp.err";
  Peer peer(data.argv({"mcp"}), err_file.string());
  peer.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})");
  ASSERT_TRUE(peer.line());
  auto started = call_tool(peer, "start_crawl", R"({"url":")" + slow.url("/") + R"(","threads":4})");
  ASSERT_FALSE(started.is_error) << started.text;
  const std::string id = core::json::parse(started.text)->find("crawl_id")->as_string();
  auto hooks = [](const std::string& err, const std::string& plugin) {
    return std::pair{count_of(err, "[warning] plugin " + plugin + ": hook starts\n"),
                     count_of(err, "[warning] plugin '" + plugin + "' hook 'on_page' failed (")};
  };
  for (int i = 0; i < 1500; ++i) {
    auto [began, ended] = hooks(slurp(err_file.string()), "handler");
    if (ended >= 2 && began > ended) break;
    ::usleep(20000);
  }
  auto stopped = call_tool(peer, "stop_crawl", R"({"crawl_id":")" + id + R"("})");
  ASSERT_FALSE(stopped.is_error) << stopped.text;
  EXPECT_NE(stopped.text.find(R"("stopped":true)"), std::string::npos) << stopped.text;
  std::string state;
  std::uint64_t crawled = 0;
  for (int i = 0; i < 6 && state != "finished"; ++i) {
    auto status = call_tool(peer, "crawl_status", R"({"crawl_id":")" + id + R"(","wait_seconds":20})");
    ASSERT_FALSE(status.is_error) << status.text;
    auto v = core::json::parse(status.text);
    ASSERT_TRUE(v) << status.text;
    state = at(*v, "state").as_string();
    crawled = at(*v, "crawled").as_uint();
  }
  ASSERT_EQ(state, "finished");
  EXPECT_GE(crawled, 1u);
  EXPECT_LT(crawled, 301u);
  // Each stored page's hooks ran to their failure; the hooks of the pages
  // the stop dropped end with the stop and count as no failure of the plugin.
  const auto log = slurp(err_file.string());
  for (const char* plugin : {"handler", "spin"}) {
    SCOPED_TRACE(plugin);
    auto [began, ended] = hooks(log, plugin);
    EXPECT_GE(ended, crawled);
    EXPECT_LE(ended, began) << log;
  }
  EXPECT_EQ(count_of(log, "[warning] plugin 'handler' hook 'on_page' failed (Timeout): terminated: plugin-timeout url="),
            hooks(log, "handler").second);
  EXPECT_FALSE(call_tool(peer, "crawl_status", R"({"crawl_id":")" + id + R"("})").is_error);
  peer.close_input();
  EXPECT_FALSE(peer.line());
}

TEST(McpCommand, InputEndingBeforeInitializeFails) {
  DataDir data;
  auto s = run_mcp(data, "");
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_NE(s.err.find("error: MCP initialisation failed: "), std::string::npos) << s.err;
}

// A handshake answer that cannot be written is no session: the step and the
// reason are named, but a client gone away (a closed pipe) ends it quietly.
TEST(McpCommand, HandshakeAnswerThatCannotBeWritten) {
  DataDir data;
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":0,"method":"ping"})"
                           "\n";
  struct Case {
    std::string input;
    bool closed;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {init, false, 1, "error: MCP initialisation failed: sending initialize response: No space left on device"},
      {ping + init, false, 1, "error: MCP initialisation failed: sending pre-init ping response: No space left"},
      {init, true, 0, ""},
  };
  for (const auto& c : cases) {
    TempFile input(c.input);
    RunOptions options;
    options.stdin_path = input.path();
    options.full_stdout = !c.closed;
    options.closed_stdout = c.closed;
    auto r = data.run({"mcp"}, options);
    EXPECT_EQ(r.code, c.code) << c.input << r.err;
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
