#pragma once
// The URL parser without its shortcut for URLs already in canonical form;
// the shortcut's tests compare the two.
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::core::url_detail {

tl::expected<Url, UrlError> parse_general(std::string_view input, const Url* base,
                                          const Url::QueryEncoder* query_encoder = nullptr);

}  // namespace brinvalk::core::url_detail
