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
  auto server = std::make_shared<McpServer>();
  tools::ToolContext context{std::move(service), std::move(runtime)};
  tools::add_crawl_tools(*server, context);
  tools::add_issue_tools(*server, context);
  tools::add_config_tools(*server, context);
  tools::add_query_tools(*server, context);
  tools::add_content_tools(*server, context);
  tools::add_export_tools(*server, context);
  tools::add_import_tools(*server, context);
  tools::add_mirror_tools(*server, context);
  tools::add_status_tools(*server, context);
  tools::add_card_tools(*server, context);
  tools::add_scenario_tools(*server, context);
  server->set_resources(tools::crawl_resources(context));
  return server;
}

}  // namespace brinvalk::mcp
