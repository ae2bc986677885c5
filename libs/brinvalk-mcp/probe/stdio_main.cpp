// A stdio MCP server with the tool table alone, for the transport tests
// (the command-line program's `mcp` command serves the same way with the service).
#include <cstdio>

#include "brinvalk/core/logging.hpp"
#include "brinvalk/mcp/stdio.hpp"

int main() {
  brinvalk::core::init_logging(brinvalk::core::LogLevel::Warn);
  brinvalk::mcp::McpServer server;
  auto served = brinvalk::mcp::serve_stdio(server, 0, 1);
  if (!served) {
    std::fprintf(stderr, "error: MCP initialisation failed: %s\n", served.error().c_str());
    return 1;
  }
  return 0;
}
