/*
 * Tests a line-based JSON-RPC server over pipes, in two ways. Most tests hand a whole input to
 * run_probe, which runs the server as a child process and returns its output, error text and exit
 * code once it has ended. The two tests about threads instead call serve_stdio on a thread of this
 * process, so that they can count its mappings or hold tool calls open while they read answers. In
 * both ways closing the write end of the input pipe is what ends a session, so it comes before any
 * wait for the server to finish.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brinvalk/mcp/server.hpp"
#include "table_only.hpp"
#include "brinvalk/mcp/stdio.hpp"

namespace {

struct ProbeRun {
  // Both streams are collected whole. The code stays -1 unless the child exited by itself, so a
  // crash can't pass for an exit code.
  std::string out, err;
  int code = -1;
};

// Runs the stdio probe with `input` on its standard input (closed after it).
ProbeRun run_probe(const std::string& input) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  // The child puts the pipe ends in place of its standard streams and becomes the probe. An exec
  // that fails ends it with 127, which no test expects.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child's copy of in[1] has to go as well: while any write end is open, its standard input
    // never reaches end of file and the probe would wait forever.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execl(BRINVALK_MCP_STDIO_PROBE, BRINVALK_MCP_STDIO_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  ProbeRun r;
  std::size_t sent = 0;
  bool in_open = true, out_open = true, err_open = true;
  if (input.empty()) {
    ::close(in[1]);
    in_open = false;
  }
  // Input and output are served in one loop because pipes hold little. Were all input written
  // first, a child blocked on a full output pipe would stop reading and both sides would wait for
  // each other. For the same reason the write end is non-blocking: a write of many megabytes takes
  // what fits and returns here. The loop ends when both output streams have closed, not when the
  // input is sent.
  while (out_open || err_open) {
    // Built anew each round, so a descriptor closed in the last round is not polled again.
    std::vector<pollfd> fds;
    if (in_open) fds.push_back({in[1], POLLOUT, 0});
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    ::poll(fds.data(), fds.size(), -1);
    for (const auto& p : fds) {
      // Any event counts, not just readable data: a hang-up must reach the read below, which then
      // returns 0 and closes that stream.
      if (!p.revents) continue;
      if (p.fd == in[1]) {
        ssize_t n = ::write(in[1], input.data() + sent, input.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // Closing after the last byte is what tells the child that its input has ended.
        if (n < 0 || sent == input.size()) {
          ::close(in[1]);
          in_open = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      // End of file comes once no write end is left, which is why the parent closed its own out[1]
      // and err[1] right after the fork.
      if (n <= 0) {
        ::close(p.fd);
        (p.fd == out[0] ? out_open : err_open) = false;
      } else {
        (p.fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // The child may close its outputs without having taken all its input. The pipe is closed before
  // waitpid, so that a child still reading gets end of file instead of keeping the wait from
  // returning.
  if (in_open) ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Ends with its own line feed, so it can be joined directly with further lines. Its answer has id
// 0 and is lines[0] in the tests that send it first, which is why their checks start at lines[1].
const std::string kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
    "\n";

// A ping request of exactly `size` bytes (without the line feed).
std::string ping_of_size(std::size_t size, int id) {
  // `size` must be at least the length of head and tail together, or the unsigned subtraction
  // wraps. With a one-digit id they take 57 + 3 bytes, so a size of 16'777'215 gets 16'777'155 pad
  // characters.
  std::string head = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":{"pad":")";
  std::string tail = "\"}}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// This process's memory mappings: a thread's stack is two of them until the
// thread is joined.
std::size_t mapping_count() {
  // Linux lists one mapping per line here. Only the calling process is counted, so the server has
  // to run inside the test for this to tell anything.
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// The lines the server wrote, each without its newline.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  // Text after the last newline is left out and empty lines are kept: "a\n\nb" gives "a" and "".
  for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(out.substr(at, lf - at));
  return lines;
}

}  // namespace

TEST(McpStdio, EndedCallsLeaveNoThreadBehind) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  brinvalk::mcp::McpServer server(brinvalk::mcp::table_only_bodies());
  // serve_stdio blocks until its input ends, hence the thread. The references it captures stay
  // valid because the test joins it before they go out of scope.
  std::thread session([&] { EXPECT_TRUE(brinvalk::mcp::serve_stdio(server, in[0], out[1])); });
  std::string pending;
  // Waiting for the answer before the next request keeps the calls one after another, so threads
  // could pile up only by outliving their call. Bytes read past the newline stay in `pending` for
  // the next round. A failing ASSERT leaves just this lambda, not the test.
  auto ask = [&](const std::string& line) {  // one request, one answer line
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    char buf[4096];
    while (pending.find('\n') == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      pending.append(buf, static_cast<std::size_t>(n));
    }
    pending.erase(0, pending.find('\n') + 1);
  };
  ask(kInit);
  // Taken after initialize was answered, so the session thread's own stack is already part of the
  // baseline.
  const std::size_t before = mapping_count();
  // Each tool call runs on a thread of its own.
  for (int id = 1; id <= 300; ++id)
    ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
        R"(,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})" "\n");
  // 300 calls at two mappings each would add 600. The margin of 100 leaves room for mappings that
  // change for other reasons and for a last thread not yet joined.
  EXPECT_LT(mapping_count(), before + 100);  // 600 more when they stay
  ::close(in[1]);
  // Returns because in[1] was closed just before. The other ends are closed only afterwards, as
  // the session uses in[0] and out[1] until it ends.
  session.join();
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

// Past the most requests that run at once, one more is refused at once
// instead of ending the process for want of threads; the running ones are
// still answered.
TEST(McpStdio, RequestsPastTheMostRunningAreRefused) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::promise<void> release;
  // A shared future, since several tool calls wait for the same release at once, each on the
  // server's thread for that call.
  auto released = release.get_future().share();
  brinvalk::mcp::ToolBodies bodies = brinvalk::mcp::table_only_bodies();
  bodies.otherwise([released](std::string_view name) -> brinvalk::mcp::ToolOutcome {
    // Holds the call open, which keeps its request counted as running until the test sets the
    // promise.
    released.wait();
    return brinvalk::core::json::Value::Object{{"tool", name}};
  });
  brinvalk::mcp::McpServer server(std::move(bodies));
  std::thread session([&] { EXPECT_TRUE(brinvalk::mcp::serve_stdio(server, in[0], out[1], 2)); });
  std::string got;
  // Returns one line without its newline and keeps the rest in `got`. A closed or failed read
  // gives an empty string, so a missing answer fails the comparison instead of looping.
  auto read_line = [&] {
    char buf[4096];
    while (got.find('\n') == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return std::string();
      got.append(buf, static_cast<std::size_t>(n));
    }
    std::string line = got.substr(0, got.find('\n'));
    got.erase(0, line.size() + 1);
    return line;
  };
  std::string input = kInit;
  // Ids 1 and 2 fill the limit of 2 passed to serve_stdio; id 3 is the one too many.
  for (int id = 1; id <= 3; ++id)
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})" "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  EXPECT_NE(read_line().find(R"("id":0,"result")"), std::string::npos);
  // The refusal arrives before the answers to 1 and 2, which are still blocked. It must be read
  // before the release below: once a running call ends, there would be room for id 3.
  EXPECT_EQ(read_line(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"Server busy: 2 requests are running, the most this server runs at once; retry once one of them has answered"}})");
  release.set_value();
  // A set, because the two released calls may answer in either order.
  std::set<std::string> answered{read_line(), read_line()};
  for (int id : {1, 2})
    EXPECT_EQ(answered.count(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                             R"(,"result":{"content":[{"type":"text","text":"{\"tool\":\"list_crawls\"}"}],"isError":false}})"),
              1u);
  ::close(in[1]);
  session.join();
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

// Five answers come from this input. The lone "{" is no JSON and the empty line holds nothing, so
// neither is answered, and neither is the notification. "{}" parses but is no request, so it is
// refused with a null id. A carriage return before the line feed is accepted. The longest line
// taken has 16'777'215 bytes without its line feed; the one a byte longer is dropped without
// ending the session, as the answer to id 4 shows.
TEST(McpStdio, LinesAndFraming) {
  std::string input = "{\n{}\r\n" R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\r\n\n" + kInit +
                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                      ping_of_size(16'777'215, 2) + "\n" + ping_of_size(16'777'216, 3) + "\n" +
                      R"({"jsonrpc":"2.0","id":4,"method":"ping"})" "\n" +
                      // Bytes after the last line feed are never read.
                      R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
  ProbeRun r = run_probe(input);
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = output_lines(r.out);
  // ASSERT rather than EXPECT, since the checks below index into the vector.
  ASSERT_EQ(lines.size(), 5u) << r.out.substr(0, 2000);
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":1,"result":{}})");  // ping before initialize
  // The 53 characters end at the quote that opens the version, so the revision the server picks is
  // left open.
  EXPECT_EQ(lines[2].substr(0, 53), R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":")");
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":4,"result":{}})");  // after the dropped line
}

// A message that repeats a key is refused whole: which value would count is
// a guess. Its id is kept when the id itself is not what repeats.
TEST(McpStdio, RepeatedKeysAreRefused) {
  ProbeRun r = run_probe(kInit + R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})" "\n"
                         R"({"jsonrpc":"2.0","id":3,"method":"ping","method":"tools/list"})" "\n"
                         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_crawls","arguments":{"a":1,"a":2}}})" "\n"
                         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9,"requestId":4}})" "\n"
                         R"({"jsonrpc":"2.0","id":5,"method":"ping"})" "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = output_lines(r.out);
  // Initialize and all five messages are answered, even the notification, which has no id to
  // answer to.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: duplicate key \"id\""}})");
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request: duplicate key \"method\""}})");
  // The repeated key sits in the tool's arguments: the rule holds for nested objects, not just the
  // message itself.
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid request: duplicate key \"a\""}})");
  EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: duplicate key \"requestId\""}})");
  EXPECT_EQ(lines[5], R"({"jsonrpc":"2.0","id":5,"result":{}})");
}

// A lone surrogate escape or a number beyond a double's range is well-formed
// JSON: the request is refused with its id rather than dropped, which left
// its client waiting; a notification holding one stays unanswered.
TEST(McpStdio, LoneSurrogatesAndHugeNumbersAreRefusedWithTheId) {
  ProbeRun r = run_probe(kInit + R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_crawls","arguments":{"q":"\udcff"}}})" "\n"
                         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"\ud800"}})" "\n"
                         R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"p":"\ud800x"}})" "\n"
                         R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"list_crawls","arguments":{"limit":1e400}}})" "\n"
                         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":-1e999}})" "\n"
                         R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})" "\n"
                         R"({"jsonrpc":"2.0","id":11,"method":"ping","params":{"p":"\udcff","n":1e400}})" "\n"
                         R"({"jsonrpc":"2.0","id":9,"method":"ping"})" "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = output_lines(r.out);
  // Nine messages go in and seven answers come out; the two notifications account for the
  // difference.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // Both texts start at the comma after the id, so each check below puts its own id in front.
  const std::string refused = R"(,"error":{"code":-32600,"message":"Invalid request: a string holds an unpaired surrogate escape"}})";
  const std::string huge = R"(,"error":{"code":-32600,"message":"Invalid request: a number is out of range"}})";
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":7)" + refused);
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":8)" + refused);
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":10)" + huge);
  // Here the id itself is the number out of range, so there is none to give back and null stands
  // in.
  EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":null)" + huge);
  EXPECT_EQ(lines[5], R"({"jsonrpc":"2.0","id":11)" + refused);  // both faults in one message
  EXPECT_EQ(lines[6], R"({"jsonrpc":"2.0","id":9,"result":{}})");
}

// Nesting past the reader's depth limit is refused with the id as well;
// bytes that are not UTF-8 make no JSON text, so such a line is ignored
// like any other unparsable one, as is text that stays no JSON even so,
// and notifications get no answer.
TEST(McpStdio, BadUtf8IsIgnoredAndDeepNestingRefusedWithTheId) {
  // 200 levels are already past the limit. The million levels sit in front of the id, so lines[2]
  // shows that the id is still found behind a value too deep to read.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string deeper = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  ProbeRun r = run_probe(kInit + "{\"jsonrpc\":\"2.0\",\"id\":20,\"method\":\"ping\",\"params\":{\"p\":\"caf\xe9\"}}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":21,\"method\":\"ping\",\"params\":{\"\xc3\":1}}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}\n"
                         "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\",\"params\":{\"p\":\"\xff\"}}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":26,\"method\":\"ping\",\"params\":{\"p\":\"\\ud800\xff\"}}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":22,\"method\":\"tools/call\",\"params\":{\"name\":\"list_crawls\","
                         "\"arguments\":{\"q\":" + deep + "}}}\n"
                         "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"params\":" + deeper + ",\"id\":23}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":24,\"method\":\"ping\",\"params\":" + deep + "\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":25,\"method\":\"ping\",\"params\":{\"p\":\"\xff\",}}\n"
                         R"({"jsonrpc":"2.0","id":9,"method":"ping"})" "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = output_lines(r.out);
  // Initialize, 22, 23 and 9 are answered. Id 24 is nested too deeply as well, but its object is
  // never closed, so it is no JSON and gets no answer. Id 26 pairs a lone surrogate with a bad
  // byte, and the bad byte decides: ignored, not refused.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const std::string nested = R"(,"error":{"code":-32600,"message":"Invalid request: the message is nested too deeply"}})";
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":22)" + nested);
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":23)" + nested);
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":9,"result":{}})");
}

// The exit code tells whether initialize was seen: input that ends earlier gives 1, even after an
// answered ping, and input that ends later gives 0.
TEST(McpStdio, EndOfInput) {
  ProbeRun before = run_probe(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  EXPECT_EQ(before.code, 1);
  EXPECT_NE(before.err.find("error: MCP initialisation failed: "), std::string::npos) << before.err;
  ProbeRun empty = run_probe("");
  EXPECT_EQ(empty.code, 1);
  // The failure is reported on standard error alone, as standard output carries protocol messages.
  EXPECT_EQ(empty.out, "");
  ProbeRun after = run_probe(kInit);
  EXPECT_EQ(after.code, 0) << after.err;
}

// Before initialize only requests are taken: a notification or a response
// first ends the session unanswered. A client that carries its revision in
// its requests may cancel one of them without initialising.
TEST(McpStdio, NotificationsAndResponsesBeforeInitialize) {
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n";
  // `first` is the stray message, `received` the words the error text must use for it.
  const struct {
    std::string first;
    std::string received;
  } strays[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "a notification (notifications/initialized)"},
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", "a response"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"no"}})", "an error"},
  };
  for (const auto& c : strays) {
    // A ping before it is answered; nothing after it is read.
    ProbeRun r = run_probe(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" + c.first + "\n" + kInit + ping);
    EXPECT_EQ(r.code, 1) << c.first;
    // Comparing the whole output proves that neither the initialize nor the ping after the stray
    // message was answered.
    EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n") << c.first;
    EXPECT_NE(r.err.find("error: MCP initialisation failed: expected an initialize request, received " + c.received),
              std::string::npos)
        << r.err;
  }
  const std::string meta26 =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  // Not a message at all: refused, and the session still waits.
  ProbeRun no_message = run_probe(R"({"method":"notifications/initialized"})" "\n" + kInit);
  // Unlike the strays above, this one lacks "jsonrpc". It is answered with an error and the
  // initialize behind it still succeeds.
  EXPECT_EQ(no_message.code, 0) << no_message.err;
  EXPECT_TRUE(no_message.out.starts_with(
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})" "\n"))
      << no_message.out;
  ProbeRun inline_client = run_probe(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{)" + meta26 + "}}\n" +
                                     R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})" "\n" +
                                     ping);
  // The ping comes after the cancellation, so its answer shows that the session went on.
  EXPECT_NE(inline_client.out.find(R"({"jsonrpc":"2.0","id":7,"result":{}})"), std::string::npos) << inline_client.out;
}

// Before initialize a request must carry its revision inline; after it, the
// same request is served.
TEST(McpStdio, RequestsBeforeInitializeNeedTheirMeta) {
  // Leaves the params object open, so that each request can add a `_meta` member or none before
  // "}}" closes it.
  const std::string call = R"(,"method":"tools/call","params":{"name":"list_mirrors")";
  const std::string meta26 =
      R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  // Ids 1 and 5 are the same call on either side of kInit, so only the initialize can explain
  // their different answers. Id 6 must stay in front of kInit to be judged by its inline revision.
  std::string input = R"({"jsonrpc":"2.0","id":1)" + call + "}}\n" +
                      R"({"jsonrpc":"2.0","id":2)" + call +
                      R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n" +
                      R"({"jsonrpc":"2.0","id":3)" + call + meta26 + "}}\n" +
                      R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})" "\n" +
                      R"({"jsonrpc":"2.0","id":6)" + call +
                      R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-01-01"}}})" "\n" + kInit +
                      R"({"jsonrpc":"2.0","id":5)" + call + "}}\n";
  ProbeRun r = run_probe(input);
  EXPECT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> by_id;  // calls are answered on threads of their own
  for (std::size_t at = 0, lf; (lf = r.out.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string line = r.out.substr(at, lf - at);
    auto id = line.find("\"id\":");
    // The key `"id":` is 5 characters long and the value runs to the next comma. With id 4 the key
    // is found at 17 and the comma at 23, so 23 - 17 - 5 = 1 character, "4", is the map key.
    by_id[line.substr(id + 5, line.find(',', id) - id - 5)] = line;
  }
  const std::string both =
      "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities";
  // An id without an answer yields an empty string from the map, so its check fails like any wrong
  // answer.
  EXPECT_EQ(by_id["1"], R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: )" + both + "\"}}");
  EXPECT_EQ(by_id["2"], R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"}})");
  EXPECT_NE(by_id["3"].find(R"("result":{"content")"), std::string::npos) << by_id["3"];
  // The rule is not limited to tool calls: listing the tools needs the fields too.
  EXPECT_NE(by_id["4"].find("-32602"), std::string::npos) << by_id["4"];
  EXPECT_NE(by_id["5"].find(R"("result":{"content")"), std::string::npos) << by_id["5"];
  // An unsupported revision is named as such, before the missing capabilities.
  EXPECT_NE(by_id["6"].find(R"("code":-32022,"message":"Unsupported protocol version","data":{"requested":"2026-01-01")"),
            std::string::npos)
      << by_id["6"];
}
