#pragma once
// The MCP server over the shared service: the tool bodies and the crawl
// resources, for both transports.
//   auto server = mcp::make_service_server(service, runtime.handle());
#include <memory>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/mcp/server.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::mcp {

// A session's server whose tools and resources work on `service`. The
// service work runs on `runtime`; a call blocks its caller (a transport
// thread, never one of the runtime's own) until the answer.
std::shared_ptr<McpServer> make_service_server(std::shared_ptr<service::Service> service,
                                               core::async::RuntimeHandle runtime);

}  // namespace brinvalk::mcp
