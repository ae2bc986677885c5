// Text, regular-expression, JSON, date and URL functions of the script API.
#include <lua.hpp>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstring>
#include <ctime>
#include <new>

#include "api/records.hpp"
#include "api/regex_search.hpp"
#include "api/register.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/plugins/context.hpp"
#include "lua/engine.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::api {
namespace {

// The full Unicode lower-case mapping (no case folding): "STRAßE" -> "straße".
std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string_view arg(lua_State* L, int i) {
  std::size_t n;
  const char* s = luaL_checklstring(L, i, &n);
  return {s, n};
}

void push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// The result count of a body whose result is text it holds (engine.hpp).
int push_held(lua_State* L, std::string_view s) { return lua::push_string_protected(L, s) ? 1 : -1; }

// glibc's memmem is linear in both lengths (std::string::find is not).
bool contains(std::string_view text, std::string_view needle) {
  return needle.empty() || ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

constexpr const char* kStateRegexes = "brinvalk.regexes";
constexpr const char* kStateRegexCount = "brinvalk.regexes.count";
constexpr const char* kStateRegexBytes = "brinvalk.regexes.bytes";  // of their texts
constexpr const char* kRegexMeta = "brinvalk.regex";
constexpr int kStateRegexLimit = 128;

using Compiled = std::shared_ptr<const re2::RE2>;

int regex_gc(lua_State* L) {
  static_cast<Compiled*>(lua_touserdata(L, 1))->~Compiled();
  return 0;
}

// Stores a copy of the compiled pattern (argument 1) in the state's cache
// (argument 2; nil: a new cache, which replaces the full one) under the
// pattern string (argument 3), made as a Lua value before it holds anything,
// so that a memory error on the way leaves nothing behind.
int store_regex(lua_State* L) {
  const auto* re = static_cast<const Compiled*>(lua_touserdata(L, 1));
  if (lua_isnil(L, 2)) {
    lua_createtable(L, 0, 16);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateRegexes);
    lua_replace(L, 2);
  }
  void* slot = lua_newuserdatauv(L, sizeof(Compiled), 0);
  if (luaL_newmetatable(L, kRegexMeta)) {
    lua_pushcfunction(L, regex_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  new (slot) Compiled(*re);
  lua_pushvalue(L, 3);
  lua_insert(L, -2);
  lua_rawset(L, 2);
  return 0;
}

// The compiled pattern at index 2, or an error text pushed. Each state keeps
// the patterns it used (keyed by the pattern string), so a call costs one
// table lookup; the plugin context's cache compiles them. Valid while the
// calling function runs.
const Compiled* state_regex(lua_State* L, PluginContext* c) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kStateRegexes) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 16);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateRegexes);
  }
  const int cache = lua_gettop(L);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, cache) == LUA_TUSERDATA) {
    auto* re = static_cast<const Compiled*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return re;
  }
  lua_pop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kStateRegexCount);
  lua_Integer n = lua_tointeger(L, -1);
  lua_getfield(L, LUA_REGISTRYINDEX, kStateRegexBytes);
  auto bytes = static_cast<std::size_t>(lua_tointeger(L, -1));
  lua_pop(L, 2);
  const std::size_t size = lua_rawlen(L, 2);
  // By its texts too: the state's patterns stay compiled while it holds them.
  const bool full = n >= kStateRegexLimit || bytes + size > c->regex_cache_bytes();
  {
    // Held only up to the protected store below (engine.hpp).
    auto re = c->regex(arg(L, 2));
    if (!re) {
      lua_pop(L, 1);
      lua::push_string_protected(L, re.error());  // or the push's own error
      return nullptr;
    }
    lua_pushcfunction(L, store_regex);
    lua_pushlightuserdata(L, &*re);
    if (full)
      lua_pushnil(L);
    else
      lua_pushvalue(L, cache);
    lua_pushvalue(L, 2);
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
      lua_remove(L, cache);
      return nullptr;
    }
  }
  lua_pop(L, 1);
  lua_pushinteger(L, full ? 1 : n + 1);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateRegexCount);
  lua_pushinteger(L, static_cast<lua_Integer>(full ? size : bytes + size));
  lua_setfield(L, LUA_REGISTRYINDEX, kStateRegexBytes);
  lua_getfield(L, LUA_REGISTRYINDEX, kStateRegexes);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  auto* out = static_cast<const Compiled*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return out;
}

