#pragma once
// The MCP server of one session: the 44 tools, the 6 prompts, the crawl
// resource templates, and the dispatch of JSON-RPC messages to them. The
// transports (stdio, streamable HTTP) hand it one parsed message at a time.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// What a running request may do besides answering: send notifications to
// its client (false: refused, the stream is gone) and see that it was
// cancelled (the client's notifications/cancelled, or the session's end).
struct RequestContext {
  std::function<bool(const core::json::Value& notification)> notify;
  std::shared_ptr<const std::atomic<bool>> cancelled;
  bool is_cancelled() const { return cancelled && cancelled->load(); }
};

// A tool body: the call's arguments (none: absent) give the answer or a
// failure text; a body that waits ends its wait once the call is cancelled.
using ToolHandler = std::function<ToolOutcome(const core::json::Value* arguments, const RequestContext& call)>;

// A tool's hints; absent ones are left out on the wire.
struct ToolHints {
  std::optional<bool> read_only, destructive, idempotent, open_world;
};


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

// The body of a tool taking record P; void: a tool without a record.
template <class P>
struct ToolBodyOf {
  using type = std::function<ToolOutcome(P, const RequestContext&)>;
};
template <>
struct ToolBodyOf<void> {
  using type = std::function<ToolOutcome(const RequestContext&)>;
};
template <class P>
using ToolBody = typename ToolBodyOf<P>::type;

// The bodies of the tools, by name, each taking the record the table reads
// for its tool (none for the three tools without one).
class ToolBodies {
 public:
  template <class P>
  void add(std::string_view name, std::function<ToolOutcome(P, const RequestContext&)> body) {
    typed_.insert_or_assign(std::string(name), std::any(ToolBody<P>(std::move(body))));
  }
  void add(std::string_view name, std::function<ToolOutcome(const RequestContext&)> body) {
    typed_.insert_or_assign(std::string(name), std::any(ToolBody<void>(std::move(body))));
  }
  // Bodies that never wait need not see the call.
  template <class P>
  void add(std::string_view name, std::function<ToolOutcome(P)> body) {
    add<P>(name, ToolBody<P>([body = std::move(body)](P p, const RequestContext&) { return body(std::move(p)); }));
  }
  void add(std::string_view name, std::function<ToolOutcome()> body) {
    add(name, ToolBody<void>([body = std::move(body)](const RequestContext&) { return body(); }));
  }
  // For a server that has no service behind it (the transports' own tests
  // and probes): every tool without a body answers this once its arguments
  // have been read.
  void otherwise(std::function<ToolOutcome(std::string_view name)> fallback) { fallback_ = std::move(fallback); }

  // The body of the tool that takes record P (void: none), or the fallback;
  // none when it has neither. Throws std::logic_error when the body takes
  // another record.
  template <class P>
  std::optional<ToolBody<P>> take(std::string_view name);
  // The names whose bodies no tool took.
  std::vector<std::string> left() const;

 private:
  std::map<std::string, std::any, std::less<>> typed_;
  std::function<ToolOutcome(std::string_view)> fallback_;
};

// What a session remembers between requests.
struct McpSession {
  std::optional<core::json::Value> client_info;  // params of the latest initialize
  std::optional<std::string> asked_version;      // the version that initialize asked for
};

class McpServer {
 public:
  // The tool table, each tool with its body, the prompts and the
  // instructions. A tool without a body, or a body that no tool takes, is a
  // fault of the build: std::logic_error naming it.
  explicit McpServer(ToolBodies bodies);

  // The crawl resources (none set: no crawl is open).
  void set_resources(CrawlResources resources) { resources_ = std::move(resources); }
  // Runs before every tool call and resource read (none set: nothing).
  void set_before_call(std::function<void()> before) { before_call_ = std::move(before); }
  // Calls `changed` once per change of the list of crawl resources until the
  // context is cancelled or `changed` refuses; returns at once without a
  // source of changes.
  void watch_resource_list(const RequestContext& context, const std::function<bool()>& changed) const {
    if (resources_.watch) resources_.watch(context, changed);
  }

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
  RpcAnswer call_tool(const core::json::Value* params, const RequestContext& context) const;
  RpcAnswer get_prompt(const core::json::Value* params) const;
  RpcAnswer read_resource(const core::json::Value* params) const;
  RpcAnswer listen(const core::json::Value* params, const RequestContext& context) const;

  std::vector<ToolEntry> tools_;  // registration order
  std::vector<PromptEntry> prompts_;
  core::json::Value tools_list_;    // the tools/list result: the listing never changes
  core::json::Value prompts_list_;  // the prompts/list result
  CrawlResources resources_;
  std::function<void()> before_call_;
};

template <class P>
std::optional<ToolBody<P>> ToolBodies::take(std::string_view name) {
  auto it = typed_.find(name);
  if (it == typed_.end()) {
    if (!fallback_) return std::nullopt;
    if constexpr (std::is_void_v<P>)
      return ToolBody<P>([fallback = fallback_, name](const RequestContext&) { return fallback(name); });
    else return ToolBody<P>([fallback = fallback_, name](P, const RequestContext&) { return fallback(name); });
  }
  auto* body = std::any_cast<ToolBody<P>>(&it->second);
  if (!body) throw std::logic_error("the body of the `" + std::string(name) + "` tool takes another record");
  auto out = std::move(*body);
  typed_.erase(it);
  return out;
}

// Over a transport without sessions of its own (stdio): a request that comes
// before initialize (a ping apart) must carry its revision and the client's
// capabilities in its _meta; the -32602 response when it does not.
std::optional<core::json::Value> refuse_before_initialize(const McpSession& session, const core::json::Value& message);

// A message as a transport received it, parsed with repeated keys kept
// (core::json::parse_keeping_repeats): the -32600 response when an object of
// it repeats a key, since which of the values counts would be a guess. The
// response carries the message's id when that is not the repeated key.
std::optional<core::json::Value> refuse_repeated_keys(const core::json::Value& message);

// A message the reader refused though it is JSON by its grammar (a string
// holding a surrogate escape that forms no pair or bytes that are not UTF-8,
// a number beyond a double's range, nesting past the reader's depth limit):
// the -32600 response, with its id when it has one, or an empty inner value
// for a notification, which is never answered. None when the text is not
// such JSON.
std::optional<std::optional<core::json::Value>> refuse_well_formed(std::string_view text);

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
