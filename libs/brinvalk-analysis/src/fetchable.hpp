#pragma once
// Whether a crawler or search engine can follow a URL, for the canonical checks.
#include <string_view>

#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::analysis {

// An http or https URL. A canonical naming anything else (a file: URL left by
// a local docs build) is ignored by search engines.
inline bool is_fetchable(std::string_view url) {
  auto u = core::Url::parse(url);
  return u && (u->scheme() == "http" || u->scheme() == "https");
}

}  // namespace brinvalk::analysis
