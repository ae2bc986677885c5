#pragma once
// A server of the tool table alone, without a service: every tool reads its
// arguments, then answers {"tool": <name>}.
#include <memory>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {

inline ToolBodies table_only_bodies() {
  ToolBodies bodies;
  bodies.otherwise([](std::string_view name) -> ToolOutcome { return core::json::Value::Object{{"tool", name}}; });
  return bodies;
}

inline std::shared_ptr<McpServer> table_only_server() { return std::make_shared<McpServer>(table_only_bodies()); }

}  // namespace brinvalk::mcp
