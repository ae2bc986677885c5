// An MCP server with the tool table alone, for the transport tests and the
// transport benchmark (the command-line program serves the same way with the
// service):
//   brinvalk-mcp-stdio-probe                 MCP on stdin/stdout
//   brinvalk-mcp-stdio-probe --http TOKEN    HTTP on 127.0.0.1, a free port;
//                                            prints the URL, stops at the end of stdin
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "brinvalk/core/logging.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/stdio.hpp"

namespace {

// Every tool reads its arguments, then answers its name.
brinvalk::mcp::ToolBodies table_only_bodies() {
  brinvalk::mcp::ToolBodies bodies;
  bodies.otherwise([](std::string_view name) -> brinvalk::mcp::ToolOutcome {
    return brinvalk::core::json::Value::Object{{"tool", name}};
  });
  return bodies;
}

}  // namespace

int main(int argc, char** argv) {
  brinvalk::core::init_logging(brinvalk::core::LogLevel::Warn);
  if (argc == 3 && std::strcmp(argv[1], "--http") == 0) {
    auto server = brinvalk::mcp::start_http_server(
        std::make_shared<const brinvalk::mcp::McpServer>(table_only_bodies()), "127.0.0.1", 0, argv[2]);
    if (!server) {
      std::fprintf(stderr, "error: cannot start the MCP server: %s\n", server.error().c_str());
      return 1;
    }
    std::printf("%s\n", (*server)->url().c_str());
    std::fflush(stdout);
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    (*server)->stop();
    return 0;
  }
  brinvalk::mcp::McpServer server(table_only_bodies());
  auto served = brinvalk::mcp::serve_stdio(server, 0, 1);
  if (!served) {
    std::fprintf(stderr, "error: MCP initialisation failed: %s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
