#pragma once
// Reading helpers for the record tests: "ok" or the error text.
#include <string>
#include <string_view>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::core::checks {

// The message alone (positions are the JSON reader's own tests).
template <class T>
std::string text_error(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "ok" : r.error().message;
}

// Read from an already parsed value, as export requests are.
template <class T>
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().display();
  auto r = json::from_value<T>(*v);
  return r ? "ok" : r.error().message;
}

struct ErrorCase {
  const char* text;
  const char* want;
};

}  // namespace brinvalk::core::checks
