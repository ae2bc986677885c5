#include "api/register.hpp"

#include <chrono>
#include <ctime>

#include "api/records.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/context.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"
#include "lua/values.hpp"
#include "runtime/message_text.hpp"

namespace brinvalk::plugins::api {
namespace {

constexpr const char* kSiteMeta = "brinvalk.site";

PluginContext* context_of(lua_State* L) { return static_cast<PluginContext*>(lua::data(L).api); }

// The context, or an error value pushed (the caller returns -1).
PluginContext* need_context(lua_State* L) {
  auto* c = context_of(L);
  if (!c) lua_pushliteral(L, "the plugin API is not available while the script loads");
  return c;
}

// The context, its state taken up as another program may have saved it
// since, or an error value pushed. The file is looked at by the run's first
// state function, not before every hook call: most calls (every page hook
// of the built-in plugins) never touch the state, and each looked.
PluginContext* need_state(lua_State* L) {
  auto* c = need_context(L);
  auto& d = lua::data(L);
  if (c && !d.state_taken_up) {
    d.state_taken_up = true;
    OutsideBudget reading;  // as before a call: not the script's time
    c->refresh_state();
  }
  return c;
}

template <std::uint8_t Level>
int log_at(lua_State* L) {
  luaL_checkany(L, 1);
  auto* c = need_context(L);
  if (!c) return -1;
  auto text = display_text(L, 1);
  if (!text) return -1;
  c->log(Level, *text);
  return 0;
}

// print at info, debug at debug level: the values' texts, tab-separated.
// The line is kept only as far as the log keeps it: print(table.unpack(t))
// over a thousand references to one long string built a gigabyte here,
// outside the script's memory caps.
template <std::uint8_t Level>
int print_at(lua_State* L) {
  auto* c = need_context(L);
  if (!c) return -1;
  constexpr std::size_t kKept = 4 * runtime::kMessageChars + 1;
  std::string line;
  std::size_t whole = 0;
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
    if (i > 1) {
      ++whole;
      if (line.size() < kKept) line += '\t';
    }
    if ((i & 255) == 0 && lua::out_of_time(L, "print")) return lua::push_pending_stop(L), -1;
    if (line.size() >= kKept && lua_type(L, i) == LUA_TSTRING) {
      whole += lua_rawlen(L, i);  // past what is kept: counted, not copied
      continue;
    }
    auto text = display_text(L, i);
    if (!text) return -1;
    whole += text->size();
    if (line.size() < kKept) line.append(*text, 0, kKept - line.size());
  }
  c->log(Level, line, whole);
  return 0;
}

// The value as a script value, made in a protected call (engine.hpp): the
// value held here is freed however the making ends. The result count.
int push_json(lua_State* L, const core::json::Value& v) {
  return protected_push(L, [&](lua_State* S) { lua::json_to_script(S, v); }) ? 1 : -1;
}

// The key at 1, once checked to be a string: whole (a NUL cut it short, and
// two keys became one) and made UTF-8 as the values are (a key of other
// bytes made the state file unreadable, and the plugin's whole state was
// dropped at the next start).
std::string state_key(lua_State* L) {
  std::size_t n;
  const char* s = lua_tolstring(L, 1, &n);
  return core::lossy_utf8(std::string_view(s, n));
}

int state_get(lua_State* L) {
  luaL_checkstring(L, 1);
  const auto key = state_key(L);
  auto* c = need_state(L);
  if (!c) return -1;
  auto v = c->state_get(key);
  if (!v) return lua_pushnil(L), 1;
  return push_json(L, *v);
}

int state_has(lua_State* L) {
  luaL_checkstring(L, 1);
  const auto key = state_key(L);
  auto* c = need_state(L);
  if (!c) return -1;
  lua_pushboolean(L, c->state_has(key));
  return 1;
}

int state_set(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkany(L, 2);
  const auto key = state_key(L);
  auto* c = need_state(L);
  if (!c) return -1;
  auto v = lua::script_to_json(L, 2);
  if (!v) {
    if (lua::data(L).stopped) return lua::push_pending_stop(L), -1;
    lua::push_string_protected(L, "value cannot be stored as JSON: " + v.error());
    return -1;
  }
  if (auto ok = c->state_set(key, std::move(*v), c->limits().state_size); !ok) {
    lua::push_string_protected(L, ok.error());
    return -1;
  }
  return 0;
}

int state_remove(lua_State* L) {
  luaL_checkstring(L, 1);
  const auto key = state_key(L);
  auto* c = need_state(L);
  if (!c) return -1;
  auto v = c->state_remove(key);
  if (!v) return lua_pushnil(L), 1;
  return push_json(L, *v);
}

int state_keys(lua_State* L) {
  auto* c = need_state(L);
  if (!c) return -1;
  auto keys = c->state_keys();
  lua::new_array(L, static_cast<int>(keys.size()));
  lua_Integer i = 0;
  for (const auto& k : keys) {
    lua_pushlstring(L, k.data(), k.size());
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int state_clear(lua_State* L) {
  auto* c = need_state(L);
  if (!c) return -1;
  c->state_clear();
  return 0;
}

int setting_fn(lua_State* L) {
  std::size_t n;
  const char* id = luaL_checklstring(L, 1, &n);  // whole: a NUL does not end it
  auto* c = need_context(L);
  if (!c) return -1;
  auto v = c->setting(std::string_view(id, n));
  if (!v) return lua_pushnil(L), 1;
  return push_json(L, *v);
}

int settings_fn(lua_State* L) {
  auto* c = need_context(L);
  if (!c) return -1;
  return push_json(L, core::json::Value(c->settings_values()));
}

int current_year(lua_State* L) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  lua_pushinteger(L, tm.tm_year + 1900);
  return 1;
}

int tostring_body(lua_State* L) {
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

int site_tostring(lua_State* L) {
  lua_pushliteral(L, "Site");
  return 1;
}

// "Pages of " .. site: a Site joins text as its display text, as it prints.
int site_concat(lua_State* L) {
  for (int i = 1; i <= 2; ++i) {
    const int t = lua_type(L, i);
    if (is_site(L, i)) {
      lua_pushliteral(L, "Site");
    } else if (t == LUA_TSTRING || t == LUA_TNUMBER || luaL_getmetafield(L, i, "__concat") != LUA_TNIL) {
      if (t != LUA_TSTRING && t != LUA_TNUMBER) lua_pop(L, 1);
      lua_pushvalue(L, i);
    } else {
      // Raised here, where the script's line is known.
      return luaL_error(L, "attempt to concatenate a %s value", luaL_typename(L, i));
    }
  }
  lua_concat(L, 2);
  return 1;
}

}  // namespace

std::optional<std::string> display_text(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  std::size_t n;
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      const char* s = lua_tolstring(L, idx, &n);
      return std::string(s, n);
    }
    case LUA_TNIL: return "()";
    default: break;
  }
  // Lua's to-string, and with it the script's __tostring, in a protected
  // call: making the text may fail for want of memory (engine.hpp), and
  // __tostring may fail or run out of time where no Lua frame would catch it.
  lua_pushcfunction(L, tostring_body);
  lua_pushvalue(L, idx);
  int status;
  {
    lua::Capped script_code(L);
    status = lua_pcall(L, 1, 1, 0);
  }
  if (status != LUA_OK) return lua::pass_through_raise(L), std::nullopt;
  const char* s = lua_tolstring(L, -1, &n);
  std::string out(s, n);
  lua_pop(L, 1);
  return out;
}

