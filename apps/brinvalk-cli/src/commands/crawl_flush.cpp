/*
 * Reads the crawl's running time first, then writes through its open handle; a crawl that is not
 * open is left alone, and the store's results are dropped.
 */
#include "commands/crawl_flush.hpp"

#include <cstdint>

#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::cli::commands {

boost::asio::awaitable<void> flush_before_exit(std::shared_ptr<service::Service> svc, std::string id) {
  double elapsed = 0;
  if (auto status = co_await service::crawls::crawl_status(svc, id)) elapsed = status->counters.elapsed_secs;
  auto handle = service::crawls::get_open_crawl(*svc, id);
  if (!handle) co_return;
  (void)(*handle)->store->flush();
  // Whole seconds: 12.9 is stored as 12.
  if (elapsed > 0) (void)(*handle)->store->set_elapsed_secs(static_cast<std::uint64_t>(elapsed));
}

}  // namespace brinvalk::cli::commands
