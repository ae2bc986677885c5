// The page object and the maps of the records inside it.
#include <lua.hpp>

#include <algorithm>

#include "api/records.hpp"
#include "api/register.hpp"
#include "brinvalk/plugins/analysis_gate.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "lua/engine.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::api {
namespace {

// At most `limit` bytes of v, cut at a character boundary.
std::string_view cut_at_char(std::string_view v, std::uint64_t limit) {
  if (v.size() <= limit) return v;
  auto k = static_cast<std::size_t>(limit);
  while (k > 0 && (static_cast<unsigned char>(v[k]) & 0xC0) == 0x80) --k;
  return v.substr(0, k);
}

// A value past the script's string limit (a title or JSON-LD block of
// megabytes) is cut to it, as the text is cut to the text limit: a page with
// one such value must still reach the hooks and the site walks instead of
// failing every plugin on that page.
void push_text(lua_State* L, std::string_view v) {
  v = cut_at_char(v, lua::data(L).limits.string_size);
  lua_pushlstring(L, v.data(), v.size());
}

void set(lua_State* L, const char* key, std::string_view v) {
  push_text(L, v);
  lua_setfield(L, -2, key);
}
void set(lua_State* L, const char* key, const std::string& v) { set(L, key, std::string_view(v)); }
void set(lua_State* L, const char* key, const char* v) { set(L, key, std::string_view(v)); }

void set(lua_State* L, const char* key, const std::optional<std::string>& v) {
  if (!v) return;  // nil
  set(L, key, std::string_view(*v));
}

void set_int(lua_State* L, const char* key, std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(INT64_MAX))
    lua_pushinteger(L, static_cast<lua_Integer>(v));
  else
    lua_pushnumber(L, static_cast<double>(v));
  lua_setfield(L, -2, key);
}

void set(lua_State* L, const char* key, bool v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, key);
}

template <class T>
void set_opt_int(lua_State* L, const char* key, const std::optional<T>& v) {
  if (v) set_int(L, key, *v);
}

void set_opt_float(lua_State* L, const char* key, const std::optional<double>& v) {
  if (!v) return;
  lua_pushnumber(L, *v);
  lua_setfield(L, -2, key);
}

void push_strings(lua_State* L, const std::vector<std::string>& v) {
  lua::new_array(L, static_cast<int>(v.size()));
  lua_Integer i = 0;
  for (const auto& s : v) {
    push_text(L, s);
    lua_rawseti(L, -2, ++i);
  }
}

void set_strings(lua_State* L, const char* key, const std::vector<std::string>& v) {
  push_strings(L, v);
  lua_setfield(L, -2, key);
}

template <class T, class F>
void set_list(lua_State* L, const char* key, const std::vector<T>& v, F&& push_one) {
  lua::new_array(L, static_cast<int>(v.size()));
  lua_Integer i = 0;
  for (const auto& e : v) {
    push_one(e);
    lua_rawseti(L, -2, ++i);
  }
  lua_setfield(L, -2, key);
}

constexpr const char* kLinkKinds[] = {"hyperlink", "image",        "css",    "js",         "media",
                                      "canonical", "next",         "prev",   "hreflang",   "amp",
                                      "meta_refresh", "iframe",    "mobile_alt", "sitemap", "redirect"};
constexpr const char* kPositions[] = {"nav", "header", "content", "aside", "footer", "unknown"};
constexpr const char* kPathTypes[] = {"absolute", "root_relative", "protocol_relative", "path_relative"};
constexpr const char* kSources[] = {"html", "header", "sitemap"};
constexpr const char* kResourceTypes[] = {"html", "js", "css", "image", "pdf", "media", "font", "other", "unknown"};
constexpr const char* kFetchErrors[] = {"dns", "connection_refused", "timeout", "tls",
                                        "too_large", "blocked_by_robots", "other"};

template <class E, std::size_t N>
const char* word(const char* const (&words)[N], E e) {
  auto i = static_cast<std::size_t>(e);
  return i < N ? words[i] : "unknown";
}

