/*
 * Turns link texts found on a page into normalised URLs and sorts links by page region and by
 * form. A LinkBase holds the base URL; resolve() first tries resolve_plain(), which joins strings
 * from the stored origin_ and path_, and hands whatever that declines to normalizer_. Those two
 * strings are copies from base_, so prepare_plain() has to run after each change of the base. The
 * remaining functions keep no state: they look at a node's ancestors, at the raw link text or at
 * the value of a Link header.
 */
#include "brinvalk/parse/links.hpp"

#include <array>
#include <cstdint>

#include "links/url_glue.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using core::LinkPosition;
using html::Node;
using html::Tag;

LinkBase::LinkBase(std::string_view page_url, const core::CrawlConfig& config, Encoding encoding)
    : query_encoder_(url_query_encoder(encoding)),
      normalizer_(config.url_rewrite, core::url_utils::keeps_url_logins(config.start_urls)),
      base_(page_url, query_encoder_),
      plain_rewrite_(!config.url_rewrite.remove_all_parameters && config.url_rewrite.remove_parameters.empty() &&
                     config.url_rewrite.regex_replace.empty() && !config.url_rewrite.lowercase) {
  prepare_plain();
}

// Trimming comes first so that a link of white space counts as empty; an empty or fragment-only
// link yields nothing instead of the page itself. A refusal by the plain way is no failure, it
// only sends the link to the normaliser.
std::optional<std::string> LinkBase::resolve(std::string_view raw) const {
  raw = core::trim_ascii_ws(raw);
  if (raw.empty() || raw.front() == '#') return std::nullopt;
  if (std::string out; resolve_plain(raw, out)) return out;
  auto r = normalizer_.resolve(&base_, raw);
  if (!r) return std::nullopt;  // errors are not reported
  return std::move(*r);
}

// The href is resolved like a link, so a relative one builds on the base set so far. When it
// yields no URL, the old base stays.
void LinkBase::apply_base_href(std::string_view href) {
  if (auto url = resolve(href)) {
    base_ = core::url_utils::LinkBase(*url, query_encoder_);
    prepare_plain();
  }
}

// plain_ is cleared first so that each early return leaves the short way off. Configured rewrites
// also keep it off, since joining strings would skip them.
void LinkBase::prepare_plain() {
  plain_ = false;
  auto url = base_.url();
  if (!plain_rewrite_ || !url) return;
  const core::Url& b = **url;
  const auto host = b.hostname();
  const auto path = b.pathname();
  // Normalisation would change such a base itself (trailing dots of the
  // host, percent escapes, a login), so its links take the full way.
  if ((b.scheme() != "http" && b.scheme() != "https") || host.empty() || host.back() == '.' || b.has_credentials() ||
      b.has_opaque_path() || path.empty() || path.front() != '/' || path.find('%') != std::string_view::npos)
    return;
  // The length is a pointer difference, which relies on pathname() being a view into href(). With
  // scheme https, host h and path /a/b, origin_ is everything before /a/b and has no slash at its
  // end.
  origin_.assign(b.href().substr(0, std::size_t(path.data() - b.href().data())));
  path_.assign(path);
  plain_ = true;
}

namespace {

// Characters that stand for themselves in the path or query of an http(s)
// URL and need no normalisation: no escapes, white space, backslashes or
// characters the parser would percent-encode.
enum : std::uint8_t { kPathChar = 1, kQueryChar = 2 };
constexpr std::array<std::uint8_t, 256> kPlainChars = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool path = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (char p : std::string_view("-._~!$&'()*+,;=:@/")) path = path || c == p;
    // The single quote counts in a path but not in a query, where the URL standard escapes it for
    // http(s). A question mark is the reverse: it ends a path but may recur in a query.
    t[c] = (path ? kPathChar : 0) | ((path && c != '\'') || c == '?' ? kQueryChar : 0);
  }
  return t;
}();

bool all_plain(std::string_view s, std::uint8_t kind) {
  // The cast keeps the index in 0 to 255 where char is signed. Bytes from 128 up have no bit in
  // the table, so non-ASCII text fails here.
  for (char c : s)
    if (!(kPlainChars[static_cast<unsigned char>(c)] & kind)) return false;
  return true;
}

}  // namespace

