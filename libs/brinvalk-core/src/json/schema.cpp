/*
 * Builds JSON Schema documents from record descriptors. A root schema is made by walking the
 * fields, while named types met on the way are collected once in the generator and referred to by
 * $ref. The result is then put into a fixed keyword order. Definitions are complete only after the
 * walk, so they are taken from the generator last.
 */
#include "brinvalk/core/json/schema.hpp"

#include <algorithm>
#include <array>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::core::json {

Value SchemaGen::ref(std::string_view name, Build build) {
  Value r = Value::Object{{"$ref", "#/$defs/" + std::string(name)}};
  for (const auto& [k, v] : defs_)
    if (k == name) return r;
  // The placeholder keeps the name's place before the names its schema reaches.
  std::size_t at = defs_.size();
  // Registering the name before building also ends recursion: a type that refers to itself finds
  // the entry and gets the reference back.
  defs_.emplace_back(std::string(name), Value(false));
  Value built = build(*this);
  // Goes through the index because nested calls may have grown defs_ and moved its entries.
  defs_[at].second = std::move(built);
  return r;
}

// Widens a schema to accept null as well: {"type":"string"} becomes {"type":["string","null"]}. A
// schema that is not an object, such as true, is returned unchanged.
Value nullable_schema(Value s) {
  if (!s.is_object()) return s;
  // With these keywords, adding null to type would not be enough, as the other rules would still
  // reject it; the whole schema becomes one branch of an anyOf.
  for (std::string_view k : {"if", "allOf", "anyOf", "oneOf", "$ref"})
    if (s.find(k)) return Value::Object{{"anyOf", Value::Array{std::move(s), Value::Object{{"type", "null"}}}}};
  if (Value* t = s.find("type")) {
    if (t->is_string() && t->as_string() != "null") {
      *t = Value::Array{*t, "null"};
    } else if (t->is_array()) {
      auto& a = t->as_array();
      // Adding null only when absent keeps a repeated call from listing it twice.
      if (std::find(a.begin(), a.end(), Value("null")) == a.end()) a.push_back("null");
    }
  }
  // A const admits one value, so it turns into an enum: const 5 becomes enum [5, null].
  if (Value* c = s.find("const"); c && !c->is_null()) {
    // Copied before the erase below, which invalidates c.
    Value cv = *c;
    auto& o = s.as_object();
    o.erase(std::find_if(o.begin(), o.end(), [](const auto& m) { return m.first == "const"; }));
    s.set("enum", Value::Array{std::move(cv), nullptr});
  } else if (Value* e = s.find("enum"); e && e->is_array()) {
    auto& a = e->as_array();
    if (std::find(a.begin(), a.end(), Value(nullptr)) == a.end()) a.push_back(nullptr);
  }
  return s;
}

Value words_schema(std::span<const std::string_view> words) {
  Value::Array list;
  list.reserve(words.size());
  for (auto w : words) list.emplace_back(w);
  return Value::Object{{"type", "string"}, {"enum", std::move(list)}};
}

namespace {

// Looks at every depth, so a reference inside array items or an anyOf branch counts too.
bool holds_ref(const Value& v) {
  if (v.is_object()) {
    for (const auto& [k, m] : v.as_object())
      if (k == "$ref" || holds_ref(m)) return true;
  } else if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (holds_ref(e)) return true;
  }
  return false;
}

// The keys here are names chosen by the described types, not keywords, so their order stays and
// only the schemas under them are sorted.
Value ordered_map_of_schemas(const Value& v) {
  if (!v.is_object()) return v;
  Value::Object out;
  for (const auto& [k, m] : v.as_object()) out.emplace_back(k, ordered_schema(m));
  return out;
}

}  // namespace