void push_image(lua_State* L, const core::ImageRef& im) {
  lua_createtable(L, 0, 7);
  set(L, "src", im.src);
  set(L, "alt", im.alt);
  set(L, "title", im.title);
  set(L, "width", im.width);
  set(L, "height", im.height);
  set_strings(L, "srcset", im.srcset);
  set(L, "is_background", im.is_background);
}

template <class M, class F>
void set_map(lua_State* L, const char* key, const M& map, F&& push_value) {
  lua_createtable(L, 0, static_cast<int>(map.size()));
  for (const auto& [k, v] : map) {
    push_text(L, k);
    push_value(v);
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, key);
}

}  // namespace

namespace {

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Where the host of "http(s)://host[:port][/?#...]" lies and where the
// authority ends, when the host needs none of the URL parser's rewriting
// but lower-casing (percent signs, user info, IPv6 or other IPv4 forms,
// non-ASCII, a backslash); none otherwise. Pages hold hundreds of links.
struct PlainAuthority {
  std::size_t host_start, host_end, end;
};

std::optional<PlainAuthority> plain_authority(std::string_view url) {
  std::size_t start;
  if (url.rfind("https://", 0) == 0)
    start = 8;
  else if (url.rfind("http://", 0) == 0)
    start = 7;
  else
    return std::nullopt;
  std::size_t end = start;
  while (end < url.size() && url[end] != '/' && url[end] != ':' && url[end] != '?' && url[end] != '#') {
    if (!host_char(url[end])) return std::nullopt;
    ++end;
  }
  if (end == start) return std::nullopt;
  std::size_t after = end;
  if (end < url.size() && url[end] == ':') {
    auto p = end + 1;
    while (p < url.size() && url[p] >= '0' && url[p] <= '9') ++p;
    if (p < url.size() && url[p] != '/' && url[p] != '?' && url[p] != '#') return std::nullopt;
    after = p;
  }
  auto host = url.substr(start, end - start);
  if (host.find("..") != std::string_view::npos || host.front() == '.') return std::nullopt;
  // A last label that starts with a digit may be an IPv4 form ("0x7f.1").
  auto dot = host.find_last_of('.', host.size() > 1 && host.back() == '.' ? host.size() - 2 : std::string_view::npos);
  char first = host[dot == std::string_view::npos ? 0 : dot + 1];
  if (first >= '0' && first <= '9' && !core::url_utils::is_serialized_ipv4(host)) return std::nullopt;
  return PlainAuthority{start, end, after};
}

bool path_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '!': case '$': case '&': case '\'': case '(':
    case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string url_host(std::string_view url) {
  if (auto a = plain_authority(url)) return core::ascii_lowercase(url.substr(a->host_start, a->host_end - a->host_start));
  auto u = core::Url::parse(url);
  if (!u || !u->has_host()) return "";
  return core::ascii_lowercase(u->hostname());
}

std::optional<std::string_view> plain_path(std::string_view url) {
  auto a = plain_authority(url);
  if (!a) return std::nullopt;
  auto rest = url.substr(a->end);
  auto path = rest.substr(0, rest.find_first_of("?#"));
  if (path.empty()) return std::string_view("/");
  // Dot segments are resolved and other characters escaped by the parser.
  for (char c : path)
    if (!path_char(c)) return std::nullopt;
  for (std::size_t i = 0; i < path.size();) {
    auto next = path.find('/', i + 1);
    auto segment = path.substr(i + 1, next == std::string_view::npos ? std::string_view::npos : next - i - 1);
    if (segment == "." || segment == "..") return std::nullopt;
    if (next == std::string_view::npos) break;
    i = next;
  }
  return path;
}

namespace {

std::string without_www(std::string h) {
  if (h.size() >= 4 && h.compare(0, 4, "www.") == 0) h.erase(0, 4);
  return h;
}

// Whether the host of `url`, "www." aside, is `host` (lower case, "www."
// aside): read in place when the URL needs no rewriting.
bool host_is(std::string_view url, std::string_view host) {
  if (auto a = plain_authority(url)) {
    auto h = url.substr(a->host_start, a->host_end - a->host_start);
    if (h.size() >= 4 && core::iequals_ascii(h.substr(0, 4), "www.")) h.remove_prefix(4);
    return core::iequals_ascii(h, host);
  }
  return without_www(url_host(url)) == host;
}

}  // namespace

bool same_host(std::string_view a, std::string_view b) {
  auto ha = url_host(a);
  if (ha.empty()) return false;
  return host_is(b, without_www(std::move(ha)));
}

namespace {

// The keys and words of the link maps, pushed once for a whole list: slot
// i holds the word of value i, and `unknown` the word of values out of
// range. A key already on the stack is set without looking its name up
// again for every link (a page's links are most of what its hooks build).
constexpr const char* kLinkKeys[] = {"from",     "to",       "kind",      "anchor", "alt", "nofollow",
                                     "position", "path_type", "target", "rel",    "in_rendered_only", "external"};
enum LinkKey { kFrom, kTo, kKind, kAnchor, kAlt, kNofollow, kPosition, kPathType, kTarget, kRel, kRenderedOnly, kExternal };

struct LinkWords {
  int keys = 0, kinds = 0, positions = 0, path_types = 0, unknown = 0;
  // The walk's targets and where their table is on the stack, if any.
  WalkTargets* targets = nullptr;
  int target_table = 0;
  // The source of the last link, on the stack: a page's links share it.
  int from = 0;
  std::optional<std::string_view> from_text;

