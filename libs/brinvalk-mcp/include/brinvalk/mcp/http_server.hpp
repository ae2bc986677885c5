#pragma once
// MCP over streamable HTTP at "/mcp", behind a bearer token. On a loopback
// address only local Host and Origin headers are served.
//   auto server = mcp::start_http_server(make_server, "127.0.0.1", 0, token);
//   … (*server)->url() …; (*server)->stop();
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {

inline constexpr std::size_t kMaxHttpBody = 4'194'304;

// The first Authorization header's raw value (none: absent) against the token.
bool check_bearer_token(std::optional<std::string_view> value, std::string_view token);

class McpHttpServer {
 public:
  virtual ~McpHttpServer() = default;
  // The bound address as text (IPv6 without brackets) and port.
  virtual std::string address() const = 0;
  virtual std::uint16_t port() const = 0;
  // "http://127.0.0.1:PORT/mcp".
  virtual std::string url() const = 0;
  // A regenerated token applies to the next request.
  virtual void set_token(std::string token) = 0;
  // Stops accepting, ends the event streams and waits for the connections.
  virtual void stop() = 0;
};

// Makes the MCP server of a new session.
using McpServerFactory = std::function<std::shared_ptr<const McpServer>()>;

// Binds host:port (port 0: a free port) and serves until stop(). The error
// texts are the start failures users see ("cannot listen on …"). A request
// not complete within `request_timeout` (from the first byte awaited, idle
// keep-alive time included) closes its connection.
tl::expected<std::unique_ptr<McpHttpServer>, std::string> start_http_server(
    McpServerFactory factory, std::string_view host, std::uint16_t port, std::string token,
    std::chrono::milliseconds request_timeout = std::chrono::seconds(30));

}  // namespace brinvalk::mcp
