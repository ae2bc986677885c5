// The page object and the maps of the records inside it.
#include <lua.hpp>

#include <algorithm>
#include <bitset>

#include "api/records.hpp"
#include "api/register.hpp"
#include "brinvalk/plugins/analysis_gate.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "brinvalk/core/records/header_groups.hpp"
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

// The page object's keys but `links`, in the order an eagerly built object
// sets them. kDerived marks what the post-crawl analysis writes into a stored
// record (its write-back sets these fields and no other).
enum Field {
  kUrl, kFinalUrl, kHost, kPath, kScheme, kIsHttps, kStatus, kStatusText, kContentType, kSizeBytes,
  kResponseMs, kFetchError, kHeaders, kRedirectChain, kDepth, kIsInternal, kResourceType, kIsHtml, kIndexable,
  kIndexability, kBlockedByRobots,
  kIndexabilityReason, kInlinks, kUniqueInlinks, kOutlinks, kExternalOutlinks, kLinkScore, kInSitemap,
  kDuplicateOf, kNearDuplicateOf, kNearDuplicateSimilarity, kReadability, kSpellingErrors, kTitlePx, kDescPx,
  kTitle, kTitles, kTitleLength, kMetaDescription, kMetaDescriptions, kMetaKeywords, kH1, kH2, kHeadings,
  kCanonical, kCanonicals, kLang, kCharset, kViewport, kNoindex, kPageNofollow, kMetaRobots, kXRobots, kWordCount,
  kSentenceCount, kText, kHtmlLen, kBodyTextLen, kContentHash, kImages, kHreflang, kOg, kTwitter,
  kStructuredTypes, kJsonLd, kMicrodataTypes, kRdfaTypes, kStructuredErrors, kIsAmp, kForms, kCustomExtraction,
  kCustomSearch, kFieldCount
};
constexpr int kFirstDerived = kIndexabilityReason, kEndDerived = kTitle;

constexpr const char* kFieldNames[kFieldCount] = {
    "url", "final_url", "host", "path", "scheme", "is_https", "status", "status_text", "content_type", "size_bytes",
    "response_ms", "fetch_error", "headers", "redirect_chain", "depth", "is_internal", "resource_type", "is_html",
    "indexable", "indexability", "blocked_by_robots",
    "indexability_reason", "inlinks", "unique_inlinks", "outlinks", "external_outlinks", "link_score", "in_sitemap",
    "duplicate_of", "near_duplicate_of", "near_duplicate_similarity", "readability", "spelling_errors", "title_px",
    "desc_px",
    "title", "titles", "title_length", "meta_description", "meta_descriptions", "meta_keywords", "h1", "h2",
    "headings", "canonical", "canonicals", "lang", "charset", "viewport", "noindex", "nofollow", "meta_robots",
    "x_robots", "word_count", "sentence_count", "text", "html_len", "body_text_len", "content_hash", "images",
    "hreflang", "og", "twitter", "structured_types", "json_ld", "microdata_types", "rdfa_types",
    "structured_errors", "is_amp", "forms", "custom_extraction", "custom_search"};

bool is_derived(int f) { return f >= kFirstDerived && f < kEndDerived; }

// The field of a key, or -1.
int field_of(std::string_view key) {
  static const auto* fields = [] {
    auto* m = new boost::unordered_flat_map<std::string_view, int>();
    for (int f = 0; f < kFieldCount; ++f) m->emplace(kFieldNames[f], f);
    return m;
  }();
  auto it = fields->find(key);
  return it == fields->end() ? -1 : it->second;
}

void push_int(lua_State* L, std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(INT64_MAX))
    lua_pushinteger(L, static_cast<lua_Integer>(v));
  else
    lua_pushnumber(L, static_cast<double>(v));
}

template <class T, class F>
void push_list(lua_State* L, const std::vector<T>& v, F&& push_one) {
  lua::new_array(L, static_cast<int>(v.size()));
  lua_Integer i = 0;
  for (const auto& e : v) {
    push_one(e);
    lua_rawseti(L, -2, ++i);
  }
}

template <class M, class F>
void push_map(lua_State* L, const M& map, F&& push_value) {
  lua_createtable(L, 0, static_cast<int>(map.size()));
  for (const auto& [k, v] : map) {
    push_text(L, k);
    push_value(v);
    lua_rawset(L, -3);
  }
}