  static LinkWords push(lua_State* L) {
    LinkWords w;
    luaL_checkstack(L, 48, "link words");
    w.keys = lua_gettop(L) + 1;
    for (const char* s : kLinkKeys) lua_pushstring(L, s);
    w.kinds = lua_gettop(L) + 1;
    for (const char* s : kLinkKinds) lua_pushstring(L, s);
    w.positions = lua_gettop(L) + 1;
    for (const char* s : kPositions) lua_pushstring(L, s);
    w.path_types = lua_gettop(L) + 1;
    for (const char* s : kPathTypes) lua_pushstring(L, s);
    w.unknown = lua_gettop(L) + 1;
    lua_pushliteral(L, "unknown");
    w.from = lua_gettop(L) + 1;
    lua_pushnil(L);
    return w;
  }

  void push_from(lua_State* L, std::string_view text) {
    if (!from_text || *from_text != text) {
      push_text(L, text);
      lua_replace(L, from);
      from_text = text;
    }
    lua_pushvalue(L, from);
  }

  template <std::size_t N, class E>
  void push_word(lua_State* L, int base, const char* const (&)[N], E e) const {
    auto i = static_cast<std::size_t>(e);
    lua_pushvalue(L, i < N ? base + static_cast<int>(i) : unknown);
  }
};

void push_link_map(lua_State* L, const LinkSet::Entry& l, bool external, LinkWords* w) {
  // t[key] = what push_value pushes, for the new table on top.
  auto field = [&](LinkKey key, auto&& push_value) {
    if (w) {
      lua_pushvalue(L, w->keys + key);
      push_value();
      lua_rawset(L, -3);
    } else {
      push_value();
      lua_setfield(L, -2, kLinkKeys[key]);
    }
  };
  auto text = [&](LinkKey key, std::string_view v) { field(key, [&] { push_text(L, v); }); };
  auto opt_text = [&](LinkKey key, const std::optional<std::string_view>& v) {
    if (v) text(key, *v);
  };
  auto flag = [&](LinkKey key, bool v) { field(key, [&] { lua_pushboolean(L, v); }); };
  auto word_of = [&](LinkKey key, int base, const auto& words, auto e) {
    field(key, [&] {
      if (w)
        w->push_word(L, base, words, e);
      else
        lua_pushstring(L, word(words, e));
    });
  };
  lua_createtable(L, 0, 12);
  field(kFrom, [&] {
    if (w)
      w->push_from(L, l.from);
    else
      push_text(L, l.from);
  });
  field(kTo, [&] {
    if (w && w->targets)
      w->targets->push(L, w->target_table, l.to);
    else
      push_text(L, l.to);
  });
  word_of(kKind, w ? w->kinds : 0, kLinkKinds, l.kind);
  text(kAnchor, l.anchor);
  opt_text(kAlt, l.alt);
  flag(kNofollow, l.nofollow);
  word_of(kPosition, w ? w->positions : 0, kPositions, l.position);
  word_of(kPathType, w ? w->path_types : 0, kPathTypes, l.path_type);
  opt_text(kTarget, l.target);
  opt_text(kRel, l.rel);
  flag(kRenderedOnly, l.in_rendered_only);
  flag(kExternal, external);
}

void push_links(lua_State* L, const LinkSet& set) {
  const auto n = set.size();
  lua::new_array(L, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
  int top = lua_gettop(L);
  auto words = LinkWords::push(L);
  if ((words.targets = WalkTargets::current())) {
    words.targets->push_table(L);
    words.target_table = lua_gettop(L);
  }
  for (std::size_t i = 0; i < n; ++i) {
    push_link_map(L, set[i], set.external(i), &words);
    lua_rawseti(L, top, static_cast<lua_Integer>(i + 1));
  }
  lua_settop(L, top);
}

thread_local WalkTargets* t_targets = nullptr;

}  // namespace

WalkTargets::WalkTargets(lua_State* L) : L_(L), ref_(LUA_NOREF) {
  int ref = LUA_NOREF;
  if (protected_push(L, [&](lua_State* S) {
        lua_createtable(S, 0, 0);
        lua_pushvalue(S, -1);
        ref = luaL_ref(S, LUA_REGISTRYINDEX);
      }))
    ref_ = ref;
  lua_pop(L, 1);
  if (ref_ == LUA_NOREF) return;  // built without: the walk is the same
  outer_ = t_targets;
  t_targets = this;
}

WalkTargets::~WalkTargets() {
  if (ref_ == LUA_NOREF) return;
  t_targets = outer_;
  luaL_unref(L_, LUA_REGISTRYINDEX, ref_);
}

WalkTargets* WalkTargets::current() { return t_targets; }

void WalkTargets::push_table(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, ref_); }

void WalkTargets::push(lua_State* L, int table, std::string_view text) {
  // Lua keeps one copy of each short string anyway.
  constexpr std::size_t kShort = 40;
  if (text.size() <= kShort) return push_text(L, text);
  if (auto it = slots_.find(text); it != slots_.end()) {
    lua_rawgeti(L, table, it->second);
    return;
  }
  push_text(L, text);
  if (slots_.size() >= kMost) return;
  const int slot = static_cast<int>(slots_.size()) + 1;
  lua_pushvalue(L, -1);
  lua_rawseti(L, table, slot);
  slots_.emplace(std::string(text), slot);
}

namespace {

constexpr const char* kPendingDerived = "brinvalk.pending_derived";  // page table -> URL, weak keys

// What the post-crawl analysis writes into a stored record (its write-back
// sets these fields and no other), on the table on top.
void set_derived(lua_State* L, const core::PageRecord& page) {
  set(L, "indexability_reason", page.indexability_reason);
  set_int(L, "inlinks", page.inlinks);
  set_int(L, "unique_inlinks", page.unique_inlinks);
  set_int(L, "outlinks", page.outlinks);
  set_int(L, "external_outlinks", page.external_outlinks);
  set_opt_float(L, "link_score", page.link_score);
  set(L, "in_sitemap", page.in_sitemap);
  set(L, "duplicate_of", page.duplicate_of);
  set(L, "near_duplicate_of", page.near_duplicate_of);
  set_opt_float(L, "near_duplicate_similarity", page.near_duplicate_similarity);
  set_opt_float(L, "readability", page.readability);
  set_strings(L, "spelling_errors", page.spelling_errors);
  set_opt_int(L, "title_px", page.title_px);
  set_opt_int(L, "desc_px", page.desc_px);
}

bool is_derived(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "indexability_reason", "inlinks",     "unique_inlinks", "outlinks",          "external_outlinks",
      "link_score",          "in_sitemap",  "duplicate_of",   "near_duplicate_of", "near_duplicate_similarity",
      "readability",         "spelling_errors", "title_px",   "desc_px"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// The links a page object has not built yet: its link set, or none while it
// is to be read from the current site (stored pages).
struct PendingLinks {
  std::shared_ptr<const LinkSet> set;
  std::string url;
};

constexpr const char* kPageMeta = "brinvalk.page";
constexpr const char* kPendingMeta = "brinvalk.pending_links";
constexpr const char* kPending = "brinvalk.pending";  // page table -> PendingLinks, weak keys

int pending_gc(lua_State* L) {
  static_cast<PendingLinks*>(lua_touserdata(L, 1))->~PendingLinks();
  return 0;
}

// The registry's weak-keyed table `name` (page table -> what it still lacks).
void push_pending_table(lua_State* L, const char* name = kPending) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, name) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, name);
}

