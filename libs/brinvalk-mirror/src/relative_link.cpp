/*
 * Resolves links found in a page against its base URL and works out the relative path from one
 * saved document to another. relative_link drives the rest: resolve_link makes the link absolute,
 * the file and redirect maps lead from that URL to a saved path, and the two paths are compared
 * folder by folder. The `links` functions classify raw link text and need no maps.
 */
#include <array>

#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/util.hpp"

namespace brinvalk::mirror {

namespace links {

std::optional<core::Url> resolve_link(const core::Url& base, std::string_view link,
                                      const core::Url::QueryEncoder* query_encoder) {
  auto text = core::trim_unicode_ws(link);
  if (text.empty() || text.front() == '#') return std::nullopt;
  static constexpr std::array<std::string_view, 8> kSkipped{"javascript:", "mailto:", "tel:", "data:",
                                                            "about:",      "blob:",   "sms:", "file:"};
  for (auto scheme : kSkipped)
    if (core::istarts_with_ascii(text, scheme)) return std::nullopt;
  auto url = core::Url::parse(text, &base, query_encoder);
  if (!url) return std::nullopt;
  if (url->scheme() != "http" && url->scheme() != "https") return std::nullopt;
  return std::move(*url);
}

bool is_relative_link(std::string_view link) {
  auto text = core::trim_unicode_ws(link);
  // Without a base, "//host/x" does not parse either, so it would pass for a relative link if this
  // test were gone.
  if (text.size() >= 2 && text.substr(0, 2) == "//") return false;
  return !core::Url::parse(text).has_value();
}

bool is_path_relative_link(std::string_view link) {
  auto text = core::trim_unicode_ws(link);
  return !text.starts_with('/') && is_relative_link(text);
}

}  // namespace links

namespace paths {

namespace {

bool keeps_byte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '+': case ',': case '-': case '.': case '=': case '@': case '_': case '~':
      return true;
    default:
      return false;
  }
}

// Bytes outside the kept set become %XX, so a file name "a?b:c" is written "a%3Fb%3Ac" and cannot
// be read as a query or a scheme.
void append_link_piece(std::string& out, std::string_view piece) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : piece) {
    if (keeps_byte(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// An empty string gives one empty piece, so the result has at least one element and `size() - 1`
// in relative_link cannot wrap.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find('/', start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

}  // namespace

std::optional<RelativeLink> relative_link(const FileMap& files, const RedirectMap& redirects, std::string_view link,
                                          const core::Url& base, std::string_view document_path,
                                          const core::Url::QueryEncoder* query_encoder) {
  auto text = core::trim_unicode_ws(link);
  auto resolved = links::resolve_link(base, text, query_encoder);
  if (!resolved) return std::nullopt;
  std::string key = util::url_without_fragment(*resolved);
  const std::string* target = nullptr;
  for (int hops = 0;;) {
    if (auto it = files.find(key); it != files.end()) {
      target = &it->second;
      break;
    }
    auto r = redirects.find(key);
    if (r == redirects.end()) break;
    // Follows at most 24 redirects, so a cycle in the map ends the search.
    if (++hops >= 25) break;
    key = r->second;
  }
  if (!target) {
    // An unsaved target gets its absolute URL, since the relative form would point into the
    // mirror; a link that names its own host gets no replacement.
    if (links::is_relative_link(text)) return RelativeLink{std::string(resolved->href()), false};
    return std::nullopt;
  }
  auto d = split(document_path);
  auto t = split(*target);
  std::size_t d_folders = d.size() - 1, t_folders = t.size() - 1;
  std::size_t common = 0;
  while (common < d_folders && common < t_folders && d[common] == t[common]) ++common;
  std::string out;
  // From "h/a/b.html" to "h/c/d.html" one folder is shared, so the result is "../c/d.html".
  for (std::size_t i = common; i < d_folders; ++i) out += "../";
  for (std::size_t i = common; i < t.size(); ++i) {
    if (i > common) out += '/';
    append_link_piece(out, t[i]);
  }
  // The fragment comes from the link itself, since the lookup key had it cut off.
  if (auto frag = resolved->fragment()) {
    out += '#';
    out += *frag;
  }
  return RelativeLink{std::move(out), true};
}

}  // namespace paths

}  // namespace brinvalk::mirror