// The patterns used last, by the identity of their string, each string held
// in the registry while it is here, so that no other takes its address: a
// hook call makes its patterns anew, and the table lookup compared their
// texts with those of the call that compiled them (two patterns of 200 bytes
// and more a link in the E-E-A-T plugin).
class RecentPatterns {
 public:
  const Compiled* find(const char* text, std::size_t size) const {
    for (const auto& e : entries_)
      if (e.text == text && e.size == size) return &e.re;
    return nullptr;
  }
  // `re` is that of the pattern string at index 2; valid until the next call.
  const Compiled* keep(lua_State* L, const Compiled& re) {
    const std::size_t i = next_++ % kEntries;
    if (lua_getfield(L, LUA_REGISTRYINDEX, kRecentPatterns) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, static_cast<int>(kEntries), 0);
      lua_pushvalue(L, -1);
      lua_setfield(L, LUA_REGISTRYINDEX, kRecentPatterns);
    }
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    lua_pop(L, 1);
    auto& e = entries_[i];
    e.text = lua_tolstring(L, 2, &e.size);
    e.re = re;
    return &e.re;
  }

 private:
  static constexpr const char* kRecentPatterns = "brinvalk.regexes.recent";
  static constexpr std::size_t kEntries = 8;
  struct Entry {
    const char* text = nullptr;
    std::size_t size = 0;
    Compiled re;
  };
  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
};

// What regex_match found, by pattern and text, per state: pages link to the
// same targets with the same anchors again and again (of the JDK docs'
// hyperlinks, 4 in 5 targets and 3 in 5 anchors are in a table of this size
// already when tested). Each entry names its pattern by a weak reference,
// which keeps no compiled program alive (a script making patterns by the
// thousand would hold them all) but keeps its place from being taken by
// another pattern's.
class MatchMemo {
 public:
  static constexpr std::size_t kLongestText = 256;  // longer texts seldom repeat

  std::optional<bool> find(const Compiled& re, std::string_view text, std::size_t hash) const {
    const auto& e = entries_[slot(re, hash)];
    if (!e.re.owner_before(re) && !re.owner_before(e.re) && e.hash == hash && e.text == text) return e.found;
    return std::nullopt;
  }
  void keep(const Compiled& re, std::string_view text, std::size_t hash, bool found) {
    auto& e = entries_[slot(re, hash)];
    e.re = re;
    e.hash = hash;
    e.text.assign(text);
    e.found = found;
  }

 private:
  static constexpr std::size_t kEntries = 1024;
  struct Entry {
    std::weak_ptr<const re2::RE2> re;
    std::size_t hash = 0;
    std::string text;
    bool found = false;
  };
  static std::size_t slot(const Compiled& re, std::size_t hash) {
    return (hash ^ (reinterpret_cast<std::uintptr_t>(re.get()) * 0x9E3779B97F4A7C15ull >> 20)) & (kEntries - 1);
  }
  std::vector<Entry> entries_ = std::vector<Entry>(kEntries);
};

// What the text functions keep per Lua state.
struct StateMemo {
  RecentPatterns patterns;
  MatchMemo matches;

  static StateMemo& of(lua_State* L) {
    auto& slot = lua::data(L).api_memo;
    if (!slot) slot = std::make_shared<StateMemo>();
    return *static_cast<StateMemo*>(slot.get());
  }
};

