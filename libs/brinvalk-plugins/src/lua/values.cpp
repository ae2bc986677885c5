/*
 * Converts script values to JSON through Reader and JSON to script values through push(). Reader
 * goes from read() to read_table() and on to read_array() or read_plain(), which call read() again
 * for their elements; each value is charged to the JsonRoom before it is built, and the first
 * failure ends the whole conversion. Two metatables in the Lua registry tell apart tables that
 * look alike: one marks host-made arrays, the other the unit that stands for null in a list.
 */
#include "lua/values.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "lua/engine.hpp"

namespace brinvalk::plugins::lua {
namespace {

constexpr const char* kArrayMeta = "brinvalk.array";
constexpr const char* kSiteMeta = "brinvalk.site";
constexpr const char* kUnitMeta = "brinvalk.unitmeta";
constexpr const char* kUnitValue = "brinvalk.unit";

using core::json::Value;

std::string incorrect(std::string_view type) {
  return fmt::format("Output type incorrect: {} (expecting {})", type, "JSON value");
}

struct Reader {
  lua_State* L;
  JsonRoom& room;
  std::vector<const void*> path;

  // Each value and string byte taken from the room; the clock read every
  // MiB or so.
  Expected<void> spend(std::size_t cost) {
    if (cost > room.left) {
      // An emptied room makes later conversions that share it fail as well, since even the
      // smallest value costs 16.
      room.left = 0;
      return tl::unexpected(fmt::format("value cannot be converted to JSON: larger than {} MiB", room.size >> 20));
    }
    room.left -= cost;
    room.since_check += cost;
    if (room.since_check >= (std::size_t{1} << 20)) {
      // Numbers cost 16 each, so a table of them reads the clock once in 65,536 values.
      room.since_check = 0;
      if (out_of_time(L, "a conversion to JSON")) return tl::unexpected(data(L).stop_text);
    }
    return {};
  }

  Expected<Value> read(int idx) {
    idx = lua_absindex(L, idx);
    std::size_t cost = 16;
    if (lua_type(L, idx) == LUA_TSTRING) cost += lua_rawlen(L, idx);
    if (auto ok = spend(cost); !ok) return tl::unexpected(ok.error());
    switch (lua_type(L, idx)) {
      case LUA_TNIL: return Value();
      case LUA_TBOOLEAN: return Value(static_cast<bool>(lua_toboolean(L, idx)));
      case LUA_TNUMBER: {
        if (lua_isinteger(L, idx)) return Value(static_cast<long long>(lua_tointeger(L, idx)));
        double d = lua_tonumber(L, idx);
        return std::isfinite(d) ? Value(d) : Value();
      }
      case LUA_TSTRING: {
        // Script strings are any bytes; stored JSON texts must be UTF-8 to
        // read back.
        std::size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        return Value(core::lossy_utf8(std::string_view(s, n)));
      }
      // Unit is itself a table without keys and would come out as an empty map from read_table().
      case LUA_TTABLE: return is_unit(L, idx) ? Value() : read_table(idx);
      default: return tl::unexpected(incorrect(type_name(L, idx)));
    }
  }

  Expected<Value> read_table(int idx) {
    // The path holds only the tables now being read, so {t, t} is written out twice while a t that
    // holds itself is refused.
    const void* self = lua_topointer(L, idx);
    if (std::find(path.begin(), path.end(), self) != path.end())
      return tl::unexpected(std::string("value cannot be converted to JSON: a table contains itself"));
    if (path.size() >= kMaxDepth)
      return tl::unexpected(fmt::format("value cannot be converted to JSON: nesting deeper than {}", kMaxDepth));
    if (!lua_checkstack(L, 4)) return tl::unexpected(std::string("value cannot be converted to JSON: out of stack"));
    // Comes before the array test and the key walk, which use raw access and would miss fields not
    // built yet.
    if (auto filled = fill_deferred(L, idx); !filled) return tl::unexpected(filled.error());
    path.push_back(self);
    // The mark decides for an empty table: marked, it becomes []; unmarked, read_plain() finds no
    // keys and gives {}.
    auto out = is_marked_array(L, idx) ? read_array(idx, static_cast<lua_Integer>(lua_rawlen(L, idx)))
                                       : read_plain(idx);
    path.pop_back();
    return out;
  }

