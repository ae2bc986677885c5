#pragma once
// Host parsing and serialisation of the URL parser.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/core/url/url_error.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"  // HostType

namespace brinvalk::core::url_detail {

// Parses a host (the text between the authority's `@` and its port) and writes
// its serialised form to `out`. `is_opaque` is true for non-special schemes.
tl::expected<HostType, UrlError> parse_host(std::string_view input, bool is_opaque, std::string& out);

// The ASCII form of a domain (UTS #46 with the URL parser's flags), or an error.
tl::expected<std::string, UrlError> domain_to_ascii(std::string_view domain);

}  // namespace brinvalk::core::url_detail
