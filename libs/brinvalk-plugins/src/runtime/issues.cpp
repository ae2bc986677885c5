// Issue maps returned by hooks, checked and turned into PluginIssue.
#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "lua/values.hpp"
#include "runtime/results.hpp"

namespace brinvalk::plugins::runtime {
namespace {

// The kinds of key a walk of a table has met, and the shape they make.
struct KeyKinds {
  // Flags, not counts: the shape depends only on which sorts of key occur.
  bool ints = false, strings = false, other = false;

  // The key at `key`, left as it is (a walk goes on from it).
  void note(lua_State* L, int key) {
    // Tests the type and converts nothing: lua_tolstring would turn a number key into a string in
    // place and confuse lua_next. Integer keys below 1, booleans and other keys count as `other`.
    if (lua_type(L, key) == LUA_TSTRING)
      strings = true;
    else if (lua_isinteger(L, key) && lua_tointeger(L, key) >= 1)
      ints = true;
    else
      other = true;
  }
  // `{10, 20, x = 1}` has both sorts of key and is Mixed. Gaps are not looked at, so keys 1 and 5
  // alone still make an Array.
  TableShape shape() const {
    if (other || (ints && strings)) return TableShape::Mixed;
    if (ints) return TableShape::Array;
    if (strings) return TableShape::Map;
    return TableShape::Empty;
  }
};

// The string values of an issue map's keys and the map's shape, read in
// one walk: an issue is read for every page and plugin, and looking each key
// up took as long as the walk. The texts are the map's own, valid while it is.
struct IssueFields {
  TableShape shape = TableShape::Empty;
  std::optional<std::string_view> id, kind, impact, priority, description, fix, detail, url;

  // `idx` must be absolute, since the walk pushes onto the stack and a relative index would then
  // point elsewhere; read_issue sees to that.
  static IssueFields of(lua_State* L, int idx) {
    IssueFields f;
    // The mark decides without a walk, so even an empty marked table is an Array. The fields stay
    // unset.
    if (lua::is_marked_array(L, idx)) {
      f.shape = TableShape::Array;
      return f;
    }
    KeyKinds keys;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      keys.note(L, -2);
      // Non-string values are passed over, so `id = 5` reads as a missing id. The key still counts
      // towards the shape.
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
        if (auto* slot = f.slot(lua_tostring_view(L, -2))) *slot = lua_tostring_view(L, -1);
      // Drops the value and leaves the key, which lua_next needs to go on.
      lua_pop(L, 1);
    }
    f.shape = keys.shape();
    return f;
  }

 private:
  static std::string_view lua_tostring_view(lua_State* L, int idx) {
    std::size_t n;
    const char* s = lua_tolstring(L, idx, &n);  // a string already: nothing converted
    return {s, n};
  }
  std::optional<std::string_view>* slot(std::string_view key) {
    if (key == "id") return &id;
    if (key == "kind") return &kind;
    if (key == "impact") return &impact;
    if (key == "priority") return &priority;
    if (key == "description") return &description;
    if (key == "fix") return &fix;
    if (key == "detail") return &detail;
    if (key == "url") return &url;
    return nullptr;
  }
};

// A script string is any bytes; the crawl file keeps texts as UTF-8, and one
// invalid detail would make the crawl's findings unreadable.
std::optional<std::string> utf8_of(const std::optional<std::string_view>& v) {
  if (!v) return std::nullopt;
  return core::lossy_utf8(*v);
}

// Changes A to Z only, so the bytes of UTF-8 text stay as they are and the locale plays no part.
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
  KeyKinds keys;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    // The value goes first, which leaves the key on top for note() and for the next lua_next.
    lua_pop(L, 1);
    keys.note(L, -1);
  }
  return keys.shape();
}

// For a single issue, with a text budget of its own. Use the overload with `room` to make several
// calls share one budget.
Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin) {
  lua::JsonRoom room;
  return read_issue(L, idx, plugin, room);
}

Expected<PluginIssue> read_issue(lua_State* L, int idx, const LoadedPlugin& plugin, lua::JsonRoom& room) {
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) != LUA_TTABLE) return tl::unexpected(std::string("issue must be a map"));
  const auto fields = IssueFields::of(L, idx);
  // An empty table is let through, so that it fails below with the more useful message about the
  // missing `id`.
  if (fields.shape != TableShape::Map && fields.shape != TableShape::Empty)
    return tl::unexpected(std::string("issue must be a map"));
  auto id = utf8_of(fields.id);
  if (!id) return tl::unexpected(std::string("issue is missing a string `id`"));
  bool id_ok = !id->empty();
  for (char c : *id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) id_ok = false;
  }
  if (!id_ok) return tl::unexpected(fmt::format("invalid issue id '{}' (use letters, digits, _ - .)", *id));
  PluginIssue out;
  // Optional: without a string `kind`, out.kind keeps its initial value. The message quotes the
  // text before trimming and lowering.
  if (auto kind = utf8_of(fields.kind)) {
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
  auto impact = utf8_of(fields.impact);
  // `priority` is a second name for impact, read only when `impact` is no string. An empty
  // `impact` still counts as given, and fails.
  if (!impact) impact = utf8_of(fields.priority);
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
  out.description = utf8_of(fields.description).value_or("");
  out.fix = utf8_of(fields.fix).value_or("");
  out.detail = utf8_of(fields.detail);
  out.url = utf8_of(fields.url);
  // Plugin "seo" with issue "no-h1" gives "plugin.seo.no-h1". is_valid_id allows no dot in a
  // manifest id, so the plugin's part ends at the second dot.
  out.id = fmt::format("plugin.{}.{}", plugin.manifest().id, *id);
  // The fixed 16 makes an issue with hardly any text cost something too.
  const std::size_t size = 16 + out.id.size() + out.description.size() + out.fix.size() +
                           out.detail.value_or("").size() + out.url.value_or("").size();
  if (size > room.left) {
    // Emptying the room makes every later issue read with it fail as well, since each needs more
    // than 16.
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

// All or nothing: one bad issue fails the whole list, and those already read are dropped.
Expected<std::vector<PluginIssue>> read_issue_list(lua_State* L, int idx, const LoadedPlugin& plugin,
                                                   lua::JsonRoom& room) {
  idx = lua_absindex(L, idx);
  auto shape = table_shape(L, idx);
  if (shape != TableShape::Array && shape != TableShape::Empty)
    return tl::unexpected(std::string("`issues` must be an array"));
  std::vector<PluginIssue> out;
  // Issues past the plugin's hook_issues limit are left out without an error. lua_rawlen does not
  // run a `__len` metamethod.
  auto n = static_cast<lua_Integer>(std::min<std::uint64_t>(lua_rawlen(L, idx), plugin.limits().hook_issues));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, idx, i);
    // A gap in the array reads as nil and fails here with "issue must be a map".
    auto issue = read_issue(L, -1, plugin, room);
    // Popped before the result is looked at, so the stack is level on failure too. The issue holds
    // copies of its texts and no longer needs the table.
    lua_pop(L, 1);
    if (!issue) return tl::unexpected(issue.error());
    out.push_back(std::move(*issue));
  }
  return out;
}

}  // namespace brinvalk::plugins::runtime
