#pragma once
// The canonicals that search engines act on.
#include <algorithm>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/page_data.hpp"

namespace brinvalk::core {

// Those of the head and of Link headers, in order: a canonical link placed
// in the body is ignored by search engines, so it cannot canonicalise the page.
inline std::vector<std::string_view> honoured_canonicals(const PageData& d) {
  std::vector<std::string_view> out;
  out.reserve(d.canonicals.size());
  const auto& outside = d.canonicals_outside_head;
  for (std::size_t i = 0; i < d.canonicals.size(); ++i)
    if (std::find(outside.begin(), outside.end(), i) == outside.end()) out.push_back(d.canonicals[i]);
  return out;
}

}  // namespace brinvalk::core
