#pragma once
// An open crawl's file brought up to date before the process ends at once.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/service/service.hpp"

namespace brinvalk::cli::commands {

// What the crawl still buffers, and its running time so far, go to its file:
// the service stores the time only when a run ends.
boost::asio::awaitable<void> flush_before_exit(std::shared_ptr<service::Service> svc, std::string id);

}  // namespace brinvalk::cli::commands
