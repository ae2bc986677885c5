#pragma once
#include <vector>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {
// The 44 tools in registration order, each with its body.
std::vector<ToolEntry> make_tool_table(ToolBodies bodies);
// The 6 prompts in registration order.
std::vector<PromptEntry> make_prompt_table();
}  // namespace brinvalk::mcp