// Pushes the analysis's value `f` of the record; false, with nothing pushed,
// when the record has none (the key is nil).
bool push_derived(lua_State* L, const core::PageRecord& page, int f) {
  auto opt_float = [&](const std::optional<double>& v) { return v && (lua_pushnumber(L, *v), true); };
  auto opt_int = [&](const auto& v) { return v && (push_int(L, *v), true); };
  auto opt_text = [&](const std::optional<std::string>& v) { return v && (push_text(L, *v), true); };
  switch (f) {
    case kIndexabilityReason: return opt_text(page.indexability_reason);
    case kInlinks: return push_int(L, page.inlinks), true;
    case kUniqueInlinks: return push_int(L, page.unique_inlinks), true;
    case kOutlinks: return push_int(L, page.outlinks), true;
    case kExternalOutlinks: return push_int(L, page.external_outlinks), true;
    case kLinkScore: return opt_float(page.link_score);
    case kInSitemap: return lua_pushboolean(L, page.in_sitemap), true;
    case kDuplicateOf: return opt_text(page.duplicate_of);
    case kNearDuplicateOf: return opt_text(page.near_duplicate_of);
    case kNearDuplicateSimilarity: return opt_float(page.near_duplicate_similarity);
    case kReadability: return opt_float(page.readability);
    case kSpellingErrors: return push_strings(L, page.spelling_errors), true;
    case kTitlePx: return opt_int(page.title_px);
    case kDescPx: return opt_int(page.desc_px);
    default: return false;
  }
}

// The analysis's values, on the table on top.
void set_derived(lua_State* L, const core::PageRecord& page) {
  for (int f = kFirstDerived; f < kEndDerived; ++f)
    if (push_derived(L, page, f)) lua_setfield(L, -2, kFieldNames[f]);
}