// The compiled pattern at index 2, or an error text pushed; valid while the
// calling function runs.
const Compiled* need_regex(lua_State* L) {
  auto* c = static_cast<PluginContext*>(lua::data(L).api);
  if (!c) {
    lua_pushliteral(L, "the plugin API is not available while the script loads");
    return nullptr;
  }
  auto& recent = StateMemo::of(L).patterns;
  std::size_t size;
  const char* text = lua_tolstring(L, 2, &size);
  if (const auto* re = recent.find(text, size)) return re;
  const auto* re = state_regex(L, c);
  return re ? recent.keep(L, *re) : nullptr;
}

// Where a match lies in the text searched; `at` is npos for a group that
// did not take part.
struct Span {
  std::size_t at = std::string_view::npos;
  std::size_t size = 0;
};

Span span_of(std::string_view text, const re2::StringPiece& m) {
  if (!m.data()) return {};
  return {static_cast<std::size_t>(m.data() - text.data()), m.size()};
}

void push_span(lua_State* L, std::string_view text, Span s) {
  if (s.at == std::string_view::npos)
    lua::push_unit(L);  // a group that did not take part keeps its place
  else
    push(L, text.substr(s.at, s.size));
}

// The spans as an array of strings, in a protected call (the vector is
// freed however the pushing ends); the C function's result count.
int push_spans(lua_State* L, std::string_view text, const std::vector<Span>& spans) {
  if (!protected_push(L, [&](lua_State* S) {
        lua::new_array(S, static_cast<int>(spans.size()));
        lua_Integer n = 0;
        for (const auto& s : spans) {
          push_span(S, text, s);
          lua_rawseti(S, -2, ++n);
        }
      }))
    return -1;
  return 1;
}

int regex_match(lua_State* L) {
  const auto text = arg(L, 1);
  arg(L, 2);
  auto re = need_regex(L);
  if (!re) return -1;
  MatchMemo* memo = text.size() <= MatchMemo::kLongestText ? &StateMemo::of(L).matches : nullptr;
  const std::size_t hash = memo ? std::hash<std::string_view>{}(text) : 0;
  if (memo)
    if (auto found = memo->find(*re, text, hash)) return lua_pushboolean(L, *found), 1;
  auto found = bounded_search(L, "regex_match", *re, text, 1, [](const re2::RE2& r, std::string_view t, const auto&) {
    return re2::RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), r);
  });
  if (!found) return lua::push_pending_stop(L), -1;
  if (memo) memo->keep(*re, text, hash, *found);
  lua_pushboolean(L, *found);
  return 1;
}

int regex_find_all(lua_State* L) {
  arg(L, 1), arg(L, 2);
  auto re = need_regex(L);
  if (!re) return -1;
  auto text = arg(L, 1);
  const auto limit = lua::data(L).limits.array_size;
  auto found = bounded_search(L, "regex_find_all", *re, text, 2,
                              [limit](const re2::RE2& r, std::string_view t, const auto& go_on) {
                                std::vector<Span> out;
                                re2::StringPiece m;
                                core::for_each_match(
                                    r, t, &m, 1, [&] { return out.size() < limit && go_on(); },
                                    [&] {
                                      out.push_back(span_of(t, m));
                                      return true;
                                    });
                                return out;
                              });
  if (!found) return lua::push_pending_stop(L), -1;
  return push_spans(L, text, *found);
}

int regex_captures(lua_State* L) {
  arg(L, 1), arg(L, 2);
  auto re = need_regex(L);
  if (!re) return -1;
  auto text = arg(L, 1);
  auto found = bounded_search(L, "regex_captures", *re, text, 3, [](const re2::RE2& r, std::string_view t, const auto&) {
    const int groups = r.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> m(static_cast<std::size_t>(groups));
    std::vector<Span> out;
    if (r.Match(re2::StringPiece(t.data(), t.size()), 0, t.size(), re2::RE2::UNANCHORED, m.data(), groups))
      for (const auto& g : m) out.push_back(span_of(t, g));
    return out;
  });
  if (!found) return lua::push_pending_stop(L), -1;
  return push_spans(L, text, *found);
}

