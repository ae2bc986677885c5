// setmetatable(t, mt) gives t a stand-in for mt: a table that holds mt's
// metamethods as they are at that call (taken again at every setmetatable
// with mt in the same run, so every table of mt sees the newest) and answers
// getmetatable with mt. The collector reads __gc and __mode from a table's
// metatable at every cycle, with the hooks off: a finalizer could loop for
// good, and weak keys make its marking quadratic (a chain of 240,000
// weak-keyed entries over four tables took 187 s, with no hook able to end
// it). A stand-in never has a __gc or weak keys, whatever the script later
// writes into mt: both are refused here.
#include <cstring>

#include "lua/engine.hpp"
#include "lua/library.hpp"

namespace brinvalk::plugins::lua {
namespace {

constexpr const char* kStandIns = "brinvalk.standins";  // mt -> stand-in, for one run
// Keys of a stand-in that scripts cannot write: light userdata.
char kOriginal = 'o';   // the script's metatable
char kProtected = 'p';  // true when the script's metatable has __metatable

// Every field that Lua and its libraries read from a metatable, but for
// __gc, __mode and __metatable, which are handled apart.
constexpr const char* kCopied[] = {"__index", "__newindex", "__len",  "__eq",     "__add",  "__sub",    "__mul",
                                   "__mod",   "__pow",      "__div",  "__idiv",   "__band", "__bor",    "__bxor",
                                   "__shl",   "__shr",      "__unm",  "__bnot",   "__lt",   "__le",     "__concat",
                                   "__call",  "__close",    "__name", "__tostring", "__pairs"};

// The stand-in of the table at index mt, made or brought up to date; raises
// for a __gc or weak keys.
void push_stand_in(lua_State* L, int mt) {
  lua_pushliteral(L, "__gc");
  if (lua_rawget(L, mt) != LUA_TNIL) luaL_error(L, "'__gc' metamethods are not available to plugin scripts");
  lua_pop(L, 1);
  lua_pushliteral(L, "__mode");
  if (lua_rawget(L, mt) == LUA_TSTRING) {
    const char* mode = lua_tostring(L, -1);
    if (std::strchr(mode, 'k') && !std::strchr(mode, 'v'))
      luaL_error(L, "weak keys (__mode 'k') are not available to plugin scripts; 'kv' and 'v' are");
  }
  const int mode_at = lua_gettop(L);

  if (lua_getfield(L, LUA_REGISTRYINDEX, kStandIns) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStandIns);
  }
  const int cache = lua_gettop(L);
  lua_pushvalue(L, mt);
  if (lua_rawget(L, cache) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, mt);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_pushvalue(L, mt);
    lua_rawsetp(L, -2, &kOriginal);
  }
  const int stand_in = lua_gettop(L);
  for (const char* name : kCopied) {
    lua_pushstring(L, name);
    lua_pushvalue(L, -1);
    lua_rawget(L, mt);
    lua_rawset(L, stand_in);
  }
  lua_pushliteral(L, "__mode");
  lua_pushvalue(L, mode_at);
  lua_rawset(L, stand_in);
  // getmetatable answers the script's own __metatable, or its metatable.
  lua_pushliteral(L, "__metatable");
  lua_pushliteral(L, "__metatable");
  const bool is_protected = lua_rawget(L, mt) != LUA_TNIL;
  if (!is_protected) {
    lua_pop(L, 1);
    lua_pushvalue(L, mt);
  }
  lua_rawset(L, stand_in);
  lua_pushboolean(L, is_protected);
  lua_rawsetp(L, stand_in, &kProtected);
  lua_replace(L, mode_at);
  lua_settop(L, mode_at);
}

// Whether the metatable of the table at index 1 may be changed.
bool changeable(lua_State* L) {
  if (!lua_getmetatable(L, 1)) return true;
  bool out;
  if (lua_rawgetp(L, -1, &kOriginal) != LUA_TNIL) {
    lua_pop(L, 1);
    lua_rawgetp(L, -1, &kProtected);
    out = !lua_toboolean(L, -1);
  } else {
    lua_pop(L, 1);
    lua_pushliteral(L, "__metatable");
    out = lua_rawget(L, -2) == LUA_TNIL;
  }
  lua_pop(L, 2);
  return out;
}

int set_metatable(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const int t = lua_type(L, 2);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  if (!changeable(L)) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  if (t == LUA_TTABLE) push_stand_in(L, 2);
  else lua_pushnil(L);
  lua_setmetatable(L, 1);
  lua_settop(L, 1);
  return 1;
}

}  // namespace

void open_bounded_metatables(lua_State* L) {
  lua_pushcfunction(L, set_metatable);
  lua_setglobal(L, "setmetatable");
}

void begin_metatables_run(lua_State* L) {
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kStandIns);
}

}  // namespace brinvalk::plugins::lua
