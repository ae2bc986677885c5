#pragma once
// JSON Schema (draft 2020-12) of records, from the same descriptors that read
// and write them. Named types (records and word enumerations) stand once under
// "$defs" and are referenced; everything else is written in place.
//   auto schema = json::root_schema(json::Codec<StartCrawlParams>::desc());
// A record publishes a schema when its fields carry a schema function:
//   json::field<&P::limit>("limit").describe("…").schema_with(json::schema_of_member<&P::limit>)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "brinvalk/core/json/codec.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/json/record.hpp"
#include "brinvalk/core/json/value.hpp"

namespace brinvalk::core::json {

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// The state of one root schema's generation: the named schemas met so far.
class SchemaGen {
 public:
  using Build = Value (*)(SchemaGen&);
  // {"$ref": "#/$defs/<name>"}; the named schema is built (and entered, before
  // the names its own schema reaches) the first time the name is met.
  Value ref(std::string_view name, Build build);
  bool has_defs() const { return !defs_.empty(); }
  Value::Object take_defs() { return std::move(defs_); }

 private:
  Value::Object defs_;
};

// The schema that also admits null: a "type" word becomes [word, "null"];
// a schema with "$ref" (or a combinator) is wrapped in "anyOf" with {"type": "null"}.
Value nullable_schema(Value s);
// {"type": "string", "enum": [words]}.
Value words_schema(std::span<const std::string_view> words);
// The record's object schema: "type", "properties" and "required".
Value record_schema(SchemaGen& gen, const RecordDesc& d);
// The published root: "$schema", "$defs" when any, and the record schema, with
// the top-level key order that depends on which of "required" and "$defs" exist.
Value root_schema(const RecordDesc& d);
// Puts "$id", "$schema", "title", "description", "type", "format",
// "properties" first, "$defs" last, at every level of a schema.
Value ordered_schema(Value s);

template <class T, class = void>
struct SchemaForm;  // static Value make(SchemaGen&)

template <>
struct SchemaForm<bool> {
  static Value make(SchemaGen&) { return Value::Object{{"type", "boolean"}}; }
};
template <>
struct SchemaForm<std::string> {
  static Value make(SchemaGen&) { return Value::Object{{"type", "string"}}; }
};
template <>
struct SchemaForm<double> {
  static Value make(SchemaGen&) { return Value::Object{{"type", "number"}, {"format", "double"}}; }
};

inline Value uint_schema(std::string_view format) {
  return Value::Object{{"type", "integer"}, {"format", format}, {"minimum", 0}};
}

template <class T>
struct SchemaForm<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static Value make(SchemaGen&) {
    if constexpr (sizeof(T) == 8) return uint_schema("uint64");
    else if constexpr (sizeof(T) == 4) return uint_schema("uint32");
    else if constexpr (sizeof(T) == 2) return uint_schema("uint16");
    else return uint_schema("uint8");
  }
};

template <class T>
struct SchemaForm<std::optional<T>> {
  static Value make(SchemaGen& g) { return nullable_schema(SchemaForm<T>::make(g)); }
};

template <class T>
struct SchemaForm<std::vector<T>> {
  static Value make(SchemaGen& g) { return Value::Object{{"type", "array"}, {"items", SchemaForm<T>::make(g)}}; }
};

template <>
struct SchemaForm<StartUrls> {
  static Value make(SchemaGen& g) { return SchemaForm<std::vector<std::string>>::make(g); }
};

// A free-form object.
template <>
struct SchemaForm<OrderedMap<Value>> {
  static Value make(SchemaGen&) { return Value::Object{{"type", "object"}, {"additionalProperties", true}}; }
};

template <class T>
struct SchemaForm<T, std::enable_if_t<std::is_base_of_v<RecordCodec<T>, Codec<T>>>> {
  static Value make(SchemaGen& g) {
    return g.ref(Codec<T>::desc().name, [](SchemaGen& inner) { return record_schema(inner, Codec<T>::desc()); });
  }
};

template <class T>
struct SchemaForm<T, std::enable_if_t<std::is_base_of_v<EnumCodec<T>, Codec<T>>>> {
  static Value make(SchemaGen& g) {
    return g.ref(EnumInfo<T>::name, [](SchemaGen&) { return words_schema(EnumInfo<T>::words); });
  }
};

// The field's schema from its member type; a usize field is "uint".
template <auto M>
Value schema_of_member(SchemaGen& g, const FieldDesc& f) {
  using F = typename member_traits<decltype(M)>::type;
  if constexpr (std::is_same_v<F, std::uint64_t>) {
    if (f.usize) return uint_schema("uint");
  } else if constexpr (std::is_same_v<F, std::optional<std::uint64_t>>) {
    if (f.usize) return nullable_schema(uint_schema("uint"));
  }
  return SchemaForm<F>::make(g);
}

}  // namespace brinvalk::core::json
