// The Site object's methods: they read the crawl of the current thread's
// on_crawl_complete or on_tab_activate call.
#include <lua.hpp>

#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"

namespace brinvalk::plugins::api {
namespace {

constexpr const char* kSiteMeta = "brinvalk.site";

// The site, or an error text pushed (the caller returns -1).
SiteSource* need_site(lua_State* L) {
  luaL_checkudata(L, 1, kSiteMeta);
  auto* site = current_site();
  if (!site) lua_pushliteral(L, "site data is only available in on_crawl_complete and on_tab_activate");
  return site;
}

int site_count(lua_State* L) {
  auto* site = need_site(L);
  if (!site) return -1;
  auto n = site->flush_and_count();
  if (!n) {
    lua_pushstring(L, ("data source: " + n.error().display()).c_str());
    return -1;
  }
  lua_pushinteger(L, static_cast<lua_Integer>(*n));
  return 1;
}

}  // namespace

void register_site_methods(lua_State* L) {
  luaL_getmetatable(L, kSiteMeta);
  lua_getfield(L, -1, "__index");
  const luaL_Reg methods[] = {
      {"count", lua::guarded<site_count>},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, methods, 0);
  lua_pop(L, 2);
}

}  // namespace brinvalk::plugins::api
