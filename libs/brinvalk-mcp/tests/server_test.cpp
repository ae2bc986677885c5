/*
 * Drives McpServer inside the test process, handing JSON messages straight to handle_message with
 * no transport between. A Client pairs a server with a session, and the session remembers what
 * initialize settled, so the order of calls on one Client matters. Many expectations compare the
 * whole compact response, which makes key order and error wording part of what is checked. Besides
 * dispatch, the tests cover how tool bodies are matched to the tool table, what is logged on a
 * fallback, and how bytes that are not UTF-8 leave the server.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <set>
#include <sstream>

#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/server.hpp"
#include "table_only.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  // Not fatal: after a text that does not parse the test goes on with a default value.
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Every tool answers its name, pause_crawl its crawl id.
ToolBodies test_bodies() {
  // Starts from a complete set, since the server refuses to be built when a tool lacks its body.
  // Adding under a name that is already there puts the new body in its place.
  ToolBodies bodies = table_only_bodies();
  bodies.add<CrawlIdParams>("pause_crawl", [](CrawlIdParams p) -> ToolOutcome {
    return json::Value::Object{{"paused", p.crawl_id}};
  });
  // Bytes from outside that are not UTF-8: a file name, a failure naming it.
  bodies.add<CrawlIdParams>("stop_crawl", [](CrawlIdParams p) -> ToolOutcome {
    if (p.crawl_id == "fail") return tl::unexpected(std::string("/crawls/bad\xff.brinvalk does not exist"));
    return json::Value::Object{{"path", "/crawls/bad\xff\xfe.brinvalk"}, {"k\xc3", 1}};
  });
  return bodies;
}

// Each Client has a fresh server and session, so nothing agreed in one test or loop pass reaches
// the next.
struct Client {
  McpServer server{test_bodies()};
  McpSession session;
  // The response to one request, as compact text.
  std::string ask(std::string_view method, std::string_view params = "{}") {
    // Method and parameters are pasted in as raw text, so params must itself be valid JSON. The id
    // is fixed at 7, which is why the expected responses carry that number.
    auto msg = parse(R"({"jsonrpc":"2.0","id":7,"method":")" + std::string(method) + R"(","params":)" +
                     std::string(params) + "}");
    auto r = server.handle_message(session, msg);
    return r ? json::to_compact_text(*r) : "(none)";
  }
  json::Value result(std::string_view method, std::string_view params = "{}") {
    auto v = parse(ask(method, params));
    // An error response has no "result", so it is reported here with its full text. Requests that
    // are meant to fail go through ask instead.
    const json::Value* r = v.find("result");
    EXPECT_TRUE(r) << json::to_compact_text(v);
    return r ? *r : json::Value();
  }
};

// A fragment without its outer braces, so a caller can wrap it as it is or add further members
// after a comma, as the listen requests do.
constexpr std::string_view kMeta26 =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

}  // namespace

TEST(McpDispatch, InitializeAgreesOnAVersion) {
  // A version the server does not offer over initialize is answered with 2025-11-25. That holds
  // for the unknown 2099-01-01 and also for 2026-07-28, although server/discover lists the latter
  // as supported.
  for (auto [asked, agreed] : {std::pair{"2025-06-18", "2025-06-18"}, {"2024-11-05", "2024-11-05"},
                               {"2026-07-28", "2025-11-25"}, {"2099-01-01", "2025-11-25"}}) {
    Client c;
    auto r = c.result("initialize", R"({"protocolVersion":")" + std::string(asked) +
                                        R"(","capabilities":{},"clientInfo":{"name":"t","version":"0"}})");
    EXPECT_EQ(r.find("protocolVersion")->as_string(), agreed) << asked;
    EXPECT_EQ(json::to_compact_text(*r.find("serverInfo")), R"({"name":"brinvalk","version":"1.0.2"})");
    EXPECT_EQ(json::to_compact_text(*r.find("capabilities")), R"({"prompts":{},"resources":{"listChanged":true},"tools":{}})");
    // size() counts bytes, so a change to the instructions that adds one three-byte character
    // moves this number by three.
    EXPECT_EQ(r.find("instructions")->as_string().size(), 3083u);
    // Joining the keys checks their order along with their presence.
    std::string keys;
    for (const auto& [k, v] : r.as_object()) keys += k + ",";
    EXPECT_EQ(keys, "protocolVersion,capabilities,serverInfo,instructions,");
  }
}

TEST(McpDispatch, GenerationsAndMeta) {
  Client c;
  EXPECT_EQ(c.ask("ping"), R"({"jsonrpc":"2.0","id":7,"result":{}})");  // before initialize too
  // No version is settled in this session yet, so the request has to bring its own in _meta, and
  // the error names both missing fields.
  EXPECT_EQ(c.ask("server/discover"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"}})");
  // The client capabilities are missing here too, yet the error is about the version: an
  // unsupported version is reported ahead of the incomplete _meta.
  EXPECT_EQ(c.ask("tools/list", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-01-01"}})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":"2026-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]}}})");
  auto discover = c.result("server/discover", "{" + std::string(kMeta26) + "}");
  EXPECT_EQ(discover.find("supportedVersions")->as_array().size(), 5u);
  EXPECT_EQ(json::to_compact_text(*discover.find("_meta")),
            R"({"io.modelcontextprotocol/serverInfo":{"name":"brinvalk","version":"1.0.2"}})");
  // The same session answered a ping above. The version named in the request's own _meta decides,
  // and under 2026-07-28 there is no ping.
  EXPECT_EQ(c.ask("ping", "{" + std::string(kMeta26) + "}"), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"ping"}})");

  // Once an older version is agreed, requests without _meta follow it: ping works again, and
  // subscriptions/listen, which belongs to the newer version, is an unknown method.
  c.result("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"0"}})");
  EXPECT_EQ(c.ask("ping"), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(c.ask("subscriptions/listen"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"subscriptions/listen"}})");
  for (auto m : {"resources/subscribe", "logging/setLevel", "tasks/get", "skills/list", "no/such"})
    EXPECT_EQ(c.ask(m), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":")" + std::string(m) + "\"}}");

  // The reply to this initialize names 2025-11-25, as tested above, yet a ping in the session is
  // then refused just as under 2026-07-28.
  Client later;
  later.result("initialize", R"({"protocolVersion":"2026-07-28","capabilities":{},"clientInfo":{"name":"t","version":"0"}})");
  EXPECT_EQ(later.ask("ping"), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"ping"}})");
}

TEST(McpDispatch, ToolsAndPrompts) {
  Client c;
  auto tools = c.result("tools/list").find("tools")->as_array();
  ASSERT_EQ(tools.size(), 44u);
  EXPECT_EQ(tools.front().find("name")->as_string(), "accept_finding");
  EXPECT_EQ(tools.back().find("name")->as_string(), "unaccept_finding");
  // Strictly less, so this rules out duplicate names as well as a wrong order.
  for (std::size_t i = 1; i < tools.size(); ++i)
    EXPECT_LT(tools[i - 1].find("name")->as_string(), tools[i].find("name")->as_string());
  // Returns a copy, or a default value for an unknown name. A pointer obtained from that copy is
  // valid to the end of the full expression and must not be stored.
  auto find = [&](std::string_view name) {
    for (const auto& t : tools)
      if (t.find("name")->as_string() == name) return t;
    return json::Value();
  };
  EXPECT_EQ(json::to_compact_text(*find("delete_crawl").find("annotations")),
            R"({"readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":false})");
  EXPECT_EQ(json::to_compact_text(*find("list_cards").find("annotations")), R"({"readOnlyHint":true})");
  EXPECT_EQ(json::to_compact_text(*find("list_mirrors").find("inputSchema")), R"({"type":"object","properties":{}})");
  EXPECT_EQ(*find("pause_crawl").find("inputSchema"), *find("list_accepted").find("inputSchema"));
  EXPECT_NE(find("list_issues").find("description")->as_string().find(
                "the number of affected URLs and their share of pages. Most important first."),
            std::string::npos);
  std::string keys;
  // The copy needs a name: looping directly over find("start_crawl").as_object() would leave a
  // reference into a temporary that is destroyed before the loop body runs.
  const json::Value start = find("start_crawl");
  for (const auto& [k, v] : start.as_object()) keys += k + ",";
  EXPECT_EQ(keys, "name,description,inputSchema,annotations,");

  EXPECT_EQ(c.ask("tools/call", R"({"name":"Start_crawl"})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"tool not found"}})");
  // -1 is an integer, so the message says "invalid value" with the expected range type, not
  // "invalid type" as for a value of the wrong kind.
  EXPECT_EQ(c.ask("tools/call", R"({"name":"start_crawl","arguments":{"max_depth":-1}})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"failed to deserialize parameters: invalid value: integer `-1`, expected u32"}})");
  // A tool without parameters ignores arguments it is given. The body's JSON travels as a string
  // inside the content, hence the escaped quotes.
  EXPECT_EQ(c.ask("tools/call", R"({"name":"list_mirrors","arguments":{"x":1}})"),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"tool\":\"list_mirrors\"}"}],"isError":false}})");
  EXPECT_EQ(c.ask("tools/call", R"({"name":"pause_crawl","arguments":{"crawl_id":"c1"}})"),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"paused\":\"c1\"}"}],"isError":false}})");

  auto prompts = c.result("prompts/list").find("prompts")->as_array();
  ASSERT_EQ(prompts.size(), 6u);
  EXPECT_EQ(json::to_compact_text(prompts[0]),
            R"({"name":"complete_cards","description":"Complete the AI pages cards of a crawl with the information that is only in the page text, quoting the page exactly.","arguments":[{"name":"crawl_id","description":"Id of a finished crawl (see list_crawls).","required":true}]})");
  // An unknown prompt is answered with the names that exist, while a known prompt with a missing
  // argument, below, gets a message without data.
  EXPECT_EQ(c.ask("prompts/get", R"({"name":"seo"})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"prompt 'seo' not found","data":{"available_prompts":["complete_cards","find_broken_links","fix_findings","run_recommendation_tests","seo_audit","title_meta_review"]}}})");
  EXPECT_EQ(c.ask("prompts/get", R"({"name":"complete_cards"})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Missing required parameters: missing field `crawl_id`"}})");
  auto audit = c.result("prompts/get", R"({"name":"seo_audit"})");
  std::string text = audit.find("messages")->as_array()[0].find("content")->find("text")->as_string();
  // Two newlines make three lines, the middle one being the question that stands in when no site
  // or crawl is given.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("\nAsk me which site to audit, or pick an existing crawl with list_crawls.\n"), std::string::npos);
  // An empty run_label is a given value and must stay empty, not turn into the default label. The
  // id is a"b once the JSON is read, and the prompt has to show it without the backslash.
  auto run = c.result("prompts/get", R"({"name":"run_recommendation_tests","arguments":{"crawl_id":"a\"b","run_label":""}})");
  text = run.find("messages")->as_array()[0].find("content")->find("text")->as_string();
  EXPECT_NE(text.find("with run_label \"\", the ranked"), std::string::npos);
  EXPECT_NE(text.find("crawl `a\"b`"), std::string::npos);

  EXPECT_EQ(json::to_compact_text(c.result("resources/list")), R"({"resources":[]})");
  EXPECT_EQ(c.result("resources/templates/list").find("resourceTemplates")->as_array().size(), 2u);
  EXPECT_EQ(json::to_compact_text(c.result("completion/complete")), R"({"completion":{"values":[]}})");
}

TEST(McpDispatch, MessagesThatAreNoRequests) {
  Client c;
  // Sends the text as the complete message, because ask would wrap it in a valid request envelope.
  auto send = [&](std::string_view text) {
    auto r = c.server.handle_message(c.session, parse(text));
    return r ? json::to_compact_text(*r) : "(none)";
  };
  // The id is null in each of these replies, even for the message with "jsonrpc":"1.0", which does
  // carry the id 1.
  const std::string invalid = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})";
  EXPECT_EQ(send("{}"), invalid);
  EXPECT_EQ(send("[]"), invalid);
  EXPECT_EQ(send(R"({"jsonrpc":"1.0","id":1,"method":"ping"})"), invalid);
  // A notification has no id to answer to, and a response is not a request, so neither may produce
  // a reply.
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "(none)");
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":3,"result":{}})"), "(none)");
  // The id comes back with its own type: the string "a" stays a string.
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":"a","method":"ping"})"), R"({"jsonrpc":"2.0","id":"a","result":{}})");
}

TEST(McpDispatch, SubscriptionFilter) {
  auto grant = [](std::string_view asked) { return json::to_compact_text(reduce_subscription_filter(parse(asked))); };
  // Of the kinds asked for, one is kept: resourcesListChanged, matching the capabilities, where
  // resources alone announce listChanged.
  EXPECT_EQ(grant(R"({"resourceSubscriptions":["brinvalk://crawl/a"],"toolsListChanged":true,"promptsListChanged":true,"resourcesListChanged":true})"),
            R"({"resourcesListChanged":true})");
  EXPECT_EQ(grant(R"({"toolsListChanged":true})"), "{}");
  // A kind set to false is left out of the result and not repeated as false.
  EXPECT_EQ(grant(R"({"resourcesListChanged":false})"), "{}");
}

// The log lines of one scope, as "level message" lines.
class LogLines {
 public:
  // Replaces the process-wide default logger, and has to remember the previous one before doing
  // so. While an object of this class lives, everything sent to the default logger lands in out_.
  LogLines() : previous_(spdlog::default_logger()) {
    // The sink keeps a reference to out_, so the logger must not be written to after this object
    // is gone.
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
    logger->set_pattern("%l %v");
    // spdlog drops debug messages at its default level, and the version fallback is logged at
    // debug.
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
  }
  // The destructor body runs before the members are destroyed, so the default logger no longer
  // points at out_ when the stream goes away.
  ~LogLines() { spdlog::set_default_logger(previous_); }
  // Swaps in an empty stream and returns the old text, so each call yields the lines since the
  // last one. out_ remains the same object, which keeps the sink's reference valid.
  std::string take() { return std::exchange(out_, std::ostringstream()).str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

TEST(McpDispatch, FallbacksAreLogged) {
  LogLines log;
  auto initialize = [](std::string_view asked) {
    Client c;
    c.result("initialize", R"({"protocolVersion":")" + std::string(asked) +
                               R"(","capabilities":{},"clientInfo":{"name":"t","version":"0"}})");
  };
  initialize("2025-06-18");
  EXPECT_EQ(log.take(), "");
  initialize("2026-07-28");
  EXPECT_EQ(log.take(),
            "debug client requested a protocol version unavailable over initialize; falling back to a supported "
            "version\n");

  // Without a stream to acknowledge on, the listen fails after its filter is reduced.
  auto listen = [](std::string_view filter) {
    Client c;
    c.ask("subscriptions/listen", "{" + std::string(kMeta26) + R"(,"filter":)" + std::string(filter) + "}");
  };
  // A false flag and an empty list ask for nothing, so leaving them out does not count as a
  // reduction and logs nothing.
  listen(R"({"resourcesListChanged":true,"toolsListChanged":false,"resourceSubscriptions":[]})");
  EXPECT_EQ(log.take(), "");
  for (auto filter : {R"({"resourcesListChanged":true,"toolsListChanged":true})",
                      R"({"resourceSubscriptions":["brinvalk://crawl/a"]})"}) {
    listen(filter);
    EXPECT_EQ(log.take(), "info subscription filter reduced to advertised server capabilities\n") << filter;
  }
}

TEST(McpDispatch, EveryToolHasItsBody) {
  // Three ways in which bodies and tool table can disagree: tools without a body, a body for a
  // tool that is not in the table, and a body whose parameter record differs from the one the tool
  // declares. Each must already throw while the server is being built, not at the first call.
  ToolBodies none;
  EXPECT_THROW(McpServer{std::move(none)}, std::logic_error);
  ToolBodies stray = table_only_bodies();
  stray.add("no_such_tool", std::function<ToolOutcome()>([]() -> ToolOutcome { return json::Value(); }));
  EXPECT_THROW(McpServer{std::move(stray)}, std::logic_error);
  ToolBodies mistyped = table_only_bodies();
  mistyped.add<CrawlIdParams>("start_crawl", [](CrawlIdParams) -> ToolOutcome { return json::Value(); });
  EXPECT_THROW(McpServer{std::move(mistyped)}, std::logic_error);
}

// A name the description of an export tool offers must be one the tool takes:
// a name it refuses may stand only in the sentence that says the name is gone.
TEST(McpDispatch, ExportDescriptionsNameOnlyTakenKinds) {
  Client c;
  auto tools = c.result("tools/list").find("tools")->as_array();
  std::set<std::string> tool_names;
  for (const auto& t : tools) tool_names.insert(t.find("name")->as_string());
  // Pairs a tool with the parameter whose enum lists the names it accepts.
  for (const auto& [tool, field] : {std::pair{"bulk_export", "which"}, std::pair{"report", "report"}}) {
    const json::Value* t = nullptr;
    for (const auto& each : tools)
      if (each.find("name")->as_string() == tool) t = &each;
    ASSERT_TRUE(t) << tool;
    std::set<std::string> taken;
    for (const auto& v : t->find("inputSchema")->find("properties")->find(field)->find("enum")->as_array())
      taken.insert(v.as_string());
    const std::string& text = t->find("description")->as_string();
    // A period ends a sentence unless a non-space character follows it, so "Writes out.csv now.
    // Next." splits after "now." and not inside the file name. A name needs at least one
    // underscore, which keeps ordinary words out of the check. The match iterators refer to these
    // regex objects, so they must outlive the loops.
    static const std::regex sentence(R"((?:[^.]|\.(?=\S))+\.)"), name(R"([a-z0-9]+(?:_[a-z0-9]+)+)");
    for (auto s = std::sregex_iterator(text.begin(), text.end(), sentence); s != std::sregex_iterator(); ++s) {
      const std::string part = s->str();
      if (part.find(" are gone") != std::string::npos) continue;
      // Descriptions may also mention other tools, so tool names are accepted next to the enum's
      // names.
      for (auto n = std::sregex_iterator(part.begin(), part.end(), name); n != std::sregex_iterator(); ++n)
        EXPECT_TRUE(taken.contains(n->str()) || tool_names.contains(n->str())) << tool << ": " << n->str();
    }
  }
}

// Every message goes out as UTF-8, whatever bytes an answer carries.
TEST(McpDispatch, AnswersAreUtf8) {
  Client c;
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  auto answered = c.result("tools/call", R"({"name":"stop_crawl","arguments":{"crawl_id":"c"}})");
  ASSERT_TRUE(answered.find("content"));  // an answer that is not UTF-8 does not parse
  // Each bad byte becomes one replacement character: \xff\xfe gives two, and the cut-off \xc3 in
  // the key gives one.
  EXPECT_EQ(answered.find("content")->as_array()[0].find("text")->as_string(),
            R"({"path":"/crawls/bad)" + bad + bad + R"(.brinvalk","k)" + bad + R"(":1})");
  // A failing tool still produces a result, marked with isError, and not a protocol error. That is
  // why result() can be used here.
  auto failed = c.result("tools/call", R"({"name":"stop_crawl","arguments":{"crawl_id":"fail"}})");
  ASSERT_TRUE(failed.find("content"));
  EXPECT_EQ(failed.find("content")->as_array()[0].find("text")->as_string(), "/crawls/bad" + bad + ".brinvalk does not exist");
  EXPECT_TRUE(failed.find("isError")->as_bool());
}
