#pragma once
// Reading what hooks return (raw table access only: no script code runs).
#include <lua.hpp>

#include "brinvalk/plugins/runtime.hpp"

namespace brinvalk::plugins::runtime {

enum class TableShape { NotTable, Empty, Array, Map, Mixed };
TableShape table_shape(lua_State* L, int idx);

Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin);
Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin);

}  // namespace brinvalk::plugins::runtime
