#pragma once
// The groups of tool bodies, each given to a session's server.
#include "brinvalk/mcp/server.hpp"
#include "tools/tool_context.hpp"

namespace brinvalk::mcp::tools {

void add_crawl_tools(ToolBodies& bodies, const ToolContext& context);
void add_issue_tools(ToolBodies& bodies, const ToolContext& context);
void add_config_tools(ToolBodies& bodies, const ToolContext& context);
void add_query_tools(ToolBodies& bodies, const ToolContext& context);
void add_content_tools(ToolBodies& bodies, const ToolContext& context);
void add_export_tools(ToolBodies& bodies, const ToolContext& context);
void add_import_tools(ToolBodies& bodies, const ToolContext& context);
void add_mirror_tools(ToolBodies& bodies, const ToolContext& context);
void add_status_tools(ToolBodies& bodies, const ToolContext& context);
void add_card_tools(ToolBodies& bodies, const ToolContext& context);
void add_scenario_tools(ToolBodies& bodies, const ToolContext& context);
// The open crawls as resources, and the watch of their changes.
CrawlResources crawl_resources(const ToolContext& context);

}  // namespace brinvalk::mcp::tools
