#pragma once
// The MCP server of one session: the 44 tools, the 6 prompts, the crawl
// resource templates, and the dispatch of JSON-RPC messages to them. The
// transports (stdio, streamable HTTP) hand it one parsed message at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/mcp/answers.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace brinvalk::mcp {

inline constexpr std::string_view kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                         "2026-07-28"};
inline constexpr std::string_view kNewestProtocol = "2026-07-28";
inline constexpr std::string_view kMetaVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// A tool's hints; absent ones are left out on the wire.
struct ToolHints {
  std::optional<bool> read_only, destructive, idempotent, open_world;
};

// A tool body: the call's arguments (none: absent) give the answer or a failure text.
using ToolHandler = std::function<ToolOutcome(const core::json::Value* arguments)>;

struct ToolEntry {
  std::string_view name;
  std::string description;
  std::shared_ptr<const core::json::Value> input_schema;
  ToolHints hints;
  // Reads the arguments into the record and runs the body; a reading failure
  // is an error result ("failed to deserialize parameters: …").
  ToolHandler call;
};

struct PromptEntry {
  std::string_view name;
  std::string_view description;
  std::vector<PromptArgument> arguments;
  // The message text, or the -32602 text of arguments that do not read.
  std::function<tl::expected<std::string, std::string>(const core::json::Value* arguments)> body;
};

// The answer to a request: a result or a JSON-RPC error.
struct RpcError {
  int code = 0;
  std::string message;
  std::optional<core::json::Value> data;
};
using RpcAnswer = tl::expected<core::json::Value, RpcError>;

// What a running request may do besides answering: send notifications to
// its client (false: refused, the stream is gone) and see that it was
// cancelled (the client's notifications/cancelled, or the session's end).
struct RequestContext {
  std::function<bool(const core::json::Value& notification)> notify;
  std::shared_ptr<const std::atomic<bool>> cancelled;
  bool is_cancelled() const { return cancelled && cancelled->load(); }
};

// The open crawls as resources.
struct CrawlResources {
  // Ids in byte order.
  std::function<std::vector<std::string>()> open_crawls;
  // The JSON value of a crawl's summary or issues resource (the crawl is open).
  std::function<RpcAnswer(const std::string& crawl_id, bool issues)> read;
  // Blocks until the context is cancelled, a notification is refused or the
  // source ends, calling `changed` once per change of the open crawls.
  std::function<void(const RequestContext& context, const std::function<bool()>& changed)> watch;
};

// What a session remembers between requests.
struct McpSession {
  std::optional<core::json::Value> client_info;  // params of the latest initialize
  std::optional<std::string> asked_version;      // the version that initialize asked for
};

class McpServer {
 public:
  // The tool table with every tool answering "not available yet", the
  // prompts and the instructions.
  McpServer();

  // Replaces the body of a tool that takes record P.
  template <class P>
  void set_tool(std::string_view name, std::function<ToolOutcome(P)> body) {
    set_handler(name, [body = std::move(body)](const core::json::Value* arguments) -> ToolOutcome {
      auto params = read_tool_params<P>(arguments);
      if (!params) return tl::unexpected(std::move(params.error()));
      return body(std::move(*params));
    });
  }
  // Replaces the body of a tool without parameters.
  void set_tool(std::string_view name, std::function<ToolOutcome()> body);
  // The crawl resources (none set: no crawl is open).
  void set_resources(CrawlResources resources) { resources_ = std::move(resources); }

  const std::vector<ToolEntry>& tools() const { return tools_; }
  const std::vector<PromptEntry>& prompts() const { return prompts_; }

  // One JSON-RPC request (method and params) of a session.
  RpcAnswer handle_request(McpSession& session, std::string_view method, const core::json::Value* params,
                           const RequestContext& context = {}) const;

  // One message as a transport received it: the response to send, or none
  // (notifications, responses of the client).
  std::optional<core::json::Value> handle_message(McpSession& session, const core::json::Value& message,
                                                  const RequestContext& context = {}) const;

 private:
  void set_handler(std::string_view name, ToolHandler handler);
  RpcAnswer call_tool(const core::json::Value* params) const;
  RpcAnswer get_prompt(const core::json::Value* params) const;
  RpcAnswer read_resource(const core::json::Value* params) const;
  RpcAnswer listen(const core::json::Value* params, const RequestContext& context) const;

  std::vector<ToolEntry> tools_;  // registration order
  std::vector<PromptEntry> prompts_;
  core::json::Value tools_list_;    // the tools/list result: the listing never changes
  core::json::Value prompts_list_;  // the prompts/list result
  CrawlResources resources_;
};

// Whether a message is a request that may take long (a tool call, a
// resource read, a listen): transports run those apart from the others.
bool is_long_request(const core::json::Value& message);

// The instructions a client hands to its model.
std::string_view server_instructions();
// {"protocolVersion", "capabilities", "serverInfo", "instructions"}.
core::json::Value server_info(std::string_view protocol_version);
// The subscription filter granted for a client's: only what the advertised
// capabilities allow ("resourcesListChanged" when asked for, nothing else).
core::json::Value reduce_subscription_filter(const core::json::Value& asked);

// A JSON-RPC response object.
core::json::Value rpc_response(const core::json::Value& id, RpcAnswer answer);
// Protocol errors made by the transports: -32700 "Parse error", -32600 "Invalid request".
core::json::Value rpc_error(const core::json::Value& id, int code, std::string_view message);

}  // namespace brinvalk::mcp
