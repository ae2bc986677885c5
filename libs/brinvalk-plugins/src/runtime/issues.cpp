// Issue maps returned by hooks, checked and turned into PluginIssue.
#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "lua/values.hpp"
#include "runtime/results.hpp"

namespace brinvalk::plugins::runtime {
namespace {

// A script string is any bytes; the crawl file keeps texts as UTF-8, and one
// invalid detail would make the crawl's findings unreadable.
std::optional<std::string> raw_string(lua_State* L, int idx, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, idx);
  std::optional<std::string> out;
  if (lua_type(L, -1) == LUA_TSTRING) {
    std::size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    out.emplace(core::lossy_utf8(std::string_view(s, n)));
  }
  lua_pop(L, 1);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

TableShape table_shape(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return TableShape::NotTable;
  idx = lua_absindex(L, idx);
  if (lua::is_marked_array(L, idx)) return TableShape::Array;
  bool ints = false, strings = false, other = false;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING)
      strings = true;
    else if (lua_isinteger(L, -1) && lua_tointeger(L, -1) >= 1)
      ints = true;
    else
      other = true;
  }
  if (other || (ints && strings)) return TableShape::Mixed;
  if (ints) return TableShape::Array;
  if (strings) return TableShape::Map;
  return TableShape::Empty;
}

Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin) {
  lua::JsonRoom room;
  return read_issue(L, idx, plugin, room);
}

Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin, lua::JsonRoom& room) {
  idx = lua_absindex(L, idx);
  auto shape = table_shape(L, idx);
  if (shape != TableShape::Map && shape != TableShape::Empty) return tl::unexpected(std::string("issue must be a map"));
  auto id = raw_string(L, idx, "id");
  if (!id) return tl::unexpected(std::string("issue is missing a string `id`"));
  bool id_ok = !id->empty();
  for (char c : *id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) id_ok = false;
  }
  if (!id_ok) return tl::unexpected(fmt::format("invalid issue id '{}' (use letters, digits, _ - .)", *id));
  PluginIssue out;
  if (auto kind = raw_string(L, idx, "kind")) {
    auto word = ascii_lower(core::trim_unicode_ws(*kind));
    if (word == "error" || word == "issue")
      out.kind = 0;
    else if (word == "notice" || word == "warning")
      out.kind = 1;
    else if (word == "improvement" || word == "opportunity")
      out.kind = 2;
    else
      return tl::unexpected(fmt::format("invalid issue kind '{}' (error|notice|improvement)", *kind));
  }
  auto impact = raw_string(L, idx, "impact");
  if (!impact) impact = raw_string(L, idx, "priority");
  if (impact) {
    auto word = ascii_lower(*impact);
    if (word == "low")
      out.impact = 0;
    else if (word == "medium")
      out.impact = 1;
    else if (word == "high")
      out.impact = 2;
    else
      return tl::unexpected(fmt::format("invalid issue impact '{}' (low|medium|high)", *impact));
  }
  out.description = raw_string(L, idx, "description").value_or("");
  out.fix = raw_string(L, idx, "fix").value_or("");
  out.detail = raw_string(L, idx, "detail");
  out.url = raw_string(L, idx, "url");
  out.id = fmt::format("plugin.{}.{}", plugin.manifest().id, *id);
  const std::size_t size = 16 + out.id.size() + out.description.size() + out.fix.size() +
                           out.detail.value_or("").size() + out.url.value_or("").size();
  if (size > room.left) {
    room.left = 0;
    return tl::unexpected(fmt::format("the issues hold more than {} MiB of text", room.size >> 20));
  }
  room.left -= size;
  return out;
}

Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin) {
  lua::JsonRoom room;
  return read_issue_list(L, idx, plugin, room);
}

Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin,
                                                   lua::JsonRoom& room) {
  idx = lua_absindex(L, idx);
  auto shape = table_shape(L, idx);
  if (shape != TableShape::Array && shape != TableShape::Empty)
    return tl::unexpected(std::string("`issues` must be an array"));
  std::vector<PluginIssue> out;
  auto n = static_cast<lua_Integer>(std::min<std::uint64_t>(lua_rawlen(L, idx), plugin.limits().hook_issues));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, idx, i);
    auto issue = read_issue(L, -1, plugin, room);
    lua_pop(L, 1);
    if (!issue) return tl::unexpected(issue.error());
    out.push_back(std::move(*issue));
  }
  return out;
}

}  // namespace brinvalk::plugins::runtime