bool is_site(lua_State* L, int idx) { return luaL_testudata(L, idx, kSiteMeta) != nullptr; }

void push_site(lua_State* L) {
  lua_newuserdatauv(L, 1, 0);
  luaL_setmetatable(L, kSiteMeta);
}

void push_hook_context(lua_State* L, const LoadedPlugin& plugin, bool with_site) {
  lua_createtable(L, 0, 5);
  const auto& m = plugin.manifest();
  lua_pushlstring(L, m.id.data(), m.id.size());
  lua_setfield(L, -2, "plugin_id");
  lua_pushlstring(L, m.name.data(), m.name.size());  // a name may hold a NUL ("\u0000")
  lua_setfield(L, -2, "plugin_name");
  lua_pushinteger(L, 1);
  lua_setfield(L, -2, "api_version");
  lua::json_to_script(L, core::json::Value(plugin.context()->settings_values()));
  lua_setfield(L, -2, "settings");
  if (with_site) {
    push_site(L);
    lua_setfield(L, -2, "site");
  }
}

void register_site_methods(lua_State* L);  // site.cpp
void register_text_helpers(lua_State* L);  // text_helpers.cpp

void register_api(lua_State* L, PluginContext* context) {
  lua::data(L).api = context;
  lua_getfield(L, LUA_REGISTRYINDEX, "brinvalk.globals");
  const luaL_Reg fns[] = {
      {"log", lua::guarded<log_at<1>>},
      {"info", lua::guarded<log_at<1>>},
      {"warn", lua::guarded<log_at<2>>},
      {"log_error", lua::guarded<log_at<3>>},
      {"print", lua::guarded<print_at<1>>},
      {"debug", lua::guarded<print_at<0>>},
      {"state_get", lua::guarded<state_get>},
      {"state_has", lua::guarded<state_has>},
      {"state_set", lua::guarded<state_set>},
      {"state_remove", lua::guarded<state_remove>},
      {"state_keys", lua::guarded<state_keys>},
      {"state_clear", lua::guarded<state_clear>},
      {"setting", lua::guarded<setting_fn>},
      {"settings", lua::guarded<settings_fn>},
      {"current_year", lua::guarded<current_year>},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, fns, 0);
  lua_pop(L, 1);
  register_text_helpers(L);

  luaL_newmetatable(L, kSiteMeta);
  lua_pushliteral(L, "Site");
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, site_tostring);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, site_concat);
  lua_setfield(L, -2, "__concat");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_newtable(L);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  register_site_methods(L);
}

}  // namespace brinvalk::plugins::api
