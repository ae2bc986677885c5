#pragma once
// An in-memory JSON tree. Objects keep their members in order; the reader
// merges a repeated key into the place of its first occurrence (last value
// wins), except when it buffers content for tagged records.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brinvalk::core::json {

class Value {
 public:
  enum class Type : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) { set_int(i); }
  Value(long i) { set_int(i); }
  Value(long long i) { set_int(i); }
  Value(unsigned u) : v_(std::uint64_t(u)) {}
  Value(unsigned long u) : v_(std::uint64_t(u)) {}
  Value(unsigned long long u) : v_(std::uint64_t(u)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { auto t = type(); return t == Type::UInt || t == Type::Int || t == Type::Float; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object member lookup (first match); nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member: replaces the value at the first matching key, else appends.
  void set(std::string key, Value v);
  // Appends to an array.
  void push_back(Value v) { as_array().push_back(std::move(v)); }

  bool operator==(const Value& o) const = default;

 private:
  template <class I>
  void set_int(I i) {
    if (i >= 0) v_ = std::uint64_t(i);
    else v_ = std::int64_t(i);
  }
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

}  // namespace brinvalk::core::json
