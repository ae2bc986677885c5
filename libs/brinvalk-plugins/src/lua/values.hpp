#pragma once
// Script values and JSON. Tables are arrays when marked as arrays or when
// their keys are exactly 1..n (n >= 1); other tables with string keys are
// maps, written with their keys in ascending byte order. Conversions stop at
// a nesting depth of 128 and refuse a table that contains itself. Nothing
// of the script runs while a value is read (raw access only).
#include <lua.hpp>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins::lua {

inline constexpr int kMaxDepth = 128;

Expected<core::json::Value> script_to_json(lua_State* L, int idx);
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
