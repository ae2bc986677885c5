#pragma once
// The library functions that loop in C, where the instruction hook never
// runs, in bounded forms: each counts its steps and ends the run when the
// hook's time is up; and setmetatable, so that the collector (which runs
// with the hooks off) never meets script code or weak keys. They replace
// Lua's own in the sandbox (same names, arguments, results and error texts).
//
// The rest of what the sandbox keeps of Lua's libraries works in time bound
// by the size of its arguments or results, which the allocator caps:
// string.byte, char, format (widths of two digits), len, pack, packsize,
// reverse, sub, unpack; table.pack; math.*; utf8.*;
// and of the base library assert, error, getmetatable, ipairs, next, pairs,
// rawequal, rawget, rawlen, rawset, select, tonumber, tostring, type and
// warn (no warning function is set). Whatever calls a function (a
// metamethod, an iterator) passes the call hook, which reads the clock
// every 64 calls. pcall and xpcall are the engine's (engine.cpp): no Lua
// message handler is ever set, as Lua runs one with the hooks off when the
// hook raises.
#include <lua.hpp>

namespace brinvalk::plugins::lua {

// string.find, string.match, string.gmatch and string.gsub (Lua patterns;
// a plain search in linear time).
void open_bounded_patterns(lua_State* L);
// string.rep; string.lower and string.upper with the Unicode case mappings.
void open_bounded_strings(lua_State* L);
// table.insert, table.remove, table.move, table.sort, table.concat and
// table.unpack.
void open_bounded_table(lua_State* L);
// setmetatable, whose tables get stand-ins without __gc or weak keys.
void open_bounded_metatables(lua_State* L);
// Forgets the stand-ins of the last run.
void begin_metatables_run(lua_State* L);

}  // namespace brinvalk::plugins::lua