// Pushes field `f` of the page object; false, with nothing pushed, when the
// page has none (the key is nil).
bool push_field(lua_State* L, const PageView& view, std::uint64_t text_limit, int f) {
  static const std::vector<std::string> none;
  static const std::vector<core::ImageRef> no_images;
  static const std::vector<core::HreflangRef> no_hreflang;
  static const std::vector<core::FormInfo> no_forms;
  if (is_derived(f)) return push_derived(L, *view.record, f);
  const auto& page = *view.record;
  const auto& fe = page.fetch;
  const core::PageData* d = page.data ? &*page.data : nullptr;
  auto first = [](const std::vector<std::string>& v) { return v.empty() ? std::string_view() : std::string_view(v[0]); };
  auto text = [&](std::string_view v) { return push_text(L, v), true; };
  auto strings = [&](const std::vector<std::string>& v) { return push_strings(L, v), true; };
  auto flag = [&](bool v) { return lua_pushboolean(L, v), true; };
  auto number = [&](std::uint64_t v) { return push_int(L, v), true; };
  auto texts = [&](const std::string& v) { push_text(L, v); };
  const bool indexable = page.indexability == core::Indexability::Indexable;
  switch (f) {
    case kUrl: return text(page.url);
    case kFinalUrl: return text(fe.final_url);
    case kHost: return text(view.host);
    case kPath: return text(view.path);
    case kScheme: return text(view.scheme);
    case kIsHttps: return flag(view.scheme == "https");
    case kStatus: return number(fe.status);
    case kStatusText: return text(fe.status_text);
    case kContentType: return fe.content_type && text(*fe.content_type);
    case kSizeBytes: return number(fe.size_bytes);
    case kResponseMs: return number(fe.response_ms);
    case kFetchError: return fe.error && text(word(kFetchErrors, fe.error->first));
    case kHeaders: return push_map(L, view.headers, texts), true;
    case kRedirectChain:
      return push_list(L, fe.redirect_chain, [&](const core::RedirectHop& h) {
        lua_createtable(L, 0, 3);
        set(L, "url", h.url);
        set_int(L, "status", h.status);
        set(L, "location", h.location);
      }), true;
    case kDepth: return number(page.depth);
    case kIsInternal: return flag(page.is_internal);
    case kResourceType: return text(word(kResourceTypes, page.resource_type));
    case kIsHtml: return flag(d != nullptr);
    case kIndexable: return flag(indexable);
    case kIndexability: return text(indexable ? "indexable" : "non_indexable");
    case kBlockedByRobots: return flag(page.blocked_by_robots);
    case kTitle: return text(d ? first(d->titles) : std::string_view());
    case kTitles: return strings(d ? d->titles : none);
    case kTitleLength: {
      std::uint64_t chars = 0;
      for (unsigned char c : d ? first(d->titles) : std::string_view()) chars += (c & 0xC0) != 0x80;
      return number(chars);
    }
    case kMetaDescription: return text(d ? first(d->meta_descriptions) : std::string_view());
    case kMetaDescriptions: return strings(d ? d->meta_descriptions : none);
    case kMetaKeywords: return strings(d ? d->meta_keywords : none);
    case kH1: return strings(d ? d->h1 : none);
    case kH2: return strings(d ? d->h2 : none);
    case kHeadings: {
      lua::new_array(L, 0);
      lua_Integer i = 0;
      if (d)
        for (int level = 1; level <= 2; ++level)
          for (const auto& t : level == 1 ? d->h1 : d->h2) {
            lua_createtable(L, 0, 2);
            lua_pushinteger(L, level);
            lua_setfield(L, -2, "level");
            set(L, "text", t);
            lua_rawseti(L, -2, ++i);
          }
      return true;
    }
    case kCanonical: return text(d ? first(d->canonicals) : std::string_view());
    case kCanonicals: return strings(d ? d->canonicals : none);
    case kLang: return d && d->lang && text(*d->lang);
    case kCharset: return d && d->charset && text(*d->charset);
    case kViewport: return d && d->viewport && text(*d->viewport);
    case kNoindex: return flag(d && d->directives.noindex);
    case kPageNofollow: return flag(d && d->directives.nofollow);
    case kMetaRobots: return strings(d ? d->directives.meta_robots : none);
    case kXRobots: return strings(d ? d->directives.x_robots : none);
    case kWordCount: return number(d ? d->word_count : 0);
    case kSentenceCount: return number(d ? d->sentence_count : 0);
    case kText: return text(cut_at_char(d ? std::string_view(d->text) : std::string_view(), text_limit));
    case kHtmlLen: return number(d ? d->html_len : 0);
    case kBodyTextLen: return number(d ? d->body_text_len : 0);
    case kContentHash: return text(d ? std::string_view(d->content_hash) : std::string_view());
    case kImages: return push_list(L, d ? d->images : no_images, [&](const core::ImageRef& im) { push_image(L, im); }), true;
    case kHreflang:
      return push_list(L, d ? d->hreflang : no_hreflang, [&](const core::HreflangRef& h) {
        lua_createtable(L, 0, 3);
        set(L, "lang", h.lang);
        set(L, "url", h.url);
        set(L, "source", word(kSources, h.source));
      }), true;
    // A parsed page has these maps, empty when it declares nothing (so that
    // p.og["og:title"] reads nil there); only a page that was not parsed has none.
    case kOg: return d && (push_map(L, d->og, texts), true);
    case kTwitter: return d && (push_map(L, d->twitter, texts), true);
    case kStructuredTypes: return strings(d ? d->structured.types : none);
    case kJsonLd: return strings(d ? d->structured.json_ld : none);
    case kMicrodataTypes: return strings(d ? d->structured.microdata_types : none);
    case kRdfaTypes: return strings(d ? d->structured.rdfa_types : none);
    case kStructuredErrors: return strings(d ? d->structured.parse_errors : none);
    case kIsAmp: return flag(d && d->is_amp);
    case kForms:
      return push_list(L, d ? d->forms : no_forms, [&](const core::FormInfo& fm) {
        lua_createtable(L, 0, 2);
        set(L, "action", fm.action);
        set(L, "method", fm.method);
      }), true;
    case kCustomExtraction:
      return d && (push_map(L, d->custom_extraction, [&](const std::vector<std::string>& v) { push_strings(L, v); }), true);
    case kCustomSearch: return d && (push_map(L, d->custom_search, [&](bool v) { lua_pushboolean(L, v); }), true);
    default: return false;
  }
}


// The links a page object has not built yet, from a link set at hand. Those
// of a stored page to be read from the current site are pending as its URL.
struct PendingLinks {
  std::shared_ptr<const LinkSet> set;
};

