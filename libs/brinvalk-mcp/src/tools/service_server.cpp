#include "brinvalk/mcp/service_tools.hpp"

#include "brinvalk/service/settings_store.hpp"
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
  std::weak_ptr<service::Service> settings_of = service;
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
  // A server runs as long as its client: settings another program saved
  // meanwhile (the desktop's issue exclusions, the import folder) count for
  // the next call as they do for that program.
  server->set_before_call([settings_of] {
    if (auto service = settings_of.lock()) service::settings::reload_if_changed(*service);
  });
  return server;
}

}  // namespace brinvalk::mcp