// Builds the URL by copying, or returns false to send the link the full way; out may then hold a
// part and must not be used. With base path /a/b/c, the link ../d copies the directory /a/b, cuts
// it to /a and adds /d, giving /a/d.
bool LinkBase::resolve_plain(std::string_view raw, std::string& out) const {
  if (!plain_) return false;
  std::string_view s = raw.substr(0, raw.find('#'));  // the fragment is dropped
  std::string_view path = s, query;
  const auto q = s.find('?');
  if (q != std::string_view::npos) {
    path = s.substr(0, q);
    query = s.substr(q + 1);
  }
  if (!all_plain(path, kPathChar) || !all_plain(query, kQueryChar)) return false;
  // A scheme ("name:" before any slash) or a host ("//") takes the full way.
  if (path.substr(0, path.find('/')).find(':') != std::string_view::npos || path.starts_with("//")) return false;

  out.reserve(origin_.size() + path_.size() + s.size() + 1);
  out.assign(origin_);
  if (path.empty()) {
    if (q == std::string_view::npos) return false;
    out.append(path_);  // "?q" keeps the base's path
  } else {
    const std::size_t root = out.size();
    if (path.front() == '/') {
      path.remove_prefix(1);
    } else {
      out.append(path_, 0, path_.rfind('/'));  // the base's directory
    }
    for (;;) {
      const auto slash = path.find('/');
      const std::string_view segment = path.substr(0, slash);
      const bool last = slash == std::string_view::npos;
      if (segment == "..") {
        // The size check stops surplus ".." segments at the root; without it rfind would cut into
        // the slashes of the origin.
        if (out.size() > root) out.resize(out.rfind('/'));
        // A final ".." or "." names a directory and keeps a closing slash: /a/.. ends as /.
        if (last) out.push_back('/');
      } else if (segment == ".") {
        if (last) out.push_back('/');
      } else {
        out.push_back('/');
        out.append(segment);
      }
      if (last) break;
      path.remove_prefix(slash + 1);
    }
  }
  if (!query.empty()) {
    out.push_back('?');
    out.append(query);
  }
  return true;
}

namespace {

// The word must match as a whole, ignoring ASCII case: Footer matches, footer-links does not.
std::optional<LinkPosition> region_word(std::string_view word) {
  static constexpr std::pair<std::string_view, LinkPosition> kWords[] = {
      {"footer", LinkPosition::Footer},      {"site-footer", LinkPosition::Footer},
      {"page-footer", LinkPosition::Footer}, {"header", LinkPosition::Header},
      {"site-header", LinkPosition::Header}, {"page-header", LinkPosition::Header},
      {"nav", LinkPosition::Nav},            {"navbar", LinkPosition::Nav},
      {"navigation", LinkPosition::Nav},     {"main-nav", LinkPosition::Nav},
      {"main-navigation", LinkPosition::Nav}, {"site-nav", LinkPosition::Nav},
      {"sidebar", LinkPosition::Aside},      {"site-sidebar", LinkPosition::Aside},
  };
  for (const auto& [w, p] : kWords)
    if (core::iequals_ascii(word, w)) return p;
  return std::nullopt;
}

// The whole trimmed attribute is compared, so a list of several roles gives nothing and the caller
// goes on to the tag.
std::optional<LinkPosition> role_word(std::string_view role) {
  auto r = core::trim_unicode_ws(role);
  if (core::iequals_ascii(r, "navigation")) return LinkPosition::Nav;
  if (core::iequals_ascii(r, "banner")) return LinkPosition::Header;
  if (core::iequals_ascii(r, "main")) return LinkPosition::Content;
  if (core::iequals_ascii(r, "complementary")) return LinkPosition::Aside;
  if (core::iequals_ascii(r, "contentinfo")) return LinkPosition::Footer;
  return std::nullopt;
}

bool inside_sectioning(Node el) {
  for (Node a = el.parent(); a; a = a.parent()) {
    if (!a.is_element()) continue;
    switch (a.tag()) {
      case Tag::Nav: case Tag::Main: case Tag::Aside: case Tag::Article: case Tag::Section: return true;
      default: break;
    }
  }
  return false;
}

}  // namespace

// Role, tag, class and id are asked in that order and the first answer wins, so a nav element with
// the class footer is Nav. Among several class words the first known one counts.
std::optional<LinkPosition> own_link_position(Node a) {
  if (!a.is_element()) return std::nullopt;
  if (auto role = a.attr("role"))
    if (auto p = role_word(*role)) return *p;
  switch (a.tag()) {
    case Tag::Nav: return LinkPosition::Nav;
    case Tag::Main:
    case Tag::Article: return LinkPosition::Content;
    case Tag::Aside: return LinkPosition::Aside;
    case Tag::Header:
    case Tag::Footer:
      if (inside_sectioning(a)) return std::nullopt;  // neither it nor its classes decide
      return a.tag() == Tag::Header ? LinkPosition::Header : LinkPosition::Footer;
    default: break;
  }
  if (auto cls = a.attr("class")) {
    std::string_view c = *cls;
    std::size_t i = 0;
    while (i < c.size()) {
      while (i < c.size() && is_ascii_ws(c[i])) ++i;
      std::size_t j = i;
      while (j < c.size() && !is_ascii_ws(c[j])) ++j;
      if (j > i)
        if (auto p = region_word(c.substr(i, j - i))) return *p;
      i = j;
    }
  }
  if (auto id = a.attr("id"); id && !id->empty())
    if (auto p = region_word(*id)) return *p;
  return std::nullopt;
}

