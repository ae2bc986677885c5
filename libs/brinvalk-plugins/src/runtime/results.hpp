#pragma once
// Reading what hooks return (raw table access only: no script code runs).
#include <lua.hpp>

#include "brinvalk/plugins/runtime.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::runtime {

enum class TableShape { NotTable, Empty, Array, Map, Mixed };
TableShape table_shape(lua_State* L, int idx);

// The texts of the issues come out of `room`: one string reached from a
// hundred issues is a hundred copies here.
Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin,
                                                   lua::JsonRoom& room);
Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin);
Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin, lua::JsonRoom& room);
Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin);

}  // namespace brinvalk::plugins::runtime
