#pragma once
// The parts of a URL the client needs, parsed by the WHATWG URL parser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/url/url_utils.hpp"

namespace brinvalk::fetch {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when none
  std::optional<std::uint16_t> port;  // only when written and not the scheme's default
  std::string path;    // "/" at least for http(s)
  std::optional<std::string> query;
  std::string text;    // the whole URL without fragment
};

// An absolute URL; the fragment is dropped.
core::Result<Url> parse_url(std::string_view text);
// A reference (absolute or relative) resolved against base; fragment dropped.
core::Result<Url> resolve_url(const Url& base, std::string_view reference);
// The fragment of text, if any, removed after parsing (used for loop checks).
std::string without_fragment(std::string_view text);
using core::url_utils::origin_prefix;

}  // namespace brinvalk::fetch
