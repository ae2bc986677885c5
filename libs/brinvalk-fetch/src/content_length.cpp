/*
 * Reads body lengths out of response headers, as one announced number or as a report that several
 * values disagree. Both readers give up once a transfer coding other than identity is present,
 * since the length then does not describe the message. Header names are compared as they stand, so
 * callers must pass them in lower case.
 */
#include "brinvalk/fetch/content_length.hpp"

#include <algorithm>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {

std::optional<std::uint64_t> announced_length(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string_view> length;
  for (const auto& [name, value] : headers) {
    if (name == "transfer-encoding") {
      std::string_view coding = core::trim_ascii_ws(value);
      if (!coding.empty() && !core::iequals_ascii(coding, "identity")) return std::nullopt;
    } else if (name == "content-length" && !length) {
      // The first Content-Length wins; a list such as "5, 5" fails the digit check below and gives
      // no length.
      length = core::trim_ascii_ws(value);
    }
  }
  // Nineteen digits reach at most 9999999999999999999, which 64 unsigned bits hold, so the loop
  // cannot overflow.
  if (!length || length->empty() || length->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *length) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::optional<std::string> conflicting_lengths(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::string_view> values;  // one a list element: "Content-Length: 5, 5" is one length
  for (const auto& [name, value] : headers) {
    if (name == "transfer-encoding") {
      std::string_view coding = core::trim_ascii_ws(value);
      if (!coding.empty() && !core::iequals_ascii(coding, "identity")) return std::nullopt;
    } else if (name == "content-length") {
      std::string_view rest = value;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        values.push_back(core::trim_ascii_ws(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
  }
  // Also true for an empty list, where front() is never called. Values are compared as text: "5"
  // and "05" conflict.
  if (std::all_of(values.begin(), values.end(), [&](std::string_view v) { return v == values.front(); }))
    return std::nullopt;
  std::string joined;
  for (const auto v : values) joined.append(joined.empty() ? "" : ", ").append(v);
  return joined;
}

std::optional<std::string> conflicting_lengths_error(const std::vector<std::pair<std::string, std::string>>& headers) {
  auto lengths = conflicting_lengths(headers);
  if (!lengths) return std::nullopt;
  return "conflicting Content-Length values " + *lengths;
}

}  // namespace brinvalk::fetch