int regex_replace(lua_State* L) {
  arg(L, 1), arg(L, 2), arg(L, 3);
  auto re = need_regex(L);
  if (!re) return -1;
  const auto limit = lua::data(L).limits.string_size;
  auto out = bounded_search(L, "regex_replace", *re, arg(L, 1), 3,
                            [limit, with = std::string(arg(L, 3))](const re2::RE2& r, std::string_view t,
                                                                   const auto& go_on) {
                              return core::regex_replace_all(r, t, with, limit, go_on);
                            });
  if (!out) return lua::push_pending_stop(L), -1;
  if (!*out) {
    lua_pushliteral(L, "result of regex_replace exceeds the string size limit");
    return -1;
  }
  return push_held(L, **out);
}

int contains_ci(lua_State* L) {
  const auto text = arg(L, 1), needle = arg(L, 2);
  auto t = lower(text);
  auto n = lower(needle);
  lua_pushboolean(L, contains(t, n));
  return 1;
}

int starts_with_ci(lua_State* L) {
  const auto text = arg(L, 1), prefix = arg(L, 2);
  auto t = lower(text);
  auto n = lower(prefix);
  lua_pushboolean(L, t.compare(0, n.size(), n) == 0 && t.size() >= n.size());
  return 1;
}

int ends_with_ci(lua_State* L) {
  const auto text = arg(L, 1), suffix = arg(L, 2);
  auto t = lower(text);
  auto n = lower(suffix);
  lua_pushboolean(L, t.size() >= n.size() && t.compare(t.size() - n.size(), n.size(), n) == 0);
  return 1;
}

int contains_any_ci(lua_State* L) {
  arg(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  auto t = lower(arg(L, 1));
  bool found = false;
  for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, 2)); i <= n && !found; ++i) {
    if (lua::out_of_time(L, "contains_any_ci")) return lua::push_pending_stop(L), -1;
    lua_rawgeti(L, 2, i);
    if (lua_type(L, -1) == LUA_TSTRING) {
      std::size_t len;
      const char* s = lua_tolstring(L, -1, &len);
      found = contains(t, lower({s, len}));
    }
    lua_pop(L, 1);
  }
  lua_pushboolean(L, found);
  return 1;
}

// The pieces of a text between runs of Unicode white space.
template <class F>
void for_each_piece(std::string_view s, F&& f) {
  std::size_t i = 0, start = 0;
  bool in_piece = false;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t cp = core::utf8_next(s, i);
    if (core::is_unicode_whitespace(cp)) {
      if (in_piece) f(s.substr(start, at - start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      start = at;
    }
  }
  if (in_piece) f(s.substr(start));
}

int count_words(lua_State* L) {
  lua_Integer n = 0;
  for_each_piece(arg(L, 1), [&](std::string_view piece) {
    for (std::size_t i = 0; i < piece.size();) {
      char32_t cp = core::utf8_next(piece, i);
      if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) ||
          u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
        ++n;
        break;
      }
    }
  });
  lua_pushinteger(L, n);
  return 1;
}

int normalize_space(lua_State* L) {
  const auto text = arg(L, 1);
  std::string out;
  for_each_piece(text, [&](std::string_view piece) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  });
  return push_held(L, out);
}

int join(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  auto sep = arg(L, 2);
  auto limit = lua::data(L).limits.string_size;
  std::string out;
  bool too_long = false;
  for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, 1)); i <= n; ++i) {
    if (i > 1) out.append(sep);
    lua_rawgeti(L, 1, i);
    auto text = display_text(L, -1);
    if (!text) return -1;
    out += *text;
    lua_pop(L, 1);
    if (out.size() > limit) {
      too_long = true;
      break;
    }
  }
  if (too_long) {
    out = {};
    lua_pushliteral(L, "result of join exceeds the string size limit");
    return -1;
  }
  return push_held(L, out);
}

