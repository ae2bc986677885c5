/*
 * Converts a JSON value's numbers to double and finds or sets object members by linear search, so
 * the first of several equal keys counts.
 */
#include "brinvalk/core/json/value.hpp"

namespace brinvalk::core::json {

double Value::as_double() const {
  switch (type()) {
    case Type::UInt: return static_cast<double>(as_uint());
    case Type::Int: return static_cast<double>(as_int());
    case Type::Float: return as_float();
    default: return 0.0;
  }
}

// Null means no such member or no object. The pointer refers into the member list, so adding
// members can invalidate it.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& m : as_object())
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

void Value::set(std::string key, Value v) {
  // Any other content is dropped and replaced by an empty object.
  if (!is_object()) v_ = Object{};
  for (auto& m : as_object())
    if (m.first == key) {
      m.second = std::move(v);
      return;
    }
  as_object().emplace_back(std::move(key), std::move(v));
}

}  // namespace brinvalk::core::json
