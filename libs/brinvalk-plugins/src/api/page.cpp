// The page object of on_page.
#include <lua.hpp>

#include "api/register.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::api {
namespace {

void set_string(lua_State* L, const char* key, std::string_view v) {
  lua_pushlstring(L, v.data(), v.size());
  lua_setfield(L, -2, key);
}

void set_int(lua_State* L, const char* key, std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(INT64_MAX))
    lua_pushinteger(L, static_cast<lua_Integer>(v));
  else
    lua_pushnumber(L, static_cast<double>(v));
  lua_setfield(L, -2, key);
}

void set_bool(lua_State* L, const char* key, bool v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, key);
}

void set_strings(lua_State* L, const char* key, const std::vector<std::string>& v) {
  lua::new_array(L, static_cast<int>(v.size()));
  lua_Integer i = 0;
  for (const auto& s : v) {
    lua_pushlstring(L, s.data(), s.size());
    lua_rawseti(L, -2, ++i);
  }
  lua_setfield(L, -2, key);
}

}  // namespace

void push_page(lua_State* L, const core::PageRecord& page, std::uint64_t text_limit) {
  static const std::vector<std::string> none;
  const auto* d = page.data ? &*page.data : nullptr;
  lua_createtable(L, 0, 16);
  set_string(L, "url", page.url);
  set_int(L, "status", page.fetch.status);
  set_int(L, "depth", page.depth);
  set_bool(L, "is_internal", page.is_internal);
  set_bool(L, "is_html", page.resource_type == core::ResourceType::Html);
  set_bool(L, "indexable", page.indexability == core::Indexability::Indexable);
  set_string(L, "title", d && !d->titles.empty() ? std::string_view(d->titles.front()) : std::string_view());
  set_strings(L, "h1", d ? d->h1 : none);
  set_strings(L, "h2", d ? d->h2 : none);
  set_int(L, "word_count", d ? d->word_count : 0);
  std::string_view text = d ? std::string_view(d->text) : std::string_view();
  if (text.size() > text_limit) text = text.substr(0, text_limit);
  set_string(L, "text", text);
}

}  // namespace brinvalk::plugins::api