// Sets the analysis's values on the page table at idx if they are still
// pending, once the analysis is done; -1 with an error value pushed when
// they cannot be read.
int fill_derived(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  push_pending_table(L, kPendingDerived);
  lua_pushvalue(L, idx);
  if (lua_rawget(L, -2) != LUA_TSTRING) {
    lua_pop(L, 2);
    return 0;
  }
  std::string url = lua_tostring(L, -1);
  lua_pop(L, 1);
  auto* site = current_site();
  if (!site) {
    lua_pop(L, 1);
    lua_pushliteral(L, "site data is only available in on_crawl_complete and on_tab_activate");
    return -1;
  }
  wait_for_analysis();
  auto record = site->page_record_by_url(url);
  if (!record) {
    lua_pop(L, 1);
    lua_pushstring(L, ("data source: " + record.error().display()).c_str());
    return -1;
  }
  if (*record) {
    // Protected: no Lua error unwinds through this frame.
    lua_pushcfunction(L, [](lua_State* S) {
      const auto* r = static_cast<const core::PageRecord*>(lua_touserdata(S, 2));
      lua_settop(S, 1);
      set_derived(S, *r);
      return 0;
    });
    lua_pushvalue(L, idx);
    lua_pushlightuserdata(L, &**record);
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
      lua_remove(L, -2);
      return -1;
    }
  }
  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return 0;
}

