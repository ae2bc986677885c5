// The manifest read from a JSON value (the function form).
#include "brinvalk/core/json/source.hpp"
#include "brinvalk/core/text.hpp"
#include "manifest/record_reader.hpp"

namespace brinvalk::plugins::manifest {
namespace reader {

// Read by code point: the C1 controls (U+0080 to U+009F) are control
// characters too, and one of them (U+009B) starts a terminal command.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = core::utf8_next(s, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out + "\"";
}

namespace {

using core::json::Value;

class JsonNode {
 public:
  // The JSON comes from a script table, and an empty table is how a script
  // writes an empty list.
  static constexpr bool kEmptyMapIsList = true;
  explicit JsonNode(const Value* v) : v_(v) {}
  Kind kind() const {
    switch (v_->type()) {
      case Value::Type::Null: return Kind::Null;
      case Value::Type::Bool: return Kind::Bool;
      case Value::Type::UInt:
      case Value::Type::Int: return Kind::Integer;
      case Value::Type::Float: return Kind::Float;
      case Value::Type::String: return Kind::String;
      case Value::Type::Array: return Kind::Array;
      case Value::Type::Object: return Kind::Object;
    }
    return Kind::Other;
  }
  std::string describe() const {
    switch (v_->type()) {
      case Value::Type::Null: return "null";
      case Value::Type::Bool: return fmt::format("boolean `{}`", v_->as_bool());
      case Value::Type::UInt: return fmt::format("integer `{}`", v_->as_uint());
      case Value::Type::Int: return fmt::format("integer `{}`", v_->as_int());
      case Value::Type::Float: return core::json::describe_float(v_->as_float());
      case Value::Type::String: return "string " + quoted(v_->as_string());
      case Value::Type::Array: return "sequence";
      case Value::Type::Object: return "map";
    }
    return "value";
  }
  const std::string& str() const { return v_->as_string(); }
  double number() const { return v_->as_double(); }
  std::size_t size() const { return v_->as_array().size(); }
  JsonNode at(std::size_t i) const { return JsonNode(&v_->as_array()[i]); }
  std::vector<std::pair<std::string, JsonNode>> members() const {
    std::vector<std::pair<std::string, JsonNode>> out;
    for (const auto& [k, v] : v_->as_object()) out.emplace_back(k, JsonNode(&v));
    return out;
  }
  Expected<Value> to_json() const { return *v_; }
  std::string fail(std::string text) const { return text; }

 private:
  const Value* v_;
};

}  // namespace
}  // namespace reader

Expected<Manifest> from_json(const core::json::Value& value) { return reader::read_manifest(reader::JsonNode(&value)); }

}  // namespace brinvalk::plugins::manifest
