#pragma once
// The plugin script API in one Lua state: log, state and settings
// functions, print, the Site type and the helpers.
#include <lua.hpp>

#include <optional>
#include <string>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::plugins {
class PluginContext;
class LoadedPlugin;
}

namespace brinvalk::plugins::api {

// Registers into the state's hidden globals; context may be null while a
// script is being loaded, when the functions that need it fail.
void register_api(lua_State* L, PluginContext* context);

// The hook context map (plugin_id, plugin_name, api_version, settings, site).
void push_hook_context(lua_State* L, const LoadedPlugin& plugin, bool with_site);
void push_site(lua_State* L);
bool is_site(lua_State* L, int idx);

// The value's text form, as print and the log functions write it: Lua's
// tostring, and "()" for nil and the unit value. None when the script's
// __tostring fails; its error value is then on top of the stack.
std::optional<std::string> display_text(lua_State* L, int idx);

}  // namespace brinvalk::plugins::api
