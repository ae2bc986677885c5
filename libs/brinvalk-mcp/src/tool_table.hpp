#pragma once
#include <vector>

#include "brinvalk/mcp/server.hpp"

namespace brinvalk::mcp {
// The 44 tools in registration order, each answering "not available yet".
std::vector<ToolEntry> make_tool_table();
// The 6 prompts in registration order.
std::vector<PromptEntry> make_prompt_table();
}  // namespace brinvalk::mcp