int fill_links(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  push_pending_table(L);
  lua_pushvalue(L, idx);
  if (lua_rawget(L, -2) != LUA_TUSERDATA) {
    lua_pop(L, 2);
    return 0;
  }
  auto* pending = static_cast<PendingLinks*>(lua_touserdata(L, -1));
  note_links_read();
  auto set = pending->set;
  if (!set) {
    auto* site = current_site();
    if (!site) {
      lua_pop(L, 2);
      lua_pushliteral(L, "site data is only available in on_crawl_complete and on_tab_activate");
      return -1;
    }
    set = read_link_set(*site, pending->url);
    pending->set = set;
  }
  lua_pop(L, 1);
  note_links_handed(L, set->size());
  if (!protected_push(L, [&](lua_State* S) { push_links(S, *set); })) {
    lua_remove(L, -2);
    return -1;
  }
  lua_pushliteral(L, "links");
  lua_insert(L, -2);
  lua_rawset(L, idx);
  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return 0;
}

int page_fill(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return fill_links(L, 1) < 0 || fill_derived(L, 1) < 0 ? -1 : 0;
}

int page_index(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return lua_pushnil(L), 1;
  std::size_t n;
  const char* key = lua_tolstring(L, 2, &n);
  const std::string_view name(key, n);
  if (name == "links") {
    if (fill_links(L, 1) < 0) return -1;
  } else if (is_derived(name)) {
    if (fill_derived(L, 1) < 0) return -1;
  } else {
    return lua_pushnil(L), 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int page_pairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (fill_links(L, 1) < 0 || fill_derived(L, 1) < 0) return -1;
  lua_getfield(L, LUA_REGISTRYINDEX, "brinvalk.globals");
  lua_getfield(L, -1, "next");
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

void set_page_metatable(lua_State* L) {
  if (luaL_newmetatable(L, kPageMeta)) {
    const luaL_Reg fns[] = {{"__index", lua::guarded<page_index>},
                            {"__pairs", lua::guarded<page_pairs>},
                            {"__fill", lua::guarded<page_fill>},
                            {nullptr, nullptr}};
    luaL_setfuncs(L, fns, 0);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_setmetatable(L, -2);
}

// Leaves the links of the page table on top to be built on first read.
// Leaves the analysis's values of the page table on top to be read on first use.
void defer_derived(lua_State* L, const std::string& url) {
  int page = lua_gettop(L);
  push_pending_table(L, kPendingDerived);
  lua_pushvalue(L, page);
  push_text(L, url);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  set_page_metatable(L);
}

void defer_links(lua_State* L, std::shared_ptr<const LinkSet> set, const std::string& url) {
  int page = lua_gettop(L);
  push_pending_table(L);
  lua_pushvalue(L, page);
  auto* slot = static_cast<PendingLinks*>(lua_newuserdatauv(L, sizeof(PendingLinks), 0));
  new (slot) PendingLinks{std::move(set), set ? std::string() : url};
  if (luaL_newmetatable(L, kPendingMeta)) {
    lua_pushcfunction(L, pending_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  set_page_metatable(L);
}

std::vector<std::pair<std::string, std::string>> merged_headers(const core::FetchResult& f) {
  // Headers by lower-cased name; repeated names joined with ", " in arrival order.
  std::vector<std::pair<std::string, std::string>> merged;
  for (const auto& [name, value] : f.headers) {
    auto key = core::ascii_lowercase(name);
    auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == key; });
    if (it != merged.end())
      it->second += ", " + value;
    else
      merged.emplace_back(std::move(key), value);
  }
  return merged;
}

PageView view_without_links(const core::PageRecord& page) {
  PageView v;
  v.record = &page;
  if (auto u = core::Url::parse(page.url)) {
    v.scheme = std::string(u->scheme());
    v.path = std::string(u->pathname());
    if (u->has_host()) v.host = core::ascii_lowercase(u->hostname());
  }
  v.headers = merged_headers(page.fetch);
  return v;
}

}  // namespace

bool protected_push(lua_State* L, const std::function<void(lua_State*)>& push) {
  lua_pushcfunction(L, [](lua_State* S) {
    auto* p = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(S, 1));
    lua_pop(S, 1);
    (*p)(S);
    return 1;
  });
  lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&push));
  return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