constexpr const char* kPageMeta = "brinvalk.page";
constexpr const char* kPendingMeta = "brinvalk.pending_links";
constexpr const char* kPending = "brinvalk.pending";  // page table -> PendingLinks or URL, weak keys

constexpr const char* kPendingFields = "brinvalk.pending_fields";  // page table -> LazyFields, weak keys

// The fields of a page object not built yet: a hook reads a few of the
// page's 70-odd keys, and building every one of them for every plugin and
// every page of a site walk cost as much as the hook itself. The view lives
// while its hook call, or its walk's callback, runs (LazyPageScope). Nothing
// of an on_page call outlives it: scripts have no __gc, and the library
// tables they could keep a value in are restored for the next call. A site
// walk's page may be kept past its callback: its fields are then read from
// the stored page, by the URL kept as the entry's user value.
struct LazyFields {
  const PageView* view;
  std::uint64_t call;
  std::uint64_t text_limit;
  std::bitset<kFieldCount> built;  // read once: a key the script set to nil stays nil
  bool stored;  // a page of the site, which can be read again
};

PageView view_without_links(const core::PageRecord& page);

// The hook call whose view the lazy objects read, on this thread (0: none).
thread_local const PageView* t_lazy_view = nullptr;
thread_local std::uint64_t t_lazy_call = 0;
thread_local std::uint64_t t_lazy_calls = 0;

// The page object of the on_page call running on this thread and what it
// still lacks, found by the table's address while the call runs. The
// registry's weak tables served it too: an entry in each, a userdata with a
// finalizer, and the collector's walks over them, for every page and plugin.
// A call has one page object, and no other table can take its address while
// it runs: scripts cannot make tables with its metatable.
struct CallPage {
  const void* table = nullptr;
  std::uint64_t call = 0;  // the t_lazy_call of its scope
  LazyFields fields{};
  std::shared_ptr<const LinkSet> links;  // built on first read; null once built or set
};
thread_local CallPage t_call_page;

CallPage* call_page(lua_State* L, int idx) {
  if (!t_call_page.table || t_lazy_call == 0 || t_call_page.call != t_lazy_call) return nullptr;
  return lua_topointer(L, idx) == t_call_page.table ? &t_call_page : nullptr;
}

LazyFields* lazy_fields(lua_State* L, int idx);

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

// With a pending table on top: the page table at idx leaves it, and so
// does the table.
int drop_pending(lua_State* L, int idx) {
  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return 0;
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
    lua::push_string_protected(L, "site data is only available in on_crawl_complete and on_tab_activate");
    return -1;
  }
  wait_for_analysis();
  auto record = site->page_record_by_url(url);
  if (!record) {
    lua_pop(L, 1);
    lua::push_string_protected(L, "data source: " + record.error().display());  // engine.hpp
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
  return drop_pending(L, idx);
}

// Builds the links of the page table at idx from `set`; -1 with an error
// value pushed when they cannot be pushed.
int build_links(lua_State* L, int idx, const LinkSet& set) {
  note_links_handed(L, set.size());
  if (!protected_push(L, [&](lua_State* S) { push_links(S, set); })) return -1;
  lua_pushliteral(L, "links");
  lua_insert(L, -2);
  lua_rawset(L, idx);
  return 0;
}

// With the pending table on top: builds the page's links from `set` and
// takes the page out of the table, or leaves it there on failure.
int build_pending_links(lua_State* L, int idx, const LinkSet& set) {
  if (build_links(L, idx, set) < 0) {
    lua_remove(L, -2);
    return -1;
  }
  return drop_pending(L, idx);
}

