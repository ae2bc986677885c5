#pragma once
// MCP over streamable HTTP at "/mcp", behind a bearer token. On a loopback
// address only local Host and Origin headers are served.
//   auto server = mcp::start_http_server(handler, "127.0.0.1", 0, token);
//   … (*server)->url() …; (*server)->stop();
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {

inline constexpr std::size_t kMaxHttpBody = 4'194'304;

// Each open connection holds a file descriptor and up to a 64 KiB request
// head; one being answered also holds a thread. 512 serve many agents at
// once and leave the program's own files their descriptors (the cap is
// also at most half the process's descriptor limit).
inline constexpr std::size_t kMaxHttpConnections = 512;
// Event streams are held open for as long as their client likes: they may
// take half of the connections, so that requests always find room.
inline constexpr std::size_t kMaxHttpStreams = kMaxHttpConnections / 2;
// Sessions live in memory until 5 minutes idle or their DELETE: a client
// that never ends its sessions must not grow the program without end.
inline constexpr std::size_t kMaxMcpSessions = 1024;

struct HttpLimits {
  // A request must be whole within this, from the first byte awaited (idle
  // keep-alive time included); an answer must be taken within it too.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  // At the cap a new connection pushes out the one that has waited longest
  // for its request; when every connection is being answered it is refused
  // at once with 503.
  std::size_t max_connections = kMaxHttpConnections;
  // Event streams open at once (stand-alone and listen streams), counted
  // among the connections; one more is refused at once with 503. Lowered in
  // proportion when the descriptor limit lowers the connections.
  std::size_t max_streams = kMaxHttpStreams;
  // At the cap a new session ends the one idle longest.
  std::size_t max_sessions = kMaxMcpSessions;
};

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

// Binds host:port (port 0: a free port) and serves until stop(). Every
// session is answered by `handler`, which keeps nothing of a session (that
// is the session's McpSession). The error texts are the start failures
// users see ("cannot listen on …").
tl::expected<std::unique_ptr<McpHttpServer>, std::string> start_http_server(
    std::shared_ptr<const McpServer> handler, std::string_view host, std::uint16_t port, std::string token,
    HttpLimits limits = {});

}  // namespace brinvalk::mcp
