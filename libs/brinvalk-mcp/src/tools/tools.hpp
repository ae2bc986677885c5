#pragma once
// The groups of tool bodies, each registered on a session's server.
#include "brinvalk/mcp/server.hpp"
#include "tools/tool_context.hpp"

namespace brinvalk::mcp::tools {

void add_crawl_tools(McpServer& server, const ToolContext& context);
void add_issue_tools(McpServer& server, const ToolContext& context);
void add_config_tools(McpServer& server, const ToolContext& context);
void add_query_tools(McpServer& server, const ToolContext& context);
void add_content_tools(McpServer& server, const ToolContext& context);
void add_export_tools(McpServer& server, const ToolContext& context);
void add_import_tools(McpServer& server, const ToolContext& context);
void add_mirror_tools(McpServer& server, const ToolContext& context);
void add_status_tools(McpServer& server, const ToolContext& context);
void add_card_tools(McpServer& server, const ToolContext& context);
void add_scenario_tools(McpServer& server, const ToolContext& context);
// The open crawls as resources, and the watch of their changes.
CrawlResources crawl_resources(const ToolContext& context);

}  // namespace brinvalk::mcp::tools
