/*
 * Runs the MCP HTTP server on real loopback sockets and checks the status, headers and bodies it
 * sends back. Requests are built as plain text, so a test can also send malformed ones; send_raw()
 * reads one whole reply into an HttpReply, while connect_to() and open_event_stream() leave the
 * socket open for tests of streams, caps and stops. The usual order is to start a server, send
 * kInit, take the session id out of the reply with session_of() and repeat it in an Mcp-Session-Id
 * header. Tests of concurrent calls hold a tool body at a promise or an atomic, so that the server
 * is in a known state when the next step runs.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/params.hpp"
#include "table_only.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

// One parsed answer. A status of 0 with an empty head and body means the connection ended before a
// complete header block arrived, which is what the timeout test expects. The body is kept as it
// came over the wire, so a chunked event stream still holds its chunk sizes, and tests search such
// a body instead of comparing it whole.
struct HttpReply {
  int status = 0;
  std::string head, body;
  // The comparison is case-sensitive and needs the value too, as the text must run up to the end
  // of a line. It works for the last header as well, because send_raw() keeps that line's CRLF in
  // head.
  bool has_header(std::string_view line) const { return head.find(std::string(line) + "\r\n") != std::string::npos; }
};

// Sends one raw request to 127.0.0.1:port and reads the answer until the server closes.
HttpReply send_raw(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT records a failed connect but does not leave the function; the send and recv below then
  // fail as well and the caller gets a reply with status 0.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send() may take just part of a large body, so the loop goes on from the count already sent.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buf[65536];
  // Reads until the server closes or the connection fails. This socket has no receive timeout, so
  // a request that leaves the connection open, such as an accepted event stream, blocks here until
  // the server ends it.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  HttpReply r;
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  // The cut keeps the first two of the four separator bytes, so the last header line ends in CRLF
  // like the others. has_header() and session_of() both depend on that.
  r.head = all.substr(0, end + 2);
  r.body = all.substr(end + 4);
  // The status code starts after the nine characters of "HTTP/1.1 ": for "HTTP/1.1 401
  // Unauthorized" atoi starts at "401" and stops at the blank.
  r.status = std::atoi(all.c_str() + 9);
  return r;
}

// Builds a well-formed request. An empty auth leaves the Authorization header out, and each line
// in extra must bring its own CRLF, as it is pasted in unchanged. Connection: close makes the
// server hang up after its answer, which send_raw() needs to return. Tests that want another Host,
// a wrong length or no Connection header write their request by hand.
std::string request(std::string_view method, std::string_view path, std::string_view auth, const std::string& body = {},
                    std::string extra = {}) {
  std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!auth.empty()) r += "Authorization: " + std::string(auth) + "\r\n";
  r += extra;
  // A POST states its length even when the body is empty; other methods do so just when they have
  // a body.
  if (!body.empty() || method == "POST")
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// A POST must accept both types, even when the answer is plain JSON: with application/json alone
// the server answers 406.
constexpr std::string_view kPostHeaders = "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
// The usual way to open a session, agreeing on revision 2025-11-25. It has to end in the closing
// brace of the outer object, since the body limit test cuts off that last character to add a
// member.
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";

// Port 0 lets the system pick a free port, so tests can run side by side; they ask port() for the
// result. A failed start is recorded here and gives a null pointer, which is why callers check the
// pointer with ASSERT_TRUE before using it.
std::unique_ptr<McpHttpServer> start(std::string token = "tok", HttpLimits limits = {}) {
  auto s = start_http_server(std::shared_ptr<const McpServer>(table_only_server()), "127.0.0.1", 0, std::move(token), limits);
  // The streamed part runs just when the check fails, so error() is not asked of a successful
  // result.
  EXPECT_TRUE(s) << s.error();
  return s ? std::move(*s) : nullptr;
}

// A connection to 127.0.0.1:port whose reads give up after 10 s.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without a limit a server that wrongly keeps a connection open would hang the test instead of
  // failing it. The caller owns the descriptor and has to close it.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Whether the server ended the connection (rather than the read giving up).
bool closed_by_server(int fd) {
  char c;
  // A result of 0 is an orderly close and ECONNRESET an abrupt one; both count. The 10 s timeout
  // also gives -1, but with another errno, so it returns false, as does a byte that arrives. Such
  // a byte is consumed.
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Opens the session's event stream and reads up to its first event; -1 when it does not come.
int open_event_stream(std::uint16_t port, const std::string& session) {
  // The token is fixed, so this helper suits servers started with "tok". On success the caller
  // owns the open descriptor; on failure it is already closed here.
  int fd = connect_to(port);
  auto get = request("GET", "/mcp", "Bearer tok", "", "Accept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n");
  (void)::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  // The retry line is the sign that the stream was accepted. A refusal does not hold it and ends
  // with the server closing, so recv returns 0 and the result is -1. Whatever was read in the same
  // piece after the marker is thrown away with got.
  while (got.find("retry: 3000") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return fd;
}

// Counts this process's threads from the Linux status file; the server runs in the same process,
// so its threads are included. "Threads:" is eight characters long, so for "Threads:\t5" substr(8)
// leaves "\t5", and stoi skips the tab. The result is -1 when no such line is found.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// The header name with its colon and blank is 16 characters. If it starts at 100 and the line ends
// at 148, the id is 148 - 100 - 16 = 32 characters from position 116. An empty result means that
// no session was opened; the name is matched case-sensitively.
std::string session_of(const HttpReply& r) {
  auto at = r.head.find("Mcp-Session-Id: ");
  if (at == std::string::npos) return {};
  return r.head.substr(at + 16, r.head.find("\r\n", at) - at - 16);
}

}  // namespace

TEST(McpHttp, BearerCheck) {
  // The scheme may be in any case, be followed by several blanks and have blanks or tabs around
  // the whole value, but a tab may not separate it from the token. The token itself must match
  // exactly: "to" and "toke" fail against "tok" just as a different word does.
  struct Case {
    std::optional<std::string> header;
    // The optional separates a request without the header from one whose header is there but
    // wrong. Both are refused.
    bool ok;
  } cases[] = {
      {"Bearer tok", true},     {"bearer tok", true},    {"BEARER  tok", true},   {" \tBearer tok\t ", true},
      {"Bearer\ttok", false},   {"Bearertok", false},    {"Basic tok", false},    {"Bearer toke", false},
      {"Bearer to", false},     {"Bearer t\xc3\xb6k", false}, {std::nullopt, false}, {"Bearer", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_bearer_token(c.header ? std::optional<std::string_view>(*c.header) : std::nullopt, "tok"), c.ok)
        << (c.header ? *c.header : "(none)");
}

// A client of the generation without initialize names its revision in each
// request and has no session to name; other requests still need theirs.
TEST(McpHttp, RequestsWithTheirRevisionNeedNoSession) {
  auto server = start();
  ASSERT_TRUE(server);
  auto p = server->port();
  auto post = [&](const std::string& body) { return send_raw(p, request("POST", "/mcp", "Bearer tok", body, std::string(kPostHeaders))); };
  // A fragment, not a whole object: it is pasted inside the braces of params. Naming both the
  // revision and the capabilities is what lets a request go without a session.
  const std::string meta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  auto discover = post(R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + meta + "}}");
  EXPECT_EQ(discover.status, 200);
  // rfind with start position 0 can match at the very beginning alone, so this is a prefix test.
  // The rest of the result is left open.
  EXPECT_EQ(discover.body.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"supportedVersions":["2024-11-05",)", 0), 0u) << discover.body;
  EXPECT_EQ(discover.head.find("Mcp-Session-Id"), std::string::npos) << discover.head;
  auto tools = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" + meta + "}}");
  EXPECT_EQ(tools.status, 200);
  EXPECT_NE(tools.body.find(R"("name":"accept_finding")"), std::string::npos) << tools.body.substr(0, 200);
  // The revision is there but the capabilities are not. The error names the missing field, so the
  // request is judged by the rules of its revision and not turned away for lacking a session.
  auto no_caps = post(R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})");
  EXPECT_EQ(no_caps.body, R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"}})");
  auto unknown = post(R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-01-01"}}})");
  EXPECT_NE(unknown.body.find(R"("code":-32022,"message":"Unsupported protocol version")"), std::string::npos) << unknown.body;
  // Without _meta the same method falls back to the session rule, and the refusal is plain text,
  // not a JSON-RPC error.
  auto plain = post(R"({"jsonrpc":"2.0","id":6,"method":"tools/list"})");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Bad Request: Session ID is required");
  server->stop();
}

// From revision 2026-07-28 on a request repeats its method and target name
// in headers; the older revisions (the SDK client's) send neither.
TEST(McpHttp, StandardHeadersMustRestateTheBody) {
  auto server = start();
  ASSERT_TRUE(server);
  auto p = server->port();
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  // The requests used by the table. Each has its own id, so that the check of a refusal also shows
  // that the id of the request at hand is given back.
  const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{)" + meta + "}}";
  const std::string call =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{},)" + meta + "}}";
  const std::string init =
      R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2026-07-28","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
  const std::string listen = R"({"jsonrpc":"2.0","id":4,"method":"subscriptions/listen","params":{)" + meta +
                             R"(,"filter":{"resourcesListChanged":true}}})";
  const std::string v = "MCP-Protocol-Version: 2026-07-28\r\n";
  // Each row pairs extra headers with one of the bodies above. An encoded Mcp-Name must be
  // well-formed Base64: the same text is refused without its final padding sign and served with
  // it. initialize may leave Mcp-Method out but may not send it twice, while tools/list needs it
  // exactly once under this revision.
  struct Case {
    std::string headers;
    // A reference, so the strings above must outlive the table.
    const std::string& body;
    const char* refusal;  // empty: served
  } cases[] = {
      {v, list, "missing required Mcp-Method header"},
      {v + "Mcp-Method: tools/call\r\n", list,
       "Mcp-Method header `tools/call` does not match body method `tools/list`"},
      {v + "Mcp-Method: tools/list\r\nMcp-Method: tools/list\r\n", list, "duplicate Mcp-Method header"},
      {v + "Mcp-Method: tools/list\r\n", list, ""},
      {v + "Mcp-Method: tools/call\r\n", call, "missing required Mcp-Name header for `tools/call`"},
      {v + "Mcp-Method: tools/call\r\nMcp-Name: =?base64?!!!?=\r\n", call, "Mcp-Name header is not valid Base64"},
      {v + "Mcp-Method: tools/call\r\nMcp-Name: =?base64?bGlzdF9jcmF3bHM?=\r\n", call,
       "Mcp-Name header is not valid Base64"},
      {v + "Mcp-Method: tools/call\r\nMcp-Name: start_crawl\r\n", call,
       "Mcp-Name header `start_crawl` does not match body value `list_crawls`"},
      {v + "Mcp-Method: tools/call\r\nMcp-Name: list_crawls\r\n", call, ""},
      {v + "Mcp-Method: tools/call\r\nMcp-Name: =?base64?bGlzdF9jcmF3bHM=?=\r\n", call, ""},
      {v + "Mcp-Method: initialize\r\nMcp-Method: initialize\r\n", init,
       "multiple Mcp-Method header values supplied; initialize requires exactly one"},
      {v, init, ""},
      {v + "Mcp-Method: tools/list\r\n", listen,
       "Mcp-Method header `tools/list` does not match body method `subscriptions/listen`"},
      // Older revisions carry no such headers.
      {"MCP-Protocol-Version: 2025-11-25\r\n", list, ""},
      {"", call, ""},
  };
  for (const auto& c : cases) {
    // No session is named: the bodies either carry their revision in _meta or are an initialize,
    // so a 400 here comes from the headers under test.
    auto r = send_raw(p, request("POST", "/mcp", "Bearer tok", c.body, std::string(kPostHeaders) + c.headers));
    if (*c.refusal) {
      EXPECT_EQ(r.status, 400) << c.headers;
      // The expected id is read from the request body and written back as text, so one comparison
      // fits all rows.
      auto id = json::to_compact_text(*json::parse(c.body)->find("id"));
      EXPECT_EQ(r.body,
                R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32020,"message":")" + c.refusal + "\"}}")
          << c.headers;
    } else {
      EXPECT_EQ(r.status, 200) << c.headers << r.body;
    }
  }
  server->stop();
}

TEST(McpHttp, RefusalsInFrontOfTheProtocol) {
  auto server = start();
  ASSERT_TRUE(server);
  auto p = server->port();
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(p) + "/mcp");

  // A missing or wrong token gives 401 on an unknown path too, so the token is checked before the
  // path. The 404 for /x further down needs the right token.
  for (std::string path : {"/mcp", "/x"}) {
    for (std::string auth : {std::string(), std::string("Bearer nope")}) {
      auto r = send_raw(p, request("POST", path, auth, kInit, std::string(kPostHeaders)));
      EXPECT_EQ(r.status, 401) << path << auth;
      // Both spellings of the header name are tried because has_header() is case-sensitive while
      // HTTP header names are not.
      EXPECT_TRUE(r.has_header("www-authenticate: Bearer realm=\"brinvalk\"") || r.has_header("WWW-Authenticate: Bearer realm=\"brinvalk\"")) << r.head;
      EXPECT_EQ(r.body.size(), 120u);
    }
  }
  // Only the first Authorization header counts.
  EXPECT_EQ(send_raw(p, request("POST", "/mcp", "Bearer nope", kInit, std::string(kPostHeaders) + "Authorization: Bearer tok\r\n")).status, 401);
  EXPECT_EQ(send_raw(p, request("GET", "/x", "Bearer tok")).status, 404);

  // Written out by hand because request() always sends Host: 127.0.0.1. The token is right, so the
  // 403 comes from the host check.
  auto host = send_raw(p, "POST /mcp HTTP/1.1\r\nHost: evil.test\r\nConnection: close\r\nAuthorization: Bearer tok\r\n" +
                              std::string(kPostHeaders) + "Content-Length: " + std::to_string(kInit.size()) + "\r\n\r\n" + kInit);
  EXPECT_EQ(host.status, 403);
  EXPECT_EQ(host.body, "Forbidden: Host header is not allowed");
  EXPECT_EQ(host.head.find("Content-Type"), std::string::npos) << "a 403 carries no content type";
  auto origin = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders) + "Origin: http://evil.test\r\n"));
  EXPECT_EQ(origin.status, 403);
  EXPECT_EQ(origin.body, "Forbidden: Origin header is not allowed");
  EXPECT_EQ(origin.head.find("Content-Type"), std::string::npos) << origin.head;
  // An Origin on the local machine may use any port, as a page served by another local program
  // would; just the host and the http scheme have to fit.
  EXPECT_EQ(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders) + "Origin: http://localhost:3000\r\n")).status, 200);

  auto notjson = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, "Content-Type: text/plain\r\nAccept: application/json, text/event-stream\r\n"));
  EXPECT_EQ(notjson.status, 415);
  EXPECT_EQ(notjson.body, "Unsupported Media Type: Content-Type must be application/json");
  auto one_type = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, "Content-Type: application/json\r\nAccept: application/json\r\n"));
  EXPECT_EQ(one_type.status, 406);
  EXPECT_EQ(one_type.body, "Not Acceptable: Client must accept both application/json and text/event-stream");
  EXPECT_TRUE(one_type.has_header("Content-Type: text/plain; charset=utf-8")) << one_type.head;
  auto put = send_raw(p, request("PUT", "/mcp", "Bearer tok", "x"));
  EXPECT_EQ(put.status, 405);
  EXPECT_TRUE(put.has_header("Allow: GET, POST, DELETE")) << put.head;
  // Text that is not JSON has no id to give back, so the answer carries null. In the next cases
  // the message can be read far enough to find its id, and the refusal repeats it.
  auto parse = send_raw(p, request("POST", "/mcp", "Bearer tok", "{", std::string(kPostHeaders)));
  EXPECT_EQ(parse.status, 400);
  EXPECT_EQ(parse.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  // In a raw string the backslash stays, so the server receives the six characters of the escape.
  // It stands for the second half of a surrogate pair without its first half, which is no
  // character and has no UTF-8 form.
  auto lone = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"p":"\udcff"}})",
                                  std::string(kPostHeaders)));
  EXPECT_EQ(lone.status, 400);
  EXPECT_EQ(lone.body, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request: a string holds an unpaired surrogate escape"}})");
  // A double reaches to about 1.8e308, so -1e400 is valid JSON grammar but has no finite value.
  auto huge = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"n":-1e400}})",
                                  std::string(kPostHeaders)));
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(huge.body, R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid request: a number is out of range"}})");
  // An ordinary literal this time, so one raw byte 0xFF is sent. That byte never occurs in UTF-8.
  auto bytes = send_raw(p, request("POST", "/mcp", "Bearer tok", "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"params\":{\"p\":\"\xff\"}}",
                                   std::string(kPostHeaders)));
  EXPECT_EQ(bytes.status, 400);
  EXPECT_EQ(bytes.body, R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid request: a string is not valid UTF-8"}})");
  // The brackets are balanced, so the message is valid JSON and can fail by its depth of 300
  // arrays alone.
  auto deep = send_raw(p, request("POST", "/mcp", "Bearer tok",
                                  R"({"jsonrpc":"2.0","id":6,"method":"ping","params":)" + std::string(300, '[') + std::string(300, ']') + "}",
                                  std::string(kPostHeaders)));
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(deep.body, R"({"jsonrpc":"2.0","id":6,"error":{"code":-32600,"message":"Invalid request: the message is nested too deeply"}})");
  // Valid JSON but no JSON-RPC message: the code is -32600, where the unreadable "{" above gave
  // -32700.
  auto invalid = send_raw(p, request("POST", "/mcp", "Bearer tok", "{}", std::string(kPostHeaders)));
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
  // A repeated key refuses the message, before the session is looked for.
  auto twice = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})",
                                   std::string(kPostHeaders) + "Mcp-Session-Id: 00\r\n"));
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: duplicate key \"id\""}})");
  // The check for repeated keys goes below the top level. Here the id is unambiguous and is given
  // back, unlike in the case before, where the id itself was repeated.
  auto nested = send_raw(p, request("POST", "/mcp", "Bearer tok",
                                    R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-11-25","protocolVersion":"2024-11-05"}})",
                                    std::string(kPostHeaders)));
  EXPECT_EQ(nested.status, 400);
  EXPECT_EQ(nested.body, R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid request: duplicate key \"protocolVersion\""}})");
  EXPECT_FALSE(nested.has_header("Mcp-Session-Id")) << "no session made";
  // The same unknown session id as in the repeated key case, now with a well-formed message: 404
  // instead of 400 shows which check comes first.
  auto unknown = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
                                     std::string(kPostHeaders) + "Mcp-Session-Id: 00\r\n"));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Not Found: Session not found");

  // The header says 2025-06-18 while kInit asks for 2025-11-25. The answer has a null id although
  // the request carried 1.
  auto mismatch = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders) + "MCP-Protocol-Version: 2025-06-18\r\n"));
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.body,
            R"B({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: MCP-Protocol-Version header (2025-06-18) does not match initialize params.protocolVersion (2025-11-25)"}})B");
  auto sessionless = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":2,"method":"ping"})", std::string(kPostHeaders)));
  EXPECT_EQ(sessionless.status, 400);
  EXPECT_EQ(sessionless.body, "Bad Request: Session ID is required");

  // The body limit: 4,194,304 bytes are served, one more is refused.
  std::string padded = kInit.substr(0, kInit.size() - 1) + R"(,"pad":")";
  // The 2 stands for the closing quote and brace. With a padded prefix of 160 bytes, for example,
  // 4194304 - 160 - 2 = 4194142 letters are added, and the total is exactly the limit.
  std::string fits = padded + std::string(kMaxHttpBody - padded.size() - 2, 'x') + "\"}";
  ASSERT_EQ(fits.size(), kMaxHttpBody);
  EXPECT_EQ(send_raw(p, request("POST", "/mcp", "Bearer tok", fits, std::string(kPostHeaders))).status, 200);
  // A trailing blank is allowed after a JSON value, so the message stays valid and the one extra
  // byte is the sole reason for the refusal.
  auto big = send_raw(p, request("POST", "/mcp", "Bearer tok", fits + " ", std::string(kPostHeaders)));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Payload Too Large: request body exceeds 4194304 bytes");
  server->stop();
}

// What the loopback checks make of each Host and Origin header.
TEST(McpHttp, HostAndOriginHeaders) {
  auto server = start();
  ASSERT_TRUE(server);
  auto p = server->port();
  // Holds the last header, the blank line and the body, so it has to come at the very end of a
  // request.
  const std::string len = "Content-Length: " + std::to_string(kInit.size()) + "\r\n\r\n" + kInit;
  auto post = [&](const std::string& line, const std::string& headers) {
    return send_raw(p, line + "\r\nConnection: close\r\nAuthorization: Bearer tok\r\n" + std::string(kPostHeaders) +
                           headers + len);
  };
  // A Host that is missing, repeated or malformed gives 400, and a well-formed one that is not
  // local gives 403. A bad Origin gives 403 in either case. The port must be in range but need not
  // be the one the server listens on: localhost:65535 and localhost:8765 are both served. A name
  // that merely begins with a local one, such as localhost.evil.test, is refused.
  struct Case {
    const char* line;
    const char* headers;
    int status;
    const char* body;  // checked when not empty
  } cases[] = {
      {"POST /mcp HTTP/1.1", "", 400, "Bad Request: missing Host header"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\x80\r\n", 400, "Bad Request: Invalid Host header encoding"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1:http\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: [::1\r\n", 400, "Bad Request: Invalid Host header"},
      // No host with an optional port: a blank or slash in the name, a port
      // out of range or not made of digits after a bracketed address.
      {"POST /mcp HTTP/1.1", "Host: local host\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: localhost/x\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: localhost:99999\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: [::1]:http\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: [::1 ]\r\n", 400, "Bad Request: Invalid Host header"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://localhost:70000\r\n", 403,
       "Forbidden: Invalid Origin header"},
      {"POST /mcp HTTP/1.1", "Host: localhost:65535\r\n", 200, ""},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.2\r\n", 403, "Forbidden: Host header is not allowed"},
      {"POST /mcp HTTP/1.1", "Host: localhost.evil.test\r\n", 403, "Forbidden: Host header is not allowed"},
      {"POST /mcp HTTP/1.1", "Host: localhost:8765\r\n", 200, ""},
      {"POST /mcp HTTP/1.1", "Host: [::1]:8765\r\n", 200, ""},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:1\r\n", 200, ""},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://[::1]:9\r\n", 200, ""},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://localhost\x80\r\n", 403,
       "Forbidden: Invalid Origin header encoding"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: null\r\n", 403, "Forbidden: Invalid Origin header"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://localhost:x\r\n", 403,
       "Forbidden: Invalid Origin header"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: https://localhost:3000\r\n", 403,
       "Forbidden: Origin header is not allowed"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://127.0.0.1.evil.test\r\n", 403,
       "Forbidden: Origin header is not allowed"},
      // The authority of an absolute request line stands for a missing Host.
      {"POST http://127.0.0.1:8765/mcp HTTP/1.1", "", 200, ""},
      {"POST http://evil.test/mcp HTTP/1.1", "", 403, "Forbidden: Host header is not allowed"},
      // Every authority named is checked, not only the first.
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nHost: evil.test\r\n", 400, "Bad Request: multiple Host headers"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", 400, "Bad Request: multiple Host headers"},
      {"POST http://evil.test/mcp HTTP/1.1", "Host: 127.0.0.1\r\n", 403, "Forbidden: Host header is not allowed"},
      {"POST http://127.0.0.1/mcp HTTP/1.1", "Host: evil.test\r\n", 403, "Forbidden: Host header is not allowed"},
      {"POST /mcp HTTP/1.1", "Host: 127.0.0.1\r\nOrigin: http://localhost\r\nOrigin: http://evil.test\r\n", 403,
       "Forbidden: Origin header is not allowed"},
  };
  for (const auto& c : cases) {
    auto r = post(c.line, c.headers);
    EXPECT_EQ(r.status, c.status) << c.line << " " << c.headers << r.body;
    if (*c.body) {
      EXPECT_EQ(r.body, c.body) << c.headers;
    }
  }

  // The GET below needs a live session, so that its 406 can be put down to the Accept header.
  auto init = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)));
  auto id = session_of(init);
  ASSERT_FALSE(id.empty());
  auto get = send_raw(p, request("GET", "/mcp", "Bearer tok", "", "Accept: application/json\r\nMcp-Session-Id: " + id + "\r\n"));
  EXPECT_EQ(get.status, 406);
  EXPECT_EQ(get.body, "Not Acceptable: Client must accept text/event-stream");
  server->stop();
}

TEST(McpHttp, SessionsAndTokens) {
  auto server = start(" tok ");  // the trimmed token is the one compared
  ASSERT_TRUE(server);
  auto p = server->port();
  auto init = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)));
  ASSERT_EQ(init.status, 200) << init.body;
  std::string id = session_of(init);
  EXPECT_EQ(id.size(), 32u);
  auto ping = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
                                  std::string(kPostHeaders) + "Mcp-Session-Id: " + id + "\r\n"));
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.body, R"({"jsonrpc":"2.0","id":2,"result":{}})");
  // A notification has no id and so gets no JSON-RPC answer; 202 just says that it was taken.
  auto note = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                                  std::string(kPostHeaders) + "Mcp-Session-Id: " + id + "\r\n"));
  EXPECT_EQ(note.status, 202);

  // The new token holds from the next request on and the old one stops working at once. The
  // session outlives the change, as the DELETE with the new token still finds it, and the ping
  // after that shows it gone.
  server->set_token("new");
  EXPECT_EQ(send_raw(p, request("DELETE", "/mcp", "Bearer tok", "", "Mcp-Session-Id: " + id + "\r\n")).status, 401);
  EXPECT_EQ(send_raw(p, request("DELETE", "/mcp", "Bearer new", "", "Mcp-Session-Id: " + id + "\r\n")).status, 200);
  EXPECT_EQ(send_raw(p, request("POST", "/mcp", "Bearer new", R"({"jsonrpc":"2.0","id":3,"method":"ping"})",
                                std::string(kPostHeaders) + "Mcp-Session-Id: " + id + "\r\n")).status, 404);

  // An open event stream ends when the server stops.
  auto again = send_raw(p, request("POST", "/mcp", "Bearer new", kInit, std::string(kPostHeaders)));
  std::string sid = session_of(again);
  // Written by the reader thread and looked at after join(), so the two never touch it at the same
  // time.
  HttpReply stream;
  // send_raw() returns when the server closes the stream, which happens at stop(), so it needs a
  // thread of its own.
  std::thread reader([&] {
    stream = send_raw(p, request("GET", "/mcp", "Bearer new", "", "Accept: text/event-stream\r\nMcp-Session-Id: " + sid + "\r\n"));
  });
  // Gives the GET time to reach the server. If stop() ran first there would be no open stream to
  // end, and the status below would not be 200.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server->stop();
  reader.join();
  EXPECT_EQ(stream.status, 200);
  EXPECT_NE(stream.body.find("retry: 3000"), std::string::npos);
}

TEST(McpHttp, StartFailures) {
  auto handler = std::shared_ptr<const McpServer>(table_only_server());
  // A token is trimmed before use, so one made of blanks counts as none.
  EXPECT_EQ(start_http_server(handler, "127.0.0.1", 0, "  ").error(),
            "an MCP bearer token is required (use Service::ensure_mcp_token)");
  // The address must be a literal IP address; a host name is refused, not looked up.
  EXPECT_EQ(start_http_server(handler, "example.com", 0, "t").error(),
            "invalid bind address 'example.com': use an IP address such as 127.0.0.1");
  auto first = start();
  ASSERT_TRUE(first);
  // first is still listening on that port, so the second bind has to fail.
  auto taken = start_http_server(handler, "127.0.0.1", first->port(), "t");
  ASSERT_FALSE(taken);
  // Just the start and the end of the message are compared, because the text between them is the
  // system's own reason and differs between machines.
  std::string prefix = "cannot listen on 127.0.0.1:" + std::to_string(first->port()) + ": ";
  EXPECT_TRUE(taken.error().starts_with(prefix)) << taken.error();
  EXPECT_TRUE(taken.error().ends_with(". Is the port already in use? Pick another port.")) << taken.error();
  // Brackets around an IPv6 address are accepted and are not part of the address that is reported.
  auto v6 = start_http_server(handler, "[::1]", 0, "t");
  if (v6) {
    EXPECT_EQ((*v6)->address(), "::1");  // hosts without IPv6 loopback skip this
  }
}

// Bound to every interface: the bearer token is the only guard, and the log says so.
TEST(McpHttp, NonLoopbackBindsCheckNoHostOrOrigin) {
  // The sink below keeps a reference to this stream. Being declared first it is destroyed last, so
  // the logger never writes to a stream that is gone.
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // Prints the bare message without time or level, so that the searches below can match a whole
  // line up to its newline.
  capture->set_pattern("%v");
  spdlog::set_default_logger(capture);
  auto handler = std::shared_ptr<const McpServer>(table_only_server());
  auto any = start_http_server(handler, "0.0.0.0", 0, "tok");
  auto any6 = start_http_server(handler, "::", 0, "tok");
  // Put back before the first ASSERT, which may leave the test early; otherwise later tests would
  // log to a stream that no longer exists.
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(any) << any.error();
  const auto p = (*any)->port();
  EXPECT_NE(log.str().find("MCP server bound to non-loopback address 0.0.0.0:" + std::to_string(p) +
                           ": protected by the bearer token only\n"),
            std::string::npos)
      << log.str();
  if (any6) {  // hosts without IPv6 skip this
    // The IPv6 address is in brackets in the log, which keeps its colons apart from the one before
    // the port.
    EXPECT_NE(log.str().find("MCP server bound to non-loopback address [::]:" + std::to_string((*any6)->port()) +
                             ": protected by the bearer token only\n"),
              std::string::npos)
        << log.str();
  }
  const std::string len = "Content-Length: " + std::to_string(kInit.size()) + "\r\n\r\n" + kInit;
  // Host and Origin are both foreign, and a loopback server answers 403 to either. Here the
  // request is served, while the one below without a token still gets 401.
  auto foreign = send_raw(p, "POST /mcp HTTP/1.1\r\nHost: evil.test\r\nOrigin: http://evil.test\r\nConnection: close\r\n"
                             "Authorization: Bearer tok\r\n" + std::string(kPostHeaders) + len);
  EXPECT_EQ(foreign.status, 200) << foreign.body;
  auto unauthorised = send_raw(p, "POST /mcp HTTP/1.1\r\nHost: evil.test\r\nConnection: close\r\n" +
                                      std::string(kPostHeaders) + len);
  EXPECT_EQ(unauthorised.status, 401);
  (*any)->stop();
  if (any6) (*any6)->stop();
}

TEST(McpHttp, UnfinishedRequestsAreClosed) {
  // The short timeout keeps the test quick. send_raw() has no timeout of its own, so the test ends
  // because the server hangs up.
  auto server = start_http_server(std::shared_ptr<const McpServer>(table_only_server()), "127.0.0.1", 0, "tok",
                                  {.request_timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(server);
  // Headers that never end: the server closes the connection, with no answer.
  auto r = send_raw((*server)->port(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer tok\r\n");
  // Not a status the server sent: 0 is the default of HttpReply, left in place because no header
  // block came back.
  EXPECT_EQ(r.status, 0);
  (*server)->stop();
}

// A listen of the 2026-07-28 generation is answered as an event stream: the
// acknowledgement, each change, then its result.
TEST(McpHttp, ListenStreamsItsNotifications) {
  auto handler = table_only_server();
  CrawlResources resources;
  // Reports one change and returns at once. The end of the watch ends the listen, so the server
  // can send its result and close, and send_raw() gets the whole stream.
  resources.watch = [](const RequestContext&, const std::function<bool()>& changed) { (void)changed(); };
  // Set before the handler goes to the server, so the session opened below already has the watch.
  handler->set_resources(std::move(resources));
  auto server = start_http_server(handler, "127.0.0.1", 0, "tok");
  ASSERT_TRUE(server) << server.error();
  auto p = (*server)->port();
  auto init = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)));
  std::string id = session_of(init);
  const std::string listen =
      R"({"jsonrpc":"2.0","id":7,"method":"subscriptions/listen","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}},"filter":{"resourcesListChanged":true}}})";
  auto r = send_raw(p, request("POST", "/mcp", "Bearer tok", listen, std::string(kPostHeaders) + "Mcp-Session-Id: " + id + "\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.has_header("Content-Type: text/event-stream")) << r.head;
  auto ack = r.body.find(R"(data: {"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"resourcesListChanged":true}})");
  auto changed = r.body.find(R"(data: {"jsonrpc":"2.0","method":"notifications/resources/list_changed"})");
  auto result = r.body.find(R"(data: {"jsonrpc":"2.0","id":7,"result":{"_meta":{"io.modelcontextprotocol/subscriptionId":)");
  // These have to be ASSERTs: npos is the largest size_t value, so a missing change would still
  // pass the test that ack comes before it.
  ASSERT_NE(ack, std::string::npos) << r.body;
  ASSERT_NE(changed, std::string::npos) << r.body;
  ASSERT_NE(result, std::string::npos) << r.body;
  EXPECT_LT(ack, changed);
  EXPECT_LT(changed, result);
  (*server)->stop();
}

// Connections that never send a request hold no thread and give way to new
// ones at the cap, so a good client is answered beside them.
TEST(McpHttp, HalfOpenConnectionsGiveWay) {
  // With 200 connections against a cap of 16, at least 184 have to give way. The first one opened
  // is therefore sure to be among those closed.
  auto server = start("tok", {.max_connections = 16});
  ASSERT_TRUE(server);
  const int before = thread_count();
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(server->port()));
  // The first ones were pushed out by the later ones.
  EXPECT_TRUE(closed_by_server(idle.front()));
  // Leaves room for one more thread in the process; a thread per connection would go far past
  // that, even at the cap.
  EXPECT_LE(thread_count(), before + 1);
  auto r = send_raw(server->port(), request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)));
  EXPECT_EQ(r.status, 200) << r.head;
  for (int fd : idle) ::close(fd);
  server->stop();
}

// When every connection of the cap is being answered, a new one is told so
// at once.
TEST(McpHttp, BusyConnectionsAtTheCapRefuseNewOnes) {
  // The share of streams is as large as the cap on connections, so that three streams can fill the
  // server. With a smaller share the third would be refused as a stream and the cap would not be
  // reached.
  auto server = start("tok", {.max_connections = 3, .max_streams = 3});
  ASSERT_TRUE(server);
  auto p = server->port();
  std::string sid = session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
  ASSERT_FALSE(sid.empty());
  std::vector<int> streams;
  // All three belong to the same session, so a session may hold more than one stream.
  for (int i = 0; i < 3; ++i) {
    streams.push_back(open_event_stream(p, sid));
    ASSERT_GE(streams.back(), 0);
  }
  auto refused = send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Service Unavailable: all 3 connections of the MCP server are busy, retry later"}})");
  // The streams are kept open until after the refusal; closing one earlier would free a place.
  server->stop();
  for (int fd : streams) ::close(fd);
}

// Event streams take their share of the connections and no thread: one past
// the share is refused at once, requests are answered beside them, and a
// stream its client closed, or whose session ended, gives its place back.
TEST(McpHttp, EventStreamsTakeTheirShareAndNoThread) {
  auto server = start("tok", {.max_connections = 16, .max_streams = 4});
  ASSERT_TRUE(server);
  auto p = server->port();
  auto init = [&] { return session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)))); };
  // Taken before the streams are opened, so that the difference afterwards is what four streams
  // cost.
  const int before = thread_count();
  std::vector<std::string> sessions;
  std::vector<int> streams;
  for (int i = 0; i < 4; ++i) {
    sessions.push_back(init());
    streams.push_back(open_event_stream(p, sessions.back()));
    ASSERT_GE(streams.back(), 0);
  }
  EXPECT_LE(thread_count(), before + 1) << "no thread per stream";
  const std::string other = init();
  auto get = request("GET", "/mcp", "Bearer tok", "", "Accept: text/event-stream\r\nMcp-Session-Id: " + other + "\r\n");
  // send_raw() can be used because a refusal closes the connection. If the stream were accepted by
  // mistake, the call would not return while the stream stayed open.
  auto fifth = send_raw(p, get);
  EXPECT_EQ(fifth.status, 503);
  EXPECT_EQ(fifth.body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Service Unavailable: 4 event streams are open, the most this server holds; close one, or retry later"}})");
  // The same session that was refused a stream still gets its request answered, as 4 of the 16
  // connections are streams.
  auto ping = send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
                                  std::string(kPostHeaders) + "Mcp-Session-Id: " + other + "\r\n"));
  EXPECT_EQ(ping.status, 200) << ping.body;

  // The client ends one, a DELETE ends another's session: both places come back.
  ::close(streams[0]);
  EXPECT_EQ(send_raw(p, request("DELETE", "/mcp", "Bearer tok", "", "Mcp-Session-Id: " + sessions[1] + "\r\n")).status, 200);
  std::string rest;
  char buf[256];
  // Reads to the end of the stream of the deleted session. A chunked body ends with a chunk of
  // size 0, so finding it last shows an orderly end, not a connection cut off halfway.
  for (ssize_t n; (n = ::recv(streams[1], buf, sizeof buf, 0)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
  EXPECT_TRUE(rest.ends_with("0\r\n\r\n")) << "the last chunk, then the end: " << rest;
  int reopened = -1, again = -1;
  // The server may need a moment to notice that the client closed its end, so a refusal is tried
  // again up to 50 times, with 100 ms between tries, about 5 s of waiting.
  for (int i = 0; i < 50 && reopened < 0; ++i) {
    reopened = open_event_stream(p, other);
    if (reopened < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(reopened, 0);
  // A second stream needs the second place. Getting both proves that the closed stream and the
  // deleted session each gave one back, since the other two streams are still open.
  for (int i = 0; i < 50 && again < 0; ++i) {
    again = open_event_stream(p, other);
    if (again < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(again, 0);
  server->stop();
  // streams[0] is left out because it was closed above. Its number may since have been given to a
  // new connection, and closing it here would hit that one.
  for (int fd : {streams[1], streams[2], streams[3], reopened, again}) ::close(fd);
}

// After a refusal the rest of the request is read only for a short while:
// a client that trickles its body is dropped.
TEST(McpHttp, TricklingAfterARefusalIsDropped) {
  auto server = start();
  ASSERT_TRUE(server);
  int fd = connect_to(server->port());
  // There is no Authorization header, so the server can refuse after the headers alone, while a
  // million bytes of body are still announced.
  std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string got;
  char buf[4096];
  // Reads just the headers of the refusal and leaves the connection open, so that the client can
  // go on sending.
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 401 ")) << got;
  // One byte every 100 ms; the server ends the connection within seconds.
  bool dropped = false;
  // At most 200 tries of 100 ms, about 20 s. That is 200 of the million bytes, so the connection
  // cannot end because the body was complete.
  for (int i = 0; i < 200 && !dropped; ++i) {
    // The first write after the server closed may still succeed, as the reset comes back later; a
    // following one then fails. Hence the loop and not a single try.
    dropped = ::send(fd, "x", 1, MSG_NOSIGNAL) < 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(dropped);
  ::close(fd);
  server->stop();
}

TEST(McpHttp, MalformedFramingIsAnswered400) {
  auto server = start();
  ASSERT_TRUE(server);
  // The body is always {}. Two equal lengths are taken as one, and the request gets as far as the
  // JSON-RPC check, which answers with its own error; the other rows are refused while the framing
  // is read, in plain text.
  struct Case {
    std::string length_headers;
    int status;
    std::string body;
  } cases[] = {
      {"Content-Length: abc\r\n", 400, "Bad Request: invalid Content-Length header"},
      {"Content-Length: -1\r\n", 400, "Bad Request: invalid Content-Length header"},
      {"Content-Length: 2\r\nContent-Length: 3\r\n", 400, "Bad Request: conflicting Content-Length headers"},
      {"Content-Length: 2, 3\r\n", 400, "Bad Request: conflicting Content-Length headers"},
      // Two framings of one body: a proxy in front may have taken the other.
      {"Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400, "Bad Request: malformed request"},
      {"Content-Length: 2\r\nContent-Length: 2\r\n", 400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
  };
  for (const auto& c : cases) {
    // Built by hand because request() would add a correct Content-Length of its own.
    auto r = send_raw(server->port(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer tok\r\n" +
                                          std::string(kPostHeaders) + c.length_headers + "\r\n{}");
    EXPECT_EQ(r.status, c.status) << c.length_headers;
    EXPECT_EQ(r.body, c.body) << c.length_headers;
  }
  // This request has no token, yet the answer is 400 and not 401: a request line that cannot be
  // read is refused before the token is looked at.
  auto bad_line = send_raw(server->port(), "POST /mcp HTTP/9\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(bad_line.status, 400);
  EXPECT_EQ(bad_line.body, "Bad Request: malformed request");
  server->stop();
}

// At the cap a new session ends the one idle longest; one in use stays.
TEST(McpHttp, SessionCapEndsTheIdleLongest) {
  // With a cap of 2, the third session below must push one out.
  auto server = start("tok", {.max_sessions = 2});
  ASSERT_TRUE(server);
  auto p = server->port();
  auto init = [&] { return session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders)))); };
  auto ping = [&](const std::string& id) {
    return send_raw(p, request("POST", "/mcp", "Bearer tok", R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
                               std::string(kPostHeaders) + "Mcp-Session-Id: " + id + "\r\n"))
        .status;
  };
  // The oldest of the three sessions, so by age alone it would be the one to go. Its open stream
  // keeps it in use, and second is ended in its place.
  std::string busy = init();
  int stream = open_event_stream(p, busy);
  ASSERT_GE(stream, 0);
  std::string second = init();
  std::string third = init();
  EXPECT_EQ(ping(busy), 200);
  EXPECT_EQ(ping(second), 404);
  EXPECT_EQ(ping(third), 200);
  server->stop();
  ::close(stream);
}

// A session's stand-alone event stream carries the changes of the list of
// crawl resources that come while it is open, whatever revision the session
// agreed on.
TEST(McpHttp, StandAloneStreamCarriesResourceListChanges) {
  auto handler = table_only_server();
  auto opened = std::make_shared<std::atomic<bool>>(false);  // a crawl opens once the stream is there
  CrawlResources resources;
  // The flag is captured as a shared pointer by value, so it lives as long as the watch does, even
  // past the end of the test body.
  resources.watch = [opened](const RequestContext& context, const std::function<bool()>& changed) {
    while (!context.is_cancelled() && !opened->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // changed() returning false tells the watch to stop. After the one change the watch stays
    // until it is cancelled, so its return cannot end the stream early.
    if (context.is_cancelled() || !changed()) return;
    while (!context.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  handler->set_resources(std::move(resources));
  auto server = start_http_server(handler, "127.0.0.1", 0, "tok");
  ASSERT_TRUE(server) << server.error();
  auto p = (*server)->port();
  std::string id = session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
  int fd = open_event_stream(p, id);
  ASSERT_GE(fd, 0);
  // Set after the stream has been opened, so the change comes while the client is listening.
  opened->store(true);
  std::string got;
  char buf[4096];
  while (got.find("list_changed") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // On a close or a 10 s silence the loop ends with what has come, and the check below prints
    // it.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(got.find(R"(data: {"jsonrpc":"2.0","method":"notifications/resources/list_changed"})"), std::string::npos)
      << got;
  ::close(fd);
  (*server)->stop();
}

// A client whose stream broke resumes it after the last event it saw, with
// what happened while it had none.
TEST(McpHttp, StandAloneStreamResumesAfterTheLastEventSeen) {
  auto handler = table_only_server();
  auto changes = std::make_shared<std::atomic<int>>(0);  // changes the test asks for
  CrawlResources resources;
  // Works as a counter of changes to send: each round sends at most one and counts it down, so
  // setting it to 2 gives two separate events. The loop looks again every 5 ms until the watch is
  // cancelled.
  resources.watch = [changes](const RequestContext& context, const std::function<bool()>& changed) {
    while (!context.is_cancelled()) {
      if (changes->load() > 0) {
        if (!changed()) return;
        --*changes;  // once the change is on its way
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  handler->set_resources(std::move(resources));
  auto server = start_http_server(handler, "127.0.0.1", 0, "tok");
  ASSERT_TRUE(server) << server.error();
  auto p = (*server)->port();
  std::string id = session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
  // Returns what was read even when want never comes, so that the caller's check fails with that
  // text in view.
  auto read_until = [](int fd, std::string_view want) {
    std::string got;
    char buf[4096];
    while (got.find(want) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  };
  const std::string event = R"(data: {"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
  int fd = open_event_stream(p, id);
  ASSERT_GE(fd, 0);
  *changes = 1;
  // Events are numbered from 1 in the session. The client remembers this number and names it when
  // it comes back.
  EXPECT_NE(read_until(fd, event).find("id: 1\n" + event), std::string::npos);
  ::close(fd);
  // The watch counts a change after it is sent: a count set before that
  // would lose one of the next two.
  while (changes->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Two changes while the client has no stream.
  *changes = 2;
  while (changes->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // open_event_stream() cannot be used here: it sends no Last-Event-Id and throws away what
  // arrives together with the retry line, which may be the very events under test.
  fd = connect_to(p);
  auto get = request("GET", "/mcp", "Bearer tok", "",
                     "Accept: text/event-stream\r\nMcp-Session-Id: " + id + "\r\nLast-Event-Id: 1\r\n");
  (void)::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  std::string got = read_until(fd, "id: 3\n");
  // The header names event 1 as already seen, so the two missed events, 2 and 3, are sent and 1 is
  // not repeated.
  EXPECT_EQ(got.find("id: 1\n"), std::string::npos) << got;
  EXPECT_NE(got.find("id: 2\n" + event), std::string::npos) << got;
  EXPECT_NE(got.find("id: 3\n" + event), std::string::npos) << got;
  ::close(fd);
  (*server)->stop();
}

// Stopping ends idle connections at once, but a request already being
// answered still gets its whole answer, closing its connection.
TEST(McpHttp, StopLetsAnswersInFlightFinish) {
  std::promise<void> entered, release;
  // Shared because the body below captures it by copy; a plain future can just be moved.
  auto released = release.get_future().share();
  ToolBodies bodies = table_only_bodies();
  // This body is given the name of the tool it is called for. For list_crawls it reports that it
  // has started and then waits, which keeps one request in flight for as long as the test likes. A
  // promise can be set once, so list_crawls may be called once in this test.
  bodies.otherwise([&, released](std::string_view name) -> ToolOutcome {
    if (name == "list_crawls") {
      entered.set_value();
      released.wait();
    }
    return json::Value::Object{{"tool", name}};
  });
  auto server = start_http_server(std::make_shared<McpServer>(std::move(bodies)), "127.0.0.1", 0, "tok");
  ASSERT_TRUE(server) << server.error();
  auto p = (*server)->port();
  std::string sid = session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
  ASSERT_FALSE(sid.empty());
  const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})";
  // Accepted before the call's connection, so known to the server when it stops.
  int idle = connect_to(p);
  HttpReply answered;
  std::thread client([&] {
    answered = send_raw(p, request("POST", "/mcp", "Bearer tok", call, std::string(kPostHeaders) + "Mcp-Session-Id: " + sid + "\r\n"));
  });
  // The stop must not begin before the call is inside its body, or there would be no answer in
  // flight.
  entered.get_future().wait();
  std::thread stopper([&] { (*server)->stop(); });
  // The call is still held at this point, so the idle connection being closed shows that the stop
  // does not wait for the call before it acts. It also marks the moment from which the call may be
  // released.
  EXPECT_TRUE(closed_by_server(idle));  // the stop has begun
  // Needed before the joins: both the client and the stopping thread depend on the held call
  // coming to an end.
  release.set_value();
  client.join();
  stopper.join();
  ::close(idle);
  EXPECT_EQ(answered.status, 200) << answered.head;
  EXPECT_TRUE(answered.has_header("Connection: close")) << answered.head;
  // The tool's result is carried as JSON text inside a JSON string, hence the backslashes before
  // its quotes.
  EXPECT_NE(answered.body.find(R"(\"tool\":\"list_crawls\")"), std::string::npos) << answered.body;
}

// A server whose crawl_status waits up to 60 s unless cancelled, with a
// session in which that call is under way once started.
struct WaitingCall {
  // start() moves this into the server, so a body added after that has no effect.
  ToolBodies bodies = table_only_bodies();  // a test may add its own first
  std::promise<void> entered;
  std::unique_ptr<McpHttpServer> server;
  // A complete header line with its CRLF, ready to be passed on as extra. It is empty until
  // start() has opened the session.
  std::string in_session;
  // The future comes from std::async, so its destructor waits for the call to end. As the last
  // member it is destroyed first, while the server that has to answer is still there.
  std::future<HttpReply> answered;

  // `before` runs in the session before the waiting call is sent.
  void start(const std::function<void()>& before = {}) {
    // Captures this, so the object must stay where it is while the server runs. start() can be
    // used once for each object, because the promise can be set just once.
    bodies.add<CrawlStatusParams>("crawl_status", [this](CrawlStatusParams, const RequestContext& call) -> ToolOutcome {
      entered.set_value();
      // 600 rounds of 100 ms make the 60 s. A cancelled call is noticed within one round, far
      // sooner than the 20 s the tests allow.
      for (int i = 0; i < 600 && !call.is_cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return json::Value::Object{{"cancelled", call.is_cancelled()}};
    });
    auto started = start_http_server(std::make_shared<McpServer>(std::move(bodies)), "127.0.0.1", 0, "tok");
    // An ASSERT leaves start() but not the test that called it, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    std::string sid = session_of(send_raw(port(), request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
    ASSERT_FALSE(sid.empty());
    in_session = "Mcp-Session-Id: " + sid + "\r\n";
    // Comes after server and in_session are set, because the callback sends its own request
    // through them.
    if (before) before();
    const std::string call =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"crawl_status","arguments":{"crawl_id":"c","wait_seconds":60}}})";
    // launch::async forces a thread. A deferred call would not run until its result was asked for,
    // and the wait for entered below would never end.
    answered = std::async(std::launch::async, [this, call] {
      return send_raw(port(), request("POST", "/mcp", "Bearer tok", call, std::string(kPostHeaders) + in_session));
    });
    entered.get_future().wait();
  }
  std::uint16_t port() const { return server->port(); }
};

// Ending a session cancels the calls still running in it: a body that waits
// for its crawl stops waiting, and its answer, which nobody reads, is dropped.
TEST(McpHttp, DeletingASessionCancelsItsCalls) {
  WaitingCall w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  EXPECT_EQ(send_raw(w.port(), request("DELETE", "/mcp", "Bearer tok", {}, w.in_session)).status, 200);
  // The body alone would wait 60 s, so an answer within 20 s can come from cancelling alone.
  ASSERT_EQ(w.answered.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the call went on waiting";
  // The caller's connection is still closed properly, with 202 and not the tool's result.
  EXPECT_EQ(w.answered.get().status, 202);
  w.server->stop();
}

// Stopping the server ends its sessions, and so cancels the calls still
// waiting in them: the stop is not held up for the whole wait, and the
// caller still gets the answer its call gave on being cancelled.
TEST(McpHttp, StopCancelsTheCallsOfItsSessions) {
  WaitingCall w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  // Run on another thread so that a stop that hangs shows up as a timeout with a message.
  auto stopped = std::async(std::launch::async, [&] { w.server->stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stop waited for the call";
  ASSERT_EQ(w.answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  HttpReply reply = w.answered.get();
  // Here the result does come through, unlike after a DELETE, where the same call ends in 202. The
  // text cancelled:true shows that the body saw the cancellation and did not run out its wait.
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_NE(reply.body.find(R"(\"cancelled\":true)"), std::string::npos) << reply.body;
}

// Two calls under one id (the client's mistake): the first one's end leaves
// the later one cancellable by that id.
TEST(McpHttp, AnIdUsedTwiceLeavesTheLaterCallCancellable) {
  WaitingCall w;
  std::promise<void> first_entered, release;
  // Answers the tools that have no body of their own, here list_crawls, and holds that call until
  // release is set. crawl_status gets its own body in start().
  w.bodies.otherwise([&, released = release.get_future().share()](std::string_view name) -> ToolOutcome {
    first_entered.set_value();
    released.wait();
    return json::Value::Object{{"tool", name}};
  });
  // Declared out here because the future of std::async waits in its destructor. As a local of the
  // callback it would wait for a call that is held until release is set, which happens after
  // start() returns, so the test would hang.
  std::future<HttpReply> first;
  // The id 2 is the one WaitingCall uses for its own call; the clash is the point of the test.
  const std::string same_id = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})";
  ASSERT_NO_FATAL_FAILURE(w.start([&] {
    first = std::async(std::launch::async, [&] {
      return send_raw(w.port(), request("POST", "/mcp", "Bearer tok", same_id, std::string(kPostHeaders) + w.in_session));
    });
    // Makes sure that the held call is registered first and the call from start() second.
    first_entered.get_future().wait();
  }));
  release.set_value();
  // Waits for the full answer of the first call, so its end has been handled before the cancel is
  // sent. Sending the cancel earlier would not test what that end leaves behind.
  EXPECT_EQ(first.get().status, 200);
  const std::string cancel = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})";
  EXPECT_EQ(send_raw(w.port(), request("POST", "/mcp", "Bearer tok", cancel, std::string(kPostHeaders) + w.in_session)).status, 202);
  ASSERT_EQ(w.answered.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the later call was not cancelled";
  // 202 and no result: the client asked for the call to be cancelled, so its answer is not sent.
  EXPECT_EQ(w.answered.get().status, 202);
  w.server->stop();
}

// A listen stream whose client went away gives its place back at once, not
// when a keep-alive write finally fails.
TEST(McpHttp, ListenStreamEndsWithItsClient) {
  auto handler = table_only_server();
  CrawlResources resources;
  // Never reports a change and returns just when cancelled, so the stream can end through its
  // client going away and in no other way.
  resources.watch = [](const RequestContext& context, const std::function<bool()>&) {
    while (!context.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  handler->set_resources(std::move(resources));
  auto server = start_http_server(handler, "127.0.0.1", 0, "tok", {.max_streams = 1});
  ASSERT_TRUE(server) << server.error();
  auto p = (*server)->port();
  std::string sid = session_of(send_raw(p, request("POST", "/mcp", "Bearer tok", kInit, std::string(kPostHeaders))));
  ASSERT_FALSE(sid.empty());
  const std::string listen =
      R"({"jsonrpc":"2.0","id":7,"method":"subscriptions/listen","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}},"filter":{"resourcesListChanged":true}}})";
  // The connection is handled by hand because send_raw() would block on a stream that stays open.
  int fd = connect_to(p);
  auto post = request("POST", "/mcp", "Bearer tok", listen, std::string(kPostHeaders) + "Mcp-Session-Id: " + sid + "\r\n");
  (void)::send(fd, post.data(), post.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  // Waits for the acknowledgement, which shows that the listen is running and holds its place. The
  // order in the condition matters: the text is searched before another read, which could block
  // for 10 s.
  for (ssize_t n; got.find("acknowledged") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ASSERT_NE(got.find("acknowledged"), std::string::npos) << got;
  // A listen sent by POST counts against the same share as a stream opened by GET, so with
  // max_streams at 1 this one is refused.
  EXPECT_LT(open_event_stream(p, sid), 0);  // the one stream place is taken
  ::close(fd);
  int stream = -1;
  // Tries every 50 ms for up to 10 s, since the server has to notice the closed connection first.
  // The steady clock keeps that limit right even if the system time is changed.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       stream < 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stream = open_event_stream(p, sid);
  }
  EXPECT_GE(stream, 0);
  if (stream >= 0) ::close(stream);
  (*server)->stop();
}