  Expected<Value> read_array(int idx, lua_Integer n) {
    Value::Array out;
    out.reserve(static_cast<std::size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      auto v = read(-1);
      lua_pop(L, 1);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return Value(std::move(out));
  }

  Expected<Value> read_plain(int idx) {
    // One pass over the keys decides: all strings (a map) or all integers
    // from 1 up (an array, holes as null).
    std::vector<std::string> keys;
    lua_Integer count = 0, max_key = 0;
    bool other = false;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      // lua_next needs the key left in place and unchanged. lua_tolstring would turn a number key
      // into a string, so it is called on string keys only.
      lua_pop(L, 1);
      if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        keys.emplace_back(s, n);
      } else if (lua_isinteger(L, -1) && lua_tointeger(L, -1) >= 1) {
        ++count;
        max_key = std::max(max_key, lua_tointeger(L, -1));
      } else {
        other = true;
      }
    }
    if (other || (count && !keys.empty()))
      return tl::unexpected(incorrect("table with keys that are neither all strings nor all positive integers"));
    if (count) {
      // read_array() reserves max_key places before any hole is paid for, and this bounds them:
      // one key allows up to 18 (2 * 1 + 16), so {[19] = true} is refused.
      if (max_key > 2 * count + 16)
        return tl::unexpected(incorrect("sparse array"));
      return read_array(idx, max_key);
    }
    std::sort(keys.begin(), keys.end());
    Value::Object out;
    out.reserve(keys.size());
    for (auto& k : keys) {
      {
        // A long key is a new string: at the cap its memory error would
        // unwind past this reader (engine.hpp).
        Uncapped pushing(L);
        lua_pushlstring(L, k.data(), k.size());
      }
      // Replaces the key by its value, hence the single pop below. The lookup takes the key's own
      // bytes, as the text from lossy_utf8() might match no key.
      lua_rawget(L, idx);
      auto v = read(-1);
      lua_pop(L, 1);
      if (!v) return v;
      out.emplace_back(core::lossy_utf8(k), std::move(*v));
    }
    return Value(std::move(out));
  }
};

int unit_tostring(lua_State* L) {
  lua_pushliteral(L, "()");
  return 1;
}

// Leaves one value on the stack, which the level above stores and so takes off. A list or map at
// depth 128 comes out empty, without an error.
void push(lua_State* L, const Value& v, int depth) {
  luaL_checkstack(L, 3, "JSON value too deep");
  switch (v.type()) {
    case Value::Type::Null: lua_pushnil(L); break;
    case Value::Type::Bool: lua_pushboolean(L, v.as_bool()); break;
    // Lua integers are signed: 2^63 cast to one would turn negative, so from there up the value
    // becomes a float and may lose low digits.
    case Value::Type::UInt:
      if (v.as_uint() <= static_cast<std::uint64_t>(INT64_MAX))
        lua_pushinteger(L, static_cast<lua_Integer>(v.as_uint()));
      else
        lua_pushnumber(L, static_cast<double>(v.as_uint()));
      break;
    case Value::Type::Int: lua_pushinteger(L, v.as_int()); break;
    case Value::Type::Float: lua_pushnumber(L, v.as_float()); break;
    case Value::Type::String: lua_pushlstring(L, v.as_string().data(), v.as_string().size()); break;
    case Value::Type::Array: {
      const auto& a = v.as_array();
      new_array(L, static_cast<int>(std::min<std::size_t>(a.size(), 1 << 20)));
      lua_Integer i = 0;
      for (const auto& e : a) {
        if (depth >= kMaxDepth) break;
        // A null keeps its place: nil would end the list there (ipairs, #)
        // and drop it whole at the end.
        if (e.is_null()) push_unit(L);
        else push(L, e, depth + 1);
        lua_rawseti(L, -2, ++i);
      }
      break;
    }
    case Value::Type::Object: {
      const auto& o = v.as_object();
      lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(o.size(), 1 << 20)));
      for (const auto& [k, e] : o) {
        if (depth >= kMaxDepth) break;
        lua_pushlstring(L, k.data(), k.size());
        // A null arrives as nil, and storing nil leaves the key out: {"a": null} becomes an empty
        // table.
        push(L, e, depth + 1);
        lua_rawset(L, -3);
      }
      break;
    }
  }
}

}  // namespace

std::string type_name(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TFUNCTION: return "Fn";
    case LUA_TUSERDATA:
      if (luaL_testudata(L, idx, kSiteMeta)) return "brinvalk_plugins::api::Site";
      return "userdata";
    case LUA_TTHREAD: return "thread";
    case LUA_TLIGHTUSERDATA: return "userdata";
    default: return luaL_typename(L, idx);
  }
}

void push_array_marker(lua_State* L) {
  // True only when the name is new in this state; otherwise the existing metatable is pushed. The
  // false in __metatable is what getmetatable shows a script, and it makes setmetatable raise.
  if (luaL_newmetatable(L, kArrayMeta)) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
}

void new_array(lua_State* L, int size_hint) {
  lua_createtable(L, size_hint, 0);
  push_array_marker(L);
  lua_setmetatable(L, -2);
}

// Compares the metatable itself, not the contents. Before the first push_unit() the registry gives
// nil here, which equals no metatable, so the answer is false.
bool is_unit(lua_State* L, int idx) {
  if (!lua_getmetatable(L, idx)) return false;
  luaL_getmetatable(L, kUnitMeta);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

// Builds the table once per state and then pushes that same one, so units compare equal with == in
// a script.
void push_unit(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kUnitValue);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  if (luaL_newmetatable(L, kUnitMeta)) {
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushliteral(L, "()");
    lua_setfield(L, -2, "__name");
    lua_pushcfunction(L, unit_tostring);
    lua_setfield(L, -2, "__tostring");
  }
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kUnitValue);
}

bool is_marked_array(lua_State* L, int idx) {
  if (!lua_getmetatable(L, idx)) return false;
  luaL_getmetatable(L, kArrayMeta);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

Expected<void> fill_deferred(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  if (luaL_getmetafield(L, idx, "__fill") == LUA_TNIL) return {};
  lua_pushvalue(L, idx);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return {};
  // Copied before the pop, after which Lua may free the string.
  std::string message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot read the table";
  lua_pop(L, 1);
  return tl::unexpected(std::move(message));
}

Expected<core::json::Value> script_to_json(lua_State* L, int idx) {
  JsonRoom room;
  return script_to_json(L, idx, room);
}

Expected<core::json::Value> script_to_json(lua_State* L, int idx, JsonRoom& room) {
  Reader r{L, room, {}};
  return r.read(idx);
}

void json_to_script(lua_State* L, const core::json::Value& v) { push(L, v, 0); }

}  // namespace brinvalk::plugins::lua