// The walk starts at the parent, so the link's own role or class has no say. The nearest ancestor
// with an answer wins: a nav inside a footer gives Nav.
LinkPosition classify_link_position(Node element) {
  for (Node a = element.parent(); a; a = a.parent())
    if (auto p = own_link_position(a)) return *p;
  return LinkPosition::Content;
}

core::LinkPathType classify_path_type(std::string_view raw) {
  auto t = core::trim_unicode_ws(raw);
  if (t.substr(0, 2) == "//") return core::LinkPathType::ProtocolRelative;
  if (t.substr(0, 1) == "/") return core::LinkPathType::RootRelative;
  // Without a scheme ("name:") the text cannot parse on its own.
  std::size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (t.empty() || !alpha(t[0])) return core::LinkPathType::PathRelative;
  while (i < t.size() && (alpha(t[i]) || (t[i] >= '0' && t[i] <= '9') || t[i] == '+' || t[i] == '-' || t[i] == '.')) ++i;
  // The scan stops at the first character a scheme cannot have, so in a/b:c it ends at the slash
  // and the colon is not reached.
  if (i == t.size() || t[i] != ':') return core::LinkPathType::PathRelative;
  if (parses_as_absolute_url(t)) return core::LinkPathType::Absolute;
  return core::LinkPathType::PathRelative;
}

bool is_relative_url(std::string_view url) {
  auto t = core::trim_unicode_ws(url);
  if (core::istarts_with_ascii(t, "http://") || core::istarts_with_ascii(t, "https://")) return false;
  // A URL of another scheme (file:, ftp:) is absolute, though no crawler can
  // follow it; "http:x" and the like stay relative.
  if (classify_path_type(t) != core::LinkPathType::Absolute) return true;
  return core::istarts_with_ascii(t, "http:") || core::istarts_with_ascii(t, "https:");
}

namespace {

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t j = i;
    if (!core::is_unicode_whitespace(core::utf8_next(s, j))) break;
    i = j;
  }
  return i;
}

}  // namespace

// Reads each entry as a target in angle brackets followed by parameters. Text before an opening
// bracket is skipped, and a missing bracket ends the loop with the entries read so far. A title of
// "x, <y" keeps its comma, as that stands in quotes.
std::vector<LinkHeaderEntry> parse_link_header(std::string_view value) {
  std::vector<LinkHeaderEntry> out;
  std::string_view rest = core::trim_unicode_ws(value);
  while (!rest.empty()) {
    auto lt = rest.find('<');
    if (lt == std::string_view::npos) break;
    auto gt = rest.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    LinkHeaderEntry entry;
    entry.url = std::string(core::trim_unicode_ws(rest.substr(lt + 1, gt - lt - 1)));
    // The parameters run to the first comma outside quotes that is followed
    // by "<" after optional white space.
    std::size_t i = gt + 1, end = rest.size();
    bool quoted = false;
    for (; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        std::size_t k = skip_ws(rest, i + 1);
        if (k < rest.size() && rest[k] == '<') {
          end = i;
          break;
        }
      }
    }
    std::string_view params = rest.substr(gt + 1, end - gt - 1);
    std::size_t start = 0;
    quoted = false;
    // k runs one past the last byte so that the final parameter, which has no semicolon after it,
    // is emitted too.
    for (std::size_t k = 0; k <= params.size(); ++k) {
      if (k < params.size()) {
        if (params[k] == '"') quoted = !quoted;
        if (params[k] != ';' || quoted) continue;
      }
      auto piece = core::trim_unicode_ws(params.substr(start, k - start));
      start = k + 1;
      if (piece.empty()) continue;
      std::string name, val;
      if (auto eq = piece.find('='); eq != std::string_view::npos) {
        name = std::string(core::trim_unicode_ws(piece.substr(0, eq)));
        auto v = core::trim_unicode_ws(piece.substr(eq + 1));
        while (!v.empty() && v.front() == '"') v.remove_prefix(1);
        while (!v.empty() && v.back() == '"') v.remove_suffix(1);
        val = std::string(v);
      } else {
        name = std::string(piece);
      }
      entry.params.emplace_back(core::ascii_lowercase(name), std::move(val));
    }
    out.push_back(std::move(entry));
    if (end >= rest.size()) break;
    rest = rest.substr(end);
    while (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  }
  return out;
}

}  // namespace brinvalk::parse
