// string.rep as Lua has it (same results and error texts), but in time
// bound by the result's size, which the allocator caps. Lua's copies the
// pieces one by one, n times, also when they are empty: string.rep("",
// math.maxinteger) never ended, with no instruction for the hook to count.
//
// string.lower and string.upper with the full Unicode case mappings, as the
// program lower-cases text everywhere else: Lua's own change ASCII letters
// only, so "КОФЕ" and "кофе" kept apart the headings that the analysis
// treats as the same.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"
#include "lua/engine.hpp"
#include "lua/library.hpp"

namespace brinvalk::plugins::lua {
namespace {

// Lua's string library limits a result to INT_MAX bytes.
constexpr std::size_t kMaxResult = INT_MAX;

int str_rep(lua_State* L) {
  std::size_t l, lsep;
  const char* s = luaL_checklstring(L, 1, &l);
  const lua_Integer n = luaL_checkinteger(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &lsep);
  if (n <= 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  const auto count = static_cast<std::size_t>(n);
  if (l + lsep < l || l + lsep > kMaxResult / count) return luaL_error(L, "resulting string too large");
  const std::size_t total = count * l + (count - 1) * lsep;
  if (total == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  luaL_Buffer b;
  char* p = luaL_buffinitsize(L, &b, total);
  // n - 1 pieces of s and sep, by doubling what is written; then s.
  const std::size_t head = total - l;
  std::size_t filled = 0;
  if (head > 0) {
    std::memcpy(p, s, l);
    std::memcpy(p + l, sep, lsep);
    filled = l + lsep;
    while (filled < head) {
      const std::size_t chunk = std::min(filled, head - filled);
      std::memcpy(p + filled, p, chunk);
      filled += chunk;
    }
  }
  std::memcpy(p + filled, s, l);
  luaL_pushresultsize(&b, total);
  return 1;
}

// Bytes that are no UTF-8 text keep Lua's mapping of ASCII letters only.
int str_case(lua_State* L, std::string (*unicode)(std::string_view), char (*ascii)(char)) {
  std::size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  const std::string_view text(s, l);
  std::string out;
  if (core::is_valid_utf8(text)) {
    out = unicode(text);
  } else {
    out.assign(text);
    for (char& c : out) c = ascii(c);
  }
  // Raised once the text is gone (engine.hpp).
  return push_string_protected(L, out) ? 1 : -1;
}
int str_lower(lua_State* L) { return str_case(L, core::utf8_lowercase, core::ascii_lower); }
int str_upper(lua_State* L) { return str_case(L, core::utf8_uppercase, core::ascii_upper); }

}  // namespace

void open_bounded_strings(lua_State* L) {
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushcfunction(L, str_rep);
  lua_setfield(L, -2, "rep");
  lua_pushcfunction(L, guarded<str_lower>);
  lua_setfield(L, -2, "lower");
  lua_pushcfunction(L, guarded<str_upper>);
  lua_setfield(L, -2, "upper");
  lua_pop(L, 1);
}

}  // namespace brinvalk::plugins::lua