int json_parse(lua_State* L) {
  auto v = core::json::parse(arg(L, 1));
  if (!v) return lua::push_string_protected(L, "invalid JSON: " + v.error().display()), -1;
  return protected_push(L, [&](lua_State* S) { lua::json_to_script(S, *v); }) ? 1 : -1;
}

int json_stringify(lua_State* L) {
  luaL_checkany(L, 1);
  auto v = lua::script_to_json(L, 1);
  if (!v) {
    if (lua::data(L).stopped) return lua::push_pending_stop(L), -1;
    lua::push_string_protected(L, "value cannot be stored as JSON: " + v.error());
    return -1;
  }
  return push_held(L, core::json::to_compact_text(*v));
}

int today(lua_State* L) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  lua_pushstring(L, buf);
  return 1;
}

int url_host_fn(lua_State* L) { return push_held(L, url_host(arg(L, 1))); }

int url_scheme(lua_State* L) {
  auto u = core::Url::parse(arg(L, 1));
  return push_held(L, u ? u->scheme() : std::string_view());
}

int url_path(lua_State* L) {
  const auto text = arg(L, 1);
  if (auto path = plain_path(text)) return push_held(L, *path);
  auto u = core::Url::parse(text);
  return push_held(L, u ? u->pathname() : std::string_view());
}

int url_query(lua_State* L) {
  auto u = core::Url::parse(arg(L, 1));
  std::string_view q;
  if (u)
    if (auto query = u->query()) q = *query;
  return push_held(L, q);
}

int is_https(lua_State* L) {
  auto u = core::Url::parse(arg(L, 1));
  lua_pushboolean(L, u && u->scheme() == "https");
  return 1;
}

int same_host_fn(lua_State* L) {
  lua_pushboolean(L, same_host(arg(L, 1), arg(L, 2)));
  return 1;
}

int host_matches(lua_State* L) {
  const auto url = arg(L, 1);
  std::string_view domain = arg(L, 2);
  auto host = url_host(url);
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  auto d = core::ascii_lowercase(domain);
  bool ok = !d.empty() && (host == d || (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
                                         host[host.size() - d.size() - 1] == '.'));
  lua_pushboolean(L, ok);
  return 1;
}

}  // namespace

void register_text_helpers(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "brinvalk.globals");
  lua::push_unit(L);
  lua_setfield(L, -2, "unit");
  const luaL_Reg fns[] = {
      {"regex_match", lua::guarded<regex_match>},
      {"regex_find_all", lua::guarded<regex_find_all>},
      {"regex_captures", lua::guarded<regex_captures>},
      {"regex_replace", lua::guarded<regex_replace>},
      {"contains_ci", lua::guarded<contains_ci>},
      {"starts_with_ci", lua::guarded<starts_with_ci>},
      {"ends_with_ci", lua::guarded<ends_with_ci>},
      {"contains_any_ci", lua::guarded<contains_any_ci>},
      {"count_words", lua::guarded<count_words>},
      {"normalize_space", lua::guarded<normalize_space>},
      {"join", lua::guarded<join>},
      {"json_parse", lua::guarded<json_parse>},
      {"json_stringify", lua::guarded<json_stringify>},
      {"today", lua::guarded<today>},
      {"url_host", lua::guarded<url_host_fn>},
      {"url_path", lua::guarded<url_path>},
      {"url_scheme", lua::guarded<url_scheme>},
      {"url_query", lua::guarded<url_query>},
      {"is_https", lua::guarded<is_https>},
      {"same_host", lua::guarded<same_host_fn>},
      {"host_matches", lua::guarded<host_matches>},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, fns, 0);
  lua_pop(L, 1);
}

}  // namespace brinvalk::plugins::api