// Puts the keywords in first at the front, those in last at the end, and leaves the others between
// them in their present order. Array elements are ordered one by one without moving.
Value ordered_schema(Value s) {
  if (s.is_array()) {
    for (auto& e : s.as_array()) e = ordered_schema(std::move(e));
    return s;
  }
  if (!s.is_object()) return s;
  static constexpr std::array<std::string_view, 7> first = {"$id", "$schema", "title", "description",
                                                            "type", "format", "properties"};
  static constexpr std::array<std::string_view, 2> last = {"$defs", "definitions"};
  static constexpr std::array<std::string_view, 5> maps = {"$defs", "properties", "definitions", "dependentSchemas",
                                                           "patternProperties"};
  auto child = [](const std::string& k, const Value& v) -> Value {
    if (std::find(maps.begin(), maps.end(), k) != maps.end()) return ordered_map_of_schemas(v);
    // These hold plain data rather than schemas; sorting inside them would rearrange a value that
    // merely has a key such as "type".
    if (k == "default" || k == "examples" || k.starts_with("x-")) return v;
    if (k == "enum" || k == "required" || k == "const") return v;
    return ordered_schema(v);
  };
  const auto& o = s.as_object();
  Value::Object out;
  out.reserve(o.size());
  auto is_in = [](const auto& list, const std::string& k) { return std::find(list.begin(), list.end(), k) != list.end(); };
  for (auto k : first)
    if (const Value* v = s.find(k)) out.emplace_back(std::string(k), child(std::string(k), *v));
  for (const auto& [k, v] : o)
    if (!is_in(first, k) && !is_in(last, k)) out.emplace_back(k, child(k, v));
  for (auto k : last)
    if (const Value* v = s.find(k)) out.emplace_back(std::string(k), child(std::string(k), *v));
  return out;
}

// Makes the object schema for one record in field order and registers the named types it meets
// with gen.
Value record_schema(SchemaGen& gen, const RecordDesc& d) {
  Value starting;  // parsed on the first field that publishes a default
  Value::Object properties;
  Value::Array required;
  for (const auto& f : d.fields) {
    Value form = f.schema ? f.schema(gen, f) : Value::object();
    if (!f.description.empty()) form.set("description", std::string(f.description));
    // Fields that reach a named type publish no default.
    if (f.presence != Presence::Required && !holds_ref(form)) {
      // An optional field publishes null; a defaulted one publishes its value from the record's
      // starting text.
      if (f.presence == Presence::Optional) {
        form.set("default", nullptr);
      } else {
        if (starting.is_null() && d.starting_text) {
          auto parsed = parse(d.starting_text(d));
          if (parsed) starting = std::move(*parsed);
        }
        const Value* v = starting.find(f.key);
        // A key not found in the starting text, or a text that did not parse, publishes null.
        form.set("default", v ? *v : Value());
      }
    }
    properties.emplace_back(std::string(f.key), std::move(form));
    // With a record default, the reader accepts absence even of a Required field, so the schema
    // must not demand it.
    if (f.presence == Presence::Required && !d.record_default) required.emplace_back(f.key);
  }
  Value r = Value::Object{{"type", "object"}};
  if (!properties.empty()) r.set("properties", std::move(properties));
  if (!required.empty()) r.set("required", std::move(required));
  return r;
}

// Produces the standalone document for one record, with the dialect first and the definitions
// included.
Value root_schema(const RecordDesc& d) {
  SchemaGen gen;
  Value rec = ordered_schema(record_schema(gen, d));
  // Must follow record_schema, which fills the generator.
  Value::Object defs = gen.take_defs();
  for (auto& [k, v] : defs) v = ordered_schema(std::move(v));
  const Value* properties = rec.find("properties");
  const Value* required = rec.find("required");
  // record_schema leaves out an empty properties map; the root always shows one.
  Value props = properties ? *properties : Value::object();
  Value::Object out;
  out.emplace_back("$schema", std::string(kSchemaDialect));
  // The three branches carry the same kinds of content and differ only in key order, which depends
  // on whether there are definitions or required fields.
  if (!defs.empty()) {
    out.emplace_back("$defs", std::move(defs));
    out.emplace_back("type", "object");
    out.emplace_back("properties", std::move(props));
    if (required) out.emplace_back("required", *required);
  } else if (required) {
    out.emplace_back("required", *required);
    out.emplace_back("type", "object");
    out.emplace_back("properties", std::move(props));
  } else {
    out.emplace_back("properties", std::move(props));
    out.emplace_back("type", "object");
  }
  return out;
}

}  // namespace brinvalk::core::json
