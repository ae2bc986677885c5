#include "brinvalk/mcp/service_tools.hpp"

#include "tools/tools.hpp"

namespace brinvalk::mcp {

namespace tools {

ToolOutcome run_on_runtime(const ToolContext& context, asio::awaitable<ToolOutcome> body) {
  auto out = context.runtime.spawn(std::move(body)).blocking_join();
  if (!out) return tl::unexpected("internal error: background task failed: " + out.error().message);
  return std::move(*out);
}

}  // namespace tools

std::shared_ptr<McpServer> make_service_server(std::shared_ptr<service::Service> service,
                                               core::async::RuntimeHandle runtime) {
  tools::ToolContext context{std::move(service), std::move(runtime)};
  ToolBodies bodies;
  tools::add_crawl_tools(bodies, context);
  tools::add_issue_tools(bodies, context);
  tools::add_config_tools(bodies, context);
  tools::add_query_tools(bodies, context);
  tools::add_content_tools(bodies, context);
  tools::add_export_tools(bodies, context);
  tools::add_import_tools(bodies, context);
  tools::add_mirror_tools(bodies, context);
  tools::add_status_tools(bodies, context);
  tools::add_card_tools(bodies, context);
  tools::add_scenario_tools(bodies, context);
  auto server = std::make_shared<McpServer>(std::move(bodies));
  server->set_resources(tools::crawl_resources(context));
  return server;
}

}  // namespace brinvalk::mcp
