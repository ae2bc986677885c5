/*
 * Gathers schema types from microdata, RDFa and JSON-LD into one duplicate-free list of short
 * names. Microdata and RDFa also keep their tokens as written in lists of their own, and JSON-LD
 * blocks keep their text and any parse errors.
 */
#include "brinvalk/parse/structured.hpp"

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "extract/walk.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using core::json::Value;

tl::expected<Value, std::string> check_json_ld_block(std::string_view text) {
  if (core::trim_unicode_ws(text).empty()) return tl::unexpected(std::string(core::json::kEmptyJsonLdBlock));
  auto v = core::json::parse(core::json::json_ld_text(text));
  if (!v) return tl::unexpected(v.error().display());
  return std::move(*v);
}

// The result is a view into type and lives no longer than it. Trailing slashes go first, or the
// cut after the last slash would leave nothing: "things/Product/" and "schema:Product" both give
// "Product".
std::string_view schema_type_name(std::string_view type) {
  auto t = core::trim_unicode_ws(type);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (auto cut = t.find_last_of("/#"); cut != std::string_view::npos) t = t.substr(cut + 1);
  if (auto colon = t.rfind(':'); colon != std::string_view::npos) t = t.substr(colon + 1);
  return t;
}

void push_unique(std::vector<std::string>& list, std::string_view text) {
  for (const auto& x : list)
    if (x == text) return;
  list.emplace_back(text);
}

void collect_json_ld_types(const Value& value, std::vector<std::string>& out) {
  // An explicit stack keeps deep nesting off the call stack. The last element pushed is visited
  // first, so an array of A and B yields B's types before A's.
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const auto& e : v->as_array()) stack.push_back(&e);
      continue;
    }
    if (!v->is_object()) continue;
    if (const Value* type = v->find("@type")) {
      if (type->is_string()) {
        out.emplace_back(schema_type_name(type->as_string()));
      } else if (type->is_array()) {
        for (const auto& e : type->as_array())
          if (e.is_string()) out.emplace_back(schema_type_name(e.as_string()));
      }
    }
    // In JSON-LD a context may use "@type" to define how terms are read, which is not a type of
    // the data.
    for (const auto& [name, member] : v->as_object())
      if (name != "@context") stack.push_back(&member);
  }
}

StructuredCollector::StructuredCollector(core::StructuredData& data)
    : sd_(data), microdata_{data.microdata_types, {}}, rdfa_{data.rdfa_types, {}}, types_{data.types, {}} {
  // Entries already in the lists count as seen, so they are not added again.
  for (auto* u : {&microdata_, &rdfa_, &types_}) u->seen.insert(u->list.begin(), u->list.end());
}

void StructuredCollector::UniqueList::push(std::string_view text) {
  if (seen.emplace(text).second) list.emplace_back(text);
}

void StructuredCollector::add_type_attribute(std::string_view value, bool rdfa) {
  auto& list = rdfa ? rdfa_ : microdata_;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_ascii_ws(value[i])) ++i;
    std::size_t j = i;
    while (j < value.size() && !is_ascii_ws(value[j])) ++j;
    if (j > i) {
      auto token = value.substr(i, j - i);
      list.push(token);
      // Different tokens can share a short name: "a/Book b/Book" adds two tokens but one type.
      types_.push(schema_type_name(token));
    }
    i = j;
  }
}

void StructuredCollector::add_json_ld_block(std::string_view text, int number) {
  auto parsed = check_json_ld_block(text);
  if (!parsed) {
    sd_.parse_errors.push_back("JSON-LD block " + std::to_string(number) + ": " + parsed.error());
  } else {
    std::vector<std::string> names;
    collect_json_ld_types(*parsed, names);
    for (const auto& n : names) types_.push(n);
  }
  // Runs for failed and blank blocks too, so every call adds one entry.
  sd_.json_ld.emplace_back(core::trim_unicode_ws(text));
}

}  // namespace brinvalk::parse
