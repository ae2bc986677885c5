#pragma once
// MCP over stdio: one JSON-RPC message per line on input and output.
#include <cstddef>
#include <string>

#include <tl/expected.hpp>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {

// Longest line read (without its line feed); longer lines are dropped whole.
inline constexpr std::size_t kMaxStdioLine = 16'777'215;
// Tool calls, resource reads and listens running at once, each on a thread:
// one more is refused at once (-32000) rather than exhausting the threads
// of the process, which would end it and the crawls its client started.
inline constexpr std::size_t kMaxStdioRunning = 512;

// Serves one session from in_fd to out_fd until the input ends. Tool calls,
// resource reads and listens run on their own threads (a cancelled one is
// not answered), the rest in order; a line that is not JSON is dropped,
// JSON that is no message gets -32600, bytes after the last line feed are
// never read. At the end the listens are cancelled and the other running
// requests answered.
// Why a session never initialised: the input ended before "initialize", a
// notification or response came before it (and before any request that
// carries its revision inline), or its answer could not be written (`err`
// then holds the write's errno, else 0).
struct StdioFailure {
  std::string message;
  int err = 0;
};

tl::expected<void, StdioFailure> serve_stdio(const McpServer& server, int in_fd, int out_fd,
                                             std::size_t max_running = kMaxStdioRunning);

}  // namespace brinvalk::mcp
