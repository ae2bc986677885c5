/*
 * Turns fetch error kinds into words and back through one table.
 */
#include "brinvalk/core/records/fetch_result.hpp"

#include <array>

namespace brinvalk::core {
namespace {
// A word's position is the kind's numeric value in both directions: "timeout" is value 2, so
// moving a word changes its meaning.
constexpr std::array<std::string_view, 7> kWords{"dns",       "connection_refused", "timeout", "tls",
                                                 "too_large", "blocked_by_robots",  "other"};
}

std::string_view fetch_error_kind_word(FetchErrorKind kind) { return kWords[static_cast<std::size_t>(kind)]; }

std::optional<FetchErrorKind> fetch_error_kind_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) return static_cast<FetchErrorKind>(i);
  }
  return std::nullopt;
}

}  // namespace brinvalk::core
