// The page object and the maps of the records inside it.
#include <lua.hpp>

#include "api/records.hpp"
#include "api/register.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::api {
namespace {

void push_text(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }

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

// The host of "http(s)://host[:port][/?#...]" when it needs none of the URL
// parser's rewriting (percent signs, user info, IPv6 or IPv4 forms,
// non-ASCII, a backslash); none otherwise. Pages hold hundreds of links.
std::optional<std::string> plain_host(std::string_view url) {
  std::size_t start;
  if (url.rfind("https://", 0) == 0)
    start = 8;
  else if (url.rfind("http://", 0) == 0)
    start = 7;
  else
    return std::nullopt;
  std::size_t end = start;
  while (end < url.size() && url[end] != '/' && url[end] != ':' && url[end] != '?' && url[end] != '#') {
    char c = url[end];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return std::nullopt;
    ++end;
  }
  if (end == start) return std::nullopt;
  if (end < url.size() && url[end] == ':') {
    auto p = end + 1;
    while (p < url.size() && url[p] >= '0' && url[p] <= '9') ++p;
    if (p < url.size() && url[p] != '/' && url[p] != '?' && url[p] != '#') return std::nullopt;
  }
  std::string host = core::ascii_lowercase(url.substr(start, end - start));
  // A last label that starts with a digit may be an IPv4 form ("0x7f.1").
  auto dot = host.find_last_of('.', host.size() > 1 && host.back() == '.' ? host.size() - 2 : std::string::npos);
  char first = host[dot == std::string::npos ? 0 : dot + 1];
  if (first >= '0' && first <= '9') return std::nullopt;
  if (host.find("..") != std::string::npos || host.front() == '.') return std::nullopt;
  return host;
}

}  // namespace

std::string url_host(std::string_view url) {
  if (auto h = plain_host(url)) return std::move(*h);
  auto u = core::Url::parse(url);
  if (!u || !u->has_host()) return "";
  return core::ascii_lowercase(u->hostname());
}

bool same_host(std::string_view a, std::string_view b) {
  auto ha = url_host(a), hb = url_host(b);
  if (ha.empty()) return false;
  auto strip = [](std::string& h) {
    if (h.size() >= 4 && h.compare(0, 4, "www.") == 0) h.erase(0, 4);
  };
  strip(ha);
  strip(hb);
  return ha == hb;
}

namespace {

std::string without_www(std::string h) {
  if (h.size() >= 4 && h.compare(0, 4, "www.") == 0) h.erase(0, 4);
  return h;
}

// The links of one page share their source: its host is worked out once.
void push_link_from(lua_State* L, const core::Link& l, const std::string* from_host);

}  // namespace

void push_link(lua_State* L, const core::Link& l) { push_link_from(L, l, nullptr); }

namespace {
void push_link_from(lua_State* L, const core::Link& l, const std::string* from_host) {
  lua_createtable(L, 0, 12);
  set(L, "from", l.from);
  set(L, "to", l.to);
  set(L, "kind", word(kLinkKinds, l.kind));
  set(L, "anchor", l.anchor);
  set(L, "alt", l.alt);
  set(L, "nofollow", l.nofollow);
  set(L, "position", word(kPositions, l.position));
  set(L, "path_type", word(kPathTypes, l.path_type));
  set(L, "target", l.target);
  set(L, "rel", l.rel);
  set(L, "in_rendered_only", l.in_rendered_only);
  bool same;
  if (from_host)
    same = !from_host->empty() && *from_host == without_www(url_host(l.to));
  else
    same = same_host(l.from, l.to);
  set(L, "external", !same);
}
}  // namespace

void push_issue(lua_State* L, const core::Issue& i) {
  lua_createtable(L, 0, 3);
  set(L, "issue_id", i.issue_id);
  set(L, "url", i.url);
  set(L, "detail", i.detail);
}

void push_page(lua_State* L, const core::PageRecord& page, std::uint64_t text_limit,
               const std::vector<core::Link>* links) {
  static const std::vector<std::string> none;
  const auto& f = page.fetch;
  const core::PageData* d = page.data ? &*page.data : nullptr;
  lua_createtable(L, 0, 80);
  set(L, "url", page.url);
  set(L, "final_url", f.final_url);
  std::string scheme, path, host;
  if (auto u = core::Url::parse(page.url)) {
    scheme = std::string(u->scheme());
    path = std::string(u->pathname());
    if (u->has_host()) host = core::ascii_lowercase(u->hostname());
  }
  set(L, "host", host);
  set(L, "path", path);
  set(L, "scheme", scheme);
  set(L, "is_https", scheme == "https");
  set_int(L, "status", f.status);
  set(L, "status_text", f.status_text);
  set(L, "content_type", f.content_type);
  set_int(L, "size_bytes", f.size_bytes);
  set_int(L, "response_ms", f.response_ms);
  if (f.error) set(L, "fetch_error", word(kFetchErrors, f.error->first));
  {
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
    set_map(L, "headers", merged, [&](const std::string& v) { push_text(L, v); });
  }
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
  set(L, "indexability_reason", page.indexability_reason);
  set(L, "blocked_by_robots", page.blocked_by_robots);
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
  std::string_view text = d ? std::string_view(d->text) : std::string_view();
  if (text.size() > text_limit) {
    std::size_t k = text_limit;
    while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    text = text.substr(0, k);
  }
  set(L, "text", text);
  set_int(L, "html_len", d ? d->html_len : 0);
  set_int(L, "body_text_len", d ? d->body_text_len : 0);
  set(L, "content_hash", d ? std::string_view(d->content_hash) : std::string_view());
  static const std::vector<core::Link> no_links;
  static const std::vector<core::ImageRef> no_images;
  static const std::vector<core::HreflangRef> no_hreflang;
  static const std::vector<core::FormInfo> no_forms;
  std::optional<std::string> cached_from;
  std::string cached_from_url;
  set_list(L, "links", links ? *links : d ? d->links : no_links, [&](const core::Link& l) {
    if (!cached_from || l.from != cached_from_url) {
      cached_from_url = l.from;
      auto h = url_host(l.from);
      cached_from = h.empty() ? std::string() : without_www(std::move(h));
    }
    push_link_from(L, l, &*cached_from);
  });
  set_list(L, "images", d ? d->images : no_images, [&](const core::ImageRef& im) { push_image(L, im); });
  set_list(L, "hreflang", d ? d->hreflang : no_hreflang, [&](const core::HreflangRef& h) {
    lua_createtable(L, 0, 3);
    set(L, "lang", h.lang);
    set(L, "url", h.url);
    set(L, "source", word(kSources, h.source));
  });
  if (d) {
    set_map(L, "og", d->og, [&](const std::string& v) { push_text(L, v); });
    set_map(L, "twitter", d->twitter, [&](const std::string& v) { push_text(L, v); });
  }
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
  if (d) {
    set_map(L, "custom_extraction", d->custom_extraction, [&](const std::vector<std::string>& v) { push_strings(L, v); });
    set_map(L, "custom_search", d->custom_search, [&](bool v) { lua_pushboolean(L, v); });
  }
}

}  // namespace brinvalk::plugins::api
