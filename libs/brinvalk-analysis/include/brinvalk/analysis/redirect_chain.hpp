#pragma once
// How one crawled page redirected, from its own record alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::analysis::structure {

struct ChainHop {
  std::string url;  // as the hop recorded it, fragment included
  std::uint16_t status = 0;

  bool operator==(const ChainHop&) const = default;
};

struct RedirectChain {
  std::vector<ChainHop> hops;
  std::string final_url;                     // where the chain points at its end
  std::optional<std::uint16_t> final_status;  // the answer that ended it, when not a redirect
  bool is_loop = false;

  bool operator==(const RedirectChain&) const = default;
};

// None when the page did not redirect: no hops followed and its status is
// not 3xx.
std::optional<RedirectChain> walk_redirect_chain(const core::PageRecord& page);

}  // namespace brinvalk::analysis::structure
