/*
 * Parses JSON text into a Value tree, with variants that keep repeated keys or relax one rule of
 * the reader, and finds a repeated key in such a tree.
 */
#include "brinvalk/core/json/json.hpp"

#include <unordered_set>

namespace brinvalk::core::json {

namespace {

Result<Value> parse_text(std::string_view text, bool keep_repeats, Leniency leniency = {}) {
  TextSource s(text, leniency);
  Value v;
  // finish runs only after a value was read; either failure leaves its details in s.error, which
  // is moved out.
  if (!s.read_value(v, keep_repeats) || !s.finish()) return tl::unexpected(std::move(s.error));
  return v;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_text(text, false); }

Result<Value> parse_keeping_repeats(std::string_view text) { return parse_text(text, true); }

Result<Value> parse_keeping_repeats_and_lone_surrogates(std::string_view text) {
  return parse_text(text, true, {.lone_surrogates = true});
}

Result<Value> parse_keeping_repeats_and_huge_numbers(std::string_view text) {
  return parse_text(text, true, {.huge_numbers = true});
}

// Searches depth first in member order: {"a":{"b":1,"b":2},"a":3} yields "b", because the first
// "a" is searched before the second is reached.
std::optional<std::string> repeated_key(const Value& v) {
  if (v.is_array()) {
    for (const auto& item : v.as_array())
      if (auto key = repeated_key(item)) return key;
    return std::nullopt;
  }
  if (!v.is_object()) return std::nullopt;
  const auto& members = v.as_object();
  // The views point into the keys of v, which outlives the set.
  std::unordered_set<std::string_view> seen;
  for (const auto& [key, value] : members) {
    if (!seen.insert(key).second) return key;
    if (auto inner = repeated_key(value)) return inner;
  }
  return std::nullopt;
}

}  // namespace brinvalk::core::json