int fill_links(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  if (auto* page = call_page(L, idx)) {
    if (!page->links) return 0;
    note_links_read();
    // Kept until built: a read that ran out of room may be tried again.
    if (build_links(L, idx, *page->links) < 0) return -1;
    page->links = nullptr;
    return 0;
  }
  push_pending_table(L);
  lua_pushvalue(L, idx);
  const int kind = lua_rawget(L, -2);
  if (kind == LUA_TSTRING) {
    auto* site = current_site();
    if (!site) {
      lua_pop(L, 2);
      lua_pushliteral(L, "site data is only available in on_crawl_complete and on_tab_activate");
      return -1;
    }
    note_links_read();
    std::size_t n = 0;
    const char* url = lua_tolstring(L, -1, &n);
    auto set = read_link_set(*site, std::string_view(url, n));
    lua_pop(L, 1);
    // Left pending on failure: a read that ran out of room may be tried again.
    return build_pending_links(L, idx, *set);
  }
  if (kind != LUA_TUSERDATA) {
    lua_pop(L, 2);
    return 0;
  }
  auto* pending = static_cast<PendingLinks*>(lua_touserdata(L, -1));
  // The record a borrowed set reads is gone once its hook call is over: the
  // links then stay unread, as the other keys of that page do.
  if (pending->set && pending->set->borrowed() && !lazy_fields(L, idx)) {
    lua_pop(L, 2);
    return 0;
  }
  note_links_read();
  auto set = pending->set;
  lua_pop(L, 1);
  return build_pending_links(L, idx, *set);
}

// The lazy entry of the page table at idx, or null; with `url`, the URL of a
// stored page's entry is pushed (nil for others) whenever one is found.
LazyFields* lazy_entry(lua_State* L, int idx, bool url = false) {
  idx = lua_absindex(L, idx);
  if (auto* page = call_page(L, idx)) {
    if (url) lua_pushnil(L);
    return &page->fields;
  }
  push_pending_table(L, kPendingFields);
  lua_pushvalue(L, idx);
  auto* lazy = lua_rawget(L, -2) == LUA_TUSERDATA ? static_cast<LazyFields*>(lua_touserdata(L, -1)) : nullptr;
  if (lazy && url) {
    lua_getiuservalue(L, -1, 1);
    lua_replace(L, -3);
    lua_pop(L, 1);
  } else {
    lua_pop(L, 2);
  }
  return lazy;
}

bool in_scope(const LazyFields& lazy) {
  return t_lazy_call != 0 && lazy.call == t_lazy_call && lazy.view == t_lazy_view;
}

// The lazy entry of the page table at idx, or null (none, or its hook or callback is over).
LazyFields* lazy_fields(lua_State* L, int idx) {
  auto* lazy = lazy_entry(L, idx);
  return lazy && in_scope(*lazy) ? lazy : nullptr;
}

// Builds field f of the page table at idx, once; pushes its value or nil.
void build_field(lua_State* L, int idx, LazyFields& lazy, int f) {
  if (lazy.built[f] || !push_field(L, *lazy.view, lazy.text_limit, f)) {
    lazy.built[f] = true;
    lua_pushnil(L);
    return;
  }
  lazy.built[f] = true;
  lua_pushvalue(L, -1);
  lua_setfield(L, idx, kFieldNames[f]);
}

// Builds every field of the page table at idx not built yet and not set by
// the script from `lazy.view`.
void build_all(lua_State* L, int idx, LazyFields& lazy) {
  // Nothing here for a memory error to skip the destructor of.
  for (int f = 0; f < kFieldCount; ++f) {
    if (lazy.built[f]) continue;
    lua_pushstring(L, kFieldNames[f]);
    const bool set_by_script = lua_rawget(L, idx) != LUA_TNIL;
    lua_pop(L, 1);
    if (set_by_script)
      lazy.built[f] = true;
    else
      build_field(L, idx, lazy, f), lua_pop(L, 1);
  }
}

// The fields a site walk's page kept past its callback still lacks, read
// from the stored page; -1 with an error value pushed when it cannot be read.
int build_late(lua_State* L, int idx, LazyFields& lazy) {
  if (lazy.built.all()) return 0;
  lazy_entry(L, idx, true);
  std::string url = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  auto* site = current_site();
  if (!site) {
    lua::push_string_protected(L, "site data is only available in on_crawl_complete and on_tab_activate");
    return -1;
  }
  auto record = site->page_record_by_url(url);
  if (!record) {
    lua::push_string_protected(L, "data source: " + record.error().display());  // engine.hpp
    return -1;
  }
  if (!*record) {
    lazy.built.set();
    return 0;
  }
  auto view = view_without_links(**record);
  const auto* outer = lazy.view;
  lazy.view = &view;
  // Protected: no Lua error unwinds through this frame.
  lua_pushcfunction(L, [](lua_State* S) {
    build_all(S, 1, *static_cast<LazyFields*>(lua_touserdata(S, 2)));
    return 0;
  });
  lua_pushvalue(L, idx);
  lua_pushlightuserdata(L, &lazy);
  const bool ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
  lazy.view = outer;
  if (!ok) return -1;
  lazy.built.set();
  return 0;
}

