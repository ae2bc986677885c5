#pragma once
// The library functions that loop in C, where the instruction hook never
// runs, in bounded forms: each counts its steps and ends the run when the
// hook's time is up; and setmetatable, so that the collector (which runs
// with the hooks off) never meets script code or weak keys. They replace
// Lua's own in the sandbox (same names, arguments, results and error texts).
#include <lua.hpp>

namespace brinvalk::plugins::lua {

// string.find, string.match, string.gmatch and string.gsub (Lua patterns;
// a plain search in linear time).
void open_bounded_patterns(lua_State* L);
// table.insert, table.remove, table.move and table.sort.
void open_bounded_table(lua_State* L);
// setmetatable, whose tables get stand-ins without __gc or weak keys.
void open_bounded_metatables(lua_State* L);
// Forgets the stand-ins of the last run.
void begin_metatables_run(lua_State* L);

}  // namespace brinvalk::plugins::lua