LinkSet::LinkSet(const std::vector<core::Link>& links) {
  std::size_t bytes = 0;
  for (const auto& l : links)
    bytes += l.to.size() + l.anchor.size() + (l.alt ? l.alt->size() : 0) + (l.target ? l.target->size() : 0) +
             (l.rel ? l.rel->size() : 0);
  texts_.reserve(bytes + (links.empty() ? 0 : links.front().from.size()));
  links_.reserve(links.size());
  for (const auto& l : links) add(core::LinkView::of(l));
}

void LinkSet::add(const core::LinkView& l) {
  Packed p;
  // A page's links share their source.
  p.from = !links_.empty() && view(links_.back().from) == l.from ? links_.back().from : add(l.from);
  p.to = add(l.to);
  p.anchor = add(l.anchor);
  p.alt = add_opt(l.alt);
  p.target = add_opt(l.target);
  p.rel = add_opt(l.rel);
  p.kind = l.kind;
  p.position = l.position;
  p.path_type = l.path_type;
  p.nofollow = l.nofollow;
  p.in_rendered_only = l.in_rendered_only;
  links_.push_back(p);
}

LinkSet::Span LinkSet::add(std::string_view text) {
  Span s{texts_.size(), static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kAbsent - 1))};
  texts_.append(text.substr(0, s.size));
  return s;
}

LinkSet::Entry LinkSet::operator[](std::size_t i) const {
  const Packed& p = links_[i];
  return Entry{view(p.from),      view(p.to), view(p.anchor), opt_view(p.alt), opt_view(p.target),
               opt_view(p.rel),   p.kind,     p.position,     p.path_type,     p.nofollow,
               p.in_rendered_only};
}

bool LinkSet::external(std::size_t i) const {
  find_external();
  return external_[i] != 0;
}

