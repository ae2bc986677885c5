#pragma once
// The protocol's JSON as the renderer reads and writes it: command
// parameters, texts that may be missing, a URL's origin and document.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::render::cdp {

inline core::json::Value object(std::initializer_list<std::pair<const char*, core::json::Value>> members) {
  core::json::Value v = core::json::Value::object();
  for (const auto& [k, val] : members) v.set(k, val);
  return v;
}

// The text, or nullptr when the value is missing or no text.
inline const std::string* str(const core::json::Value* v) { return v && v->is_string() ? &v->as_string() : nullptr; }

// "scheme://host[:port]", or empty for a URL that does not parse.
inline std::string origin_of(std::string_view url) {
  auto u = core::Url::parse(url);
  return u ? u->origin() : std::string();
}

// Both URLs name one document: equal once parsed, fragments aside.
inline bool same_document(std::string_view a, std::string_view b) {
  auto ua = core::Url::parse(a), ub = core::Url::parse(b);
  if (!ua || !ub) return a == b;
  ua->set_fragment(std::nullopt);
  ub->set_fragment(std::nullopt);
  return ua->href() == ub->href();
}

}  // namespace brinvalk::render::cdp
