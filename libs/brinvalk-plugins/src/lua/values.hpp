#pragma once
// Script values and JSON. Tables are arrays when marked as arrays or when
// their keys are exactly 1..n (n >= 1); other tables with string keys are
// maps, written with their keys in ascending byte order. Conversions stop at
// a nesting depth of 128, refuse a table that contains itself and are
// bounded in size. Nothing of the script runs while a value is read (raw
// access only). JSON null becomes nil, or unit inside an array, where it keeps
// its place.
#include <lua.hpp>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins::lua {

inline constexpr int kMaxDepth = 128;

// What one conversion may produce, counted as 16 bytes a value plus the
// bytes of its strings. A script's memory holds less than this unless it
// reaches one table or string many times (t = {s, s, s, ...}, or
// t = {t, t} twenty times), which JSON writes out each time.
struct JsonRoom {
  static constexpr std::size_t kDefault = std::size_t{64} << 20;
  std::size_t size = kDefault;
  std::size_t left = kDefault;
  std::size_t since_check = 0;
};

// Fails past the room, and once the hook's deadline has passed (the run is
// then stopped: see data(L).stopped).
Expected<core::json::Value> script_to_json(lua_State* L, int idx);
// The same, from a room that several conversions share.
Expected<core::json::Value> script_to_json(lua_State* L, int idx, JsonRoom& room);
void json_to_script(lua_State* L, const core::json::Value& v);

// Arrays made by the host carry this metatable, so that an empty one stays
// an array on its way back to JSON.
void push_array_marker(lua_State* L);
void new_array(lua_State* L, int size_hint);
bool is_marked_array(lua_State* L, int idx);
// The unit value: where a list must keep a hole (nil would end it); null in JSON.
void push_unit(lua_State* L);
bool is_unit(lua_State* L, int idx);

// Tables whose metatable has a `__fill` function build some fields on first
// read; readers of a whole table call it first. An error when it fails.
Expected<void> fill_deferred(lua_State* L, int idx);

// The type name of a script value as the error texts give it.
std::string type_name(lua_State* L, int idx);

}  // namespace brinvalk::plugins::lua