// Builds every field of the page table at idx not built yet and not set by
// the script, for a reading of the whole table.
int fill_fields(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  auto* lazy = lazy_entry(L, idx);
  if (!lazy) return 0;
  if (in_scope(*lazy)) {
    build_all(L, idx, *lazy);
    return 0;
  }
  return lazy->stored ? build_late(L, idx, *lazy) : 0;
}

int page_fill(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return fill_links(L, 1) < 0 || fill_derived(L, 1) < 0 || fill_fields(L, 1) < 0 ? -1 : 0;
}

int page_index(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return lua_pushnil(L), 1;
  std::size_t n;
  const char* key = lua_tolstring(L, 2, &n);
  const std::string_view name(key, n);
  if (name == "links") {
    if (fill_links(L, 1) < 0) return -1;
  } else if (const int f = field_of(name); f < 0) {
    return lua_pushnil(L), 1;
  } else if (auto* lazy = lazy_entry(L, 1); lazy && !lazy->built[f]) {
    if (in_scope(*lazy)) {
      build_field(L, 1, *lazy, f);
      return 1;
    }
    if (lazy->stored && build_late(L, 1, *lazy) < 0) return -1;
  } else if (is_derived(f)) {
    if (fill_derived(L, 1) < 0) return -1;
  } else {
    return lua_pushnil(L), 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  return 1;
}

// A key the script sets before reading it is the script's from then on, as
// in a table built at once: its value, or none, is never built over it.
int page_newindex(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING) {
    std::size_t n;
    const char* key = lua_tolstring(L, 2, &n);
    const std::string_view name(key, n);
    if (name == "links") {
      if (auto* page = call_page(L, 1)) {
        page->links = nullptr;
      } else {
        push_pending_table(L);
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
      }
    } else if (const int f = field_of(name); f >= 0) {
      if (auto* lazy = lazy_entry(L, 1)) lazy->built[f] = true;
    }
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int page_pairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (page_fill(L) < 0) return -1;
  lua_getfield(L, LUA_REGISTRYINDEX, "brinvalk.globals");
  lua_getfield(L, -1, "next");
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

void set_page_metatable(lua_State* L) {
  if (luaL_newmetatable(L, kPageMeta)) {
    const luaL_Reg fns[] = {{"__index", lua::guarded<page_index>},
                            {"__newindex", lua::guarded<page_newindex>},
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
  if (set) {
    auto* slot = static_cast<PendingLinks*>(lua_newuserdatauv(L, sizeof(PendingLinks), 0));
    new (slot) PendingLinks{std::move(set)};
    if (luaL_newmetatable(L, kPendingMeta)) {
      lua_pushcfunction(L, pending_gc);
      lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
  } else {
    // Links read from the site by the page's URL: the URL alone. A userdata
    // with a finalizer for every page of a site walk that never reads its
    // links cost the walk a collection of each.
    push_text(L, url);
  }
  lua_rawset(L, -3);
  lua_pop(L, 1);
  set_page_metatable(L);
}

// The page table's links on top: none, or built on first read.
void set_links(lua_State* L, const PageView& view) {
  if (view.links && view.links->empty()) {
    lua::new_array(L, 0);
    lua_setfield(L, -2, "links");
  } else {
    defer_links(L, view.links, view.record->url);
  }
}

std::vector<std::pair<std::string, std::string>> merged_headers(const core::FetchResult& f) {
  // Headers by lower-cased name; repeated names joined with ", " in arrival order.
  core::HeaderList lowered;
  lowered.reserve(f.headers.size());
  for (const auto& [name, value] : f.headers) lowered.emplace_back(core::ascii_lowercase(name), value);
  std::vector<std::pair<std::string, std::string>> merged;
  for (auto& [name, value] : core::grouped_by_name(std::move(lowered))) {
    if (!merged.empty() && merged.back().first == name)
      merged.back().second += ", " + value;
    else
      merged.emplace_back(std::move(name), std::move(value));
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

std::shared_ptr<const LinkSet> LinkSet::borrowing(const std::vector<core::Link>& links) {
  auto set = std::make_shared<LinkSet>();
  set->borrowed_ = &links;
  return set;
}

LinkSet::Entry LinkSet::operator[](std::size_t i) const {
  if (borrowed_) return core::LinkView::of((*borrowed_)[i]);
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
    const auto n = size();
    external_.resize(n);
    // The links of one page share their source: its host is worked out once.
    std::optional<std::string_view> from;
    std::string from_host;
    // Links one after another mostly name one host: a target that starts
    // with the last plain "scheme://host[:port]" has its verdict.
    std::string_view last;
    bool last_external = false;
    for (std::size_t k = 0; k < n; ++k) {
      const auto link = (*this)[k];
      // A copy shares one text for a run of equal sources.
      if (!from || ((from->data() != link.from.data() || from->size() != link.from.size()) && *from != link.from)) {
        from = link.from;
        from_host = without_www(url_host(link.from));
        last = {};
      }
      const auto to = link.to;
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
  // The store keeps a finding without detail as "", and reads it back so.
  if (i.detail && !i.detail->empty()) set(L, "detail", *i.detail);
}

PageView page_view(const core::PageRecord& page) {
  auto v = view_without_links(page);
  v.links = LinkSet::borrowing(page.data ? page.data->links : kNoLinks);
  return v;
}

PageView stored_page_view(const core::PageRecord& page) {
  auto v = view_without_links(page);
  if (!page.data || !page.data->links.empty()) v.links = make_link_set(page.data ? page.data->links : kNoLinks);
  return v;
}

void push_page(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived) {
  lua_createtable(L, 0, 80);
  for (int f = 0; f < kFieldCount; ++f) {
    if (is_derived(f) && derived == Derived::Later) continue;
    if (push_field(L, view, text_limit, f)) lua_setfield(L, -2, kFieldNames[f]);
  }
  if (derived == Derived::Later) defer_derived(L, view.record->url);
  set_links(L, view);
}

namespace {

void push_lazy_page(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived, bool stored) {
  lua_createtable(L, 0, 16);
  if (!stored && derived == Derived::Now && view.links) {
    t_call_page = CallPage{lua_topointer(L, -1), t_lazy_call, LazyFields{&view, t_lazy_call, text_limit, {}, false},
                           view.links->empty() ? nullptr : view.links};
    set_page_metatable(L);
    if (view.links->empty()) {
      lua_pushliteral(L, "links");
      lua::new_array(L, 0);
      lua_rawset(L, -3);
    }
    return;
  }
  int page = lua_gettop(L);
  push_pending_table(L, kPendingFields);
  lua_pushvalue(L, page);
  auto* slot = static_cast<LazyFields*>(lua_newuserdatauv(L, sizeof(LazyFields), stored ? 1 : 0));
  new (slot) LazyFields{&view, t_lazy_call, text_limit, {}, stored};
  if (stored) {
    push_text(L, view.record->url);
    lua_setiuservalue(L, -2, 1);
  }
  // The analysis's values come from the stored page once it is done, never
  // from the record read before it.
  if (derived == Derived::Later)
    for (int f = kFirstDerived; f < kEndDerived; ++f) slot->built[f] = true;
  lua_rawset(L, -3);
  lua_pop(L, 1);
  if (derived == Derived::Later) defer_derived(L, view.record->url);
  set_page_metatable(L);
  set_links(L, view);
}

}  // namespace

void push_page_lazily(lua_State* L, const PageView& view, std::uint64_t text_limit) {
  push_lazy_page(L, view, text_limit, Derived::Now, false);
}

void push_site_page_lazily(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived) {
  push_lazy_page(L, view, text_limit, derived, true);
}

LazyPageScope::LazyPageScope(const PageView& view) : outer_view_(t_lazy_view), outer_call_(t_lazy_call) {
  t_lazy_view = &view;
  t_lazy_call = ++t_lazy_calls;
}

LazyPageScope::~LazyPageScope() {
  if (t_call_page.call == t_lazy_call) t_call_page = CallPage{};
  t_lazy_view = outer_view_;
  t_lazy_call = outer_call_;
}

}  // namespace brinvalk::plugins::api