void LinkSet::find_external() const {
  std::call_once(external_once_, [this] {
    external_.resize(links_.size());
    // The links of one page share their source: its host is worked out once.
    std::optional<Span> from;
    std::string from_host;
    // Links one after another mostly name one host: a target that starts
    // with the last plain "scheme://host[:port]" has its verdict.
    std::string_view last;
    bool last_external = false;
    for (std::size_t k = 0; k < links_.size(); ++k) {
      const Packed& p = links_[k];
      if (!from || from->at != p.from.at || from->size != p.from.size) {
        from = p.from;
        from_host = without_www(url_host(view(p.from)));
        last = {};
      }
      const auto to = view(p.to);
      if (!last.empty() && to.size() >= last.size() && to.compare(0, last.size(), last) == 0 &&
          (to.size() == last.size() || to[last.size()] == '/' || to[last.size()] == '?' || to[last.size()] == '#')) {
        external_[k] = last_external;
        continue;
      }
      external_[k] = from_host.empty() || !host_is(to, from_host);
      if (auto a = plain_authority(to)) {
        last = to.substr(0, a->end);
        last_external = external_[k] != 0;
      } else {
        last = {};
      }
    }
  });
}

std::shared_ptr<const LinkSet> make_link_set(const std::vector<core::Link>& links) {
  return std::make_shared<const LinkSet>(links);
}

std::shared_ptr<const LinkSet> read_link_set(store::StoreReadSeam& site, std::string_view url) {
  auto set = std::make_shared<LinkSet>();
  auto st = site.outlink_views(url, [&](const core::LinkView& l) {
    set->add(l);
    return true;
  });
  // As a read on first use: a page whose links cannot be read has none.
  if (!st) return make_link_set(kNoLinks);
  return set;
}

void push_link(lua_State* L, const core::Link& l) {
  push_link_map(L, core::LinkView::of(l), !same_host(l.from, l.to), nullptr);
}

void push_issue(lua_State* L, const core::Issue& i) {
  lua_createtable(L, 0, 3);
  set(L, "issue_id", i.issue_id);
  set(L, "url", i.url);
  set(L, "detail", i.detail);
}

PageView page_view(const core::PageRecord& page) {
  auto v = view_without_links(page);
  v.links = make_link_set(page.data ? page.data->links : kNoLinks);
  return v;
}

PageView stored_page_view(const core::PageRecord& page) {
  auto v = view_without_links(page);
  if (!page.data || !page.data->links.empty()) v.links = make_link_set(page.data ? page.data->links : kNoLinks);
  return v;
}

