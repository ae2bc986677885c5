#pragma once
// Reading MCP tool answers in tests: a member or null, any value as text,
// and the text of an {error: …} answer.
#include <string>
#include <string_view>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::cli::test {

inline const core::json::Value& at(const core::json::Value& v, std::string_view key) {
  static const core::json::Value none;
  const core::json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : none;
}
inline std::string text(const core::json::Value& v) {
  return v.is_string() ? v.as_string() : core::json::to_compact_text(v);
}
inline std::string error_of(const core::json::Value& v) { return text(at(v, "error")); }

}  // namespace brinvalk::cli::test
