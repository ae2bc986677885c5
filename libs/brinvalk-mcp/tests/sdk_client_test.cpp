// The MCP TypeScript SDK client (npm, pinned in tests/node) as the peer.
#include <gtest/gtest.h>

#include <cstdio>

#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/server.hpp"
#include "table_only.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

// Runs the client script to its end and reads its whole standard output as one JSON value, so the
// script may print nothing else there. args goes into the shell command as it stands, with spaces
// between its parts.
json::Value run_client(const std::string& args) {
  std::string cmd = "node " + std::string(BRINVALK_MCP_NODE_DIR) + "/sdk_client.mjs " + args;
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  auto v = json::parse(out);
  EXPECT_TRUE(v) << "node and the npm test peers are needed (scripts/install-deps): " << out.substr(0, 500);
  // The empty object has no "tools" entry, so check_session stops at its first assertion instead
  // of following null pointers.
  return v ? *v : json::Value::object();
}

// The value with every object's keys sorted: the SDK rebuilds the schema
// objects it validates, so their key order is its own (the wire order is
// checked on the raw protocol in server_test.cpp).
json::Value sorted(json::Value v) {
  // Arrays keep the order of their elements and have just the objects inside them sorted:
  // {"b":1,"a":[{"d":1,"c":2}]} becomes {"a":[{"c":2,"d":1}],"b":1}. The argument is taken by
  // value, so the caller's schema is not reordered.
  if (v.is_array())
    for (auto& e : v.as_array()) e = sorted(std::move(e));
  if (v.is_object()) {
    auto& o = v.as_object();
    for (auto& [k, m] : o) m = sorted(std::move(m));
    std::sort(o.begin(), o.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return v;
}

}  // namespace

// Compares the client's report with a server built in this process from the same table-only
// bodies. A failed ASSERT returns from this function and not from the test that called it, so
// OverHttp still goes on to stop its server.
void check_session(const json::Value& seen) {
  ASSERT_TRUE(seen.find("tools"));
  EXPECT_EQ(seen.find("protocolVersion")->as_string(), "2025-11-25");
  EXPECT_EQ(json::to_compact_text(*seen.find("serverInfo")), R"({"name":"brinvalk","version":"1.0.2"})");
  EXPECT_EQ(seen.find("instructions")->as_string(), server_instructions());

  McpServer server(table_only_bodies());
  std::vector<const ToolEntry*> table;
  for (const auto& t : server.tools()) table.push_back(&t);
  // The tools are compared by index below, so the local table is brought into name order, the
  // order in which the client has to report them.
  std::sort(table.begin(), table.end(), [](auto* a, auto* b) { return a->name < b->name; });
  const auto& tools = seen.find("tools")->as_array();
  ASSERT_EQ(tools.size(), 44u);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(tools[i].find("name")->as_string(), table[i]->name);
    EXPECT_EQ(tools[i].find("description")->as_string(), table[i]->description);
    EXPECT_EQ(json::to_compact_text(sorted(*tools[i].find("inputSchema"))),
              json::to_compact_text(sorted(*table[i]->input_schema)))
        << table[i]->name;
  }
  const auto& wrong = seen.find("wrongCalls")->as_array();
  EXPECT_EQ(wrong.size(), 41u);
  // Arguments that do not read into the record are a protocol error.
  for (const auto& w : wrong) {
    // find() gives a null pointer for a missing key. A call that unexpectedly succeeded has no
    // code, and this stops the check before the next line follows that pointer.
    ASSERT_TRUE(w.find("code")) << json::to_compact_text(w);
    EXPECT_EQ(w.find("code")->as_int(), -32602) << w.find("name")->as_string();
    // The prefix alone is compared, which leaves the rest of the message open; the client itself
    // puts "MCP error" and the code in front of the server's text.
    EXPECT_TRUE(w.find("message")->as_string().starts_with("MCP error -32602: failed to deserialize parameters: invalid type: "))
        << w.find("message")->as_string();
  }
  const json::Value& unknown = *seen.find("unknownTool");
  EXPECT_EQ(unknown.find("code")->as_int(), -32602);
  EXPECT_NE(unknown.find("message")->as_string().find("tool not found"), std::string::npos);
  const json::Value& prompt = *seen.find("unknownPrompt");
  EXPECT_EQ(prompt.find("code")->as_int(), -32602);
  EXPECT_EQ(prompt.find("data")->find("available_prompts")->as_array().size(), 6u);
  EXPECT_NE(seen.find("promptWithoutArguments")->find("message")->as_string().find(
                "Missing required parameters: missing field `crawl_id`"),
            std::string::npos);
  EXPECT_EQ(seen.find("prompts")->as_array().size(), 6u);
  const auto& audit = seen.find("audit")->as_array();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].find("role")->as_string(), "user");
  EXPECT_TRUE(seen.find("resources")->as_array().empty());
  EXPECT_EQ(seen.find("templates")->as_array().size(), 2u);
}

TEST(McpSdkClient, OverStdio) { check_session(run_client(std::string("stdio ") + BRINVALK_MCP_STDIO_PROBE)); }

TEST(McpSdkClient, OverHttp) {
  // Port 0 lets the system pick a free port, so the address is known after the start and has to
  // come from url(). The token given here must be the one passed to the client.
  auto server = start_http_server(std::shared_ptr<const McpServer>(table_only_server()), "127.0.0.1", 0, "s3cret");
  ASSERT_TRUE(server) << server.error();
  check_session(run_client("http " + (*server)->url() + " s3cret"));
  (*server)->stop();
}
