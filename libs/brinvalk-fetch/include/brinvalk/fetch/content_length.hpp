#pragma once
// The body length a response head announces.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brinvalk::fetch {

// The first Content-Length when it is one plain decimal number and no
// transfer coding overrides it (a chunked body ends where its chunks do).
// Names are lower case, as both clients keep them.
std::optional<std::uint64_t> announced_length(const std::vector<std::pair<std::string, std::string>>& headers);

// The Content-Length values, joined with ", ", when they differ and no
// transfer coding overrides them: the body's end is then unknown (RFC 9112,
// section 6.3), whichever value the transfer went by.
std::optional<std::string> conflicting_lengths(const std::vector<std::pair<std::string, std::string>>& headers);

// "conflicting Content-Length values 58, 3" for such a head: the error by
// which every client refuses the response.
std::optional<std::string> conflicting_lengths_error(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace brinvalk::fetch