void push_page(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived) {
  static const std::vector<std::string> none;
  const auto& page = *view.record;
  const auto& f = page.fetch;
  const core::PageData* d = page.data ? &*page.data : nullptr;
  lua_createtable(L, 0, 80);
  set(L, "url", page.url);
  set(L, "final_url", f.final_url);
  set(L, "host", view.host);
  set(L, "path", view.path);
  set(L, "scheme", view.scheme);
  set(L, "is_https", view.scheme == "https");
  set_int(L, "status", f.status);
  set(L, "status_text", f.status_text);
  set(L, "content_type", f.content_type);
  set_int(L, "size_bytes", f.size_bytes);
  set_int(L, "response_ms", f.response_ms);
  if (f.error) set(L, "fetch_error", word(kFetchErrors, f.error->first));
  set_map(L, "headers", view.headers, [&](const std::string& v) { push_text(L, v); });
  set_list(L, "redirect_chain", f.redirect_chain, [&](const core::RedirectHop& h) {
    lua_createtable(L, 0, 3);
    set(L, "url", h.url);
    set_int(L, "status", h.status);
    set(L, "location", h.location);
  });
  set_int(L, "depth", page.depth);
  set(L, "is_internal", page.is_internal);
  set(L, "resource_type", word(kResourceTypes, page.resource_type));
  set(L, "is_html", d != nullptr);
  bool indexable = page.indexability == core::Indexability::Indexable;
  set(L, "indexable", indexable);
  set(L, "indexability", indexable ? "indexable" : "non_indexable");
  set(L, "blocked_by_robots", page.blocked_by_robots);
  if (derived == Derived::Now) set_derived(L, page);
  else defer_derived(L, page.url);

  auto first = [](const std::vector<std::string>& v) { return v.empty() ? std::string_view() : std::string_view(v[0]); };
  std::string_view title = d ? first(d->titles) : std::string_view();
  set(L, "title", title);
  set_strings(L, "titles", d ? d->titles : none);
  std::uint64_t chars = 0;
  for (unsigned char c : title) chars += (c & 0xC0) != 0x80;
  set_int(L, "title_length", chars);
  set(L, "meta_description", d ? first(d->meta_descriptions) : std::string_view());
  set_strings(L, "meta_descriptions", d ? d->meta_descriptions : none);
  set_strings(L, "meta_keywords", d ? d->meta_keywords : none);
  set_strings(L, "h1", d ? d->h1 : none);
  set_strings(L, "h2", d ? d->h2 : none);
  {
    lua::new_array(L, 0);
    lua_Integer i = 0;
    if (d) {
      for (int level = 1; level <= 2; ++level)
        for (const auto& t : level == 1 ? d->h1 : d->h2) {
          lua_createtable(L, 0, 2);
          lua_pushinteger(L, level);
          lua_setfield(L, -2, "level");
          set(L, "text", t);
          lua_rawseti(L, -2, ++i);
        }
    }
    lua_setfield(L, -2, "headings");
  }
  set(L, "canonical", d ? first(d->canonicals) : std::string_view());
  set_strings(L, "canonicals", d ? d->canonicals : none);
  if (d) {
    set(L, "lang", d->lang);
    set(L, "charset", d->charset);
    set(L, "viewport", d->viewport);
  }
  set(L, "noindex", d && d->directives.noindex);
  set(L, "nofollow", d && d->directives.nofollow);
  set_strings(L, "meta_robots", d ? d->directives.meta_robots : none);
  set_strings(L, "x_robots", d ? d->directives.x_robots : none);
  set_int(L, "word_count", d ? d->word_count : 0);
  set_int(L, "sentence_count", d ? d->sentence_count : 0);
  set(L, "text", cut_at_char(d ? std::string_view(d->text) : std::string_view(), text_limit));
  set_int(L, "html_len", d ? d->html_len : 0);
  set_int(L, "body_text_len", d ? d->body_text_len : 0);
  set(L, "content_hash", d ? std::string_view(d->content_hash) : std::string_view());
  static const std::vector<core::ImageRef> no_images;
  static const std::vector<core::HreflangRef> no_hreflang;
  static const std::vector<core::FormInfo> no_forms;
  set_list(L, "images", d ? d->images : no_images, [&](const core::ImageRef& im) { push_image(L, im); });
  set_list(L, "hreflang", d ? d->hreflang : no_hreflang, [&](const core::HreflangRef& h) {
    lua_createtable(L, 0, 3);
    set(L, "lang", h.lang);
    set(L, "url", h.url);
    set(L, "source", word(kSources, h.source));
  });
  // A page without any of these properties has none: the key stays nil.
  if (d && !d->og.empty()) set_map(L, "og", d->og, [&](const std::string& v) { push_text(L, v); });
  if (d && !d->twitter.empty()) set_map(L, "twitter", d->twitter, [&](const std::string& v) { push_text(L, v); });
  set_strings(L, "structured_types", d ? d->structured.types : none);
  set_strings(L, "json_ld", d ? d->structured.json_ld : none);
  set_strings(L, "microdata_types", d ? d->structured.microdata_types : none);
  set_strings(L, "rdfa_types", d ? d->structured.rdfa_types : none);
  set_strings(L, "structured_errors", d ? d->structured.parse_errors : none);
  set(L, "is_amp", d && d->is_amp);
  set_list(L, "forms", d ? d->forms : no_forms, [&](const core::FormInfo& fm) {
    lua_createtable(L, 0, 2);
    set(L, "action", fm.action);
    set(L, "method", fm.method);
  });
  if (d && !d->custom_extraction.empty())
    set_map(L, "custom_extraction", d->custom_extraction, [&](const std::vector<std::string>& v) { push_strings(L, v); });
  if (d && !d->custom_search.empty())
    set_map(L, "custom_search", d->custom_search, [&](bool v) { lua_pushboolean(L, v); });
  if (view.links && view.links->empty()) {
    lua::new_array(L, 0);
    lua_setfield(L, -2, "links");
  } else {
    defer_links(L, view.links, page.url);
  }
}

}  // namespace brinvalk::plugins::api
