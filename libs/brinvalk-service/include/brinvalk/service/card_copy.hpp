#pragma once
// Carrying card work over from an earlier crawl of the same site: the
// accepted properties, tested again against the new pages, and the test
// scenarios, as drafts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::cards {

// The host of the first start URL; none without one or when it does not
// parse. Two crawls without a host count as the same site.
std::optional<std::string> crawl_site_host(const core::CrawlConfig& config);

// The row step of the copy: an accepted property is kept; always goes on.
bool keep_accepted_property(std::vector<core::CardProperty>& kept, const core::CardProperty& property);

// Blocking. Each property whose page the crawl has (with parsed content)
// arrives accepted when its quote is in the page text, stale otherwise; the
// rest are skipped. A read error stores nothing. Answers how many were stored.
Result<std::uint64_t> copy_accepted_properties(store::CrawlStore& to, std::vector<core::CardProperty> accepted,
                                               core::DateTime now);
// Blocking. Each as a new draft with a new id; the first failure ends it,
// the ones before stay stored.
Result<std::uint64_t> copy_scenarios(store::CrawlStore& to, std::vector<core::CardScenario> scenarios,
                                     core::DateTime now);

struct CopiedCounts {
  std::uint64_t properties = 0;
  std::uint64_t scenarios = 0;
  bool operator==(const CopiedCounts&) const = default;
};
// From the crawl file at `source` into the open crawl `crawl_id`. A source
// this call had to open is closed again, whatever the outcome. "the two
// crawls are not the same site" (invalid input).
boost::asio::awaitable<Result<CopiedCounts>> copy_from_crawl(std::shared_ptr<Service> service, std::string crawl_id,
                                                             std::filesystem::path source);

}  // namespace brinvalk::service::cards
