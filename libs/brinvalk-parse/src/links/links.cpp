#include "brinvalk/parse/links.hpp"

#include "links/url_glue.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using core::LinkPosition;
using html::Node;
using html::Tag;

std::optional<std::string> LinkBase::resolve(std::string_view raw) const {
  raw = core::trim_ascii_ws(raw);
  if (raw.empty() || raw.front() == '#') return std::nullopt;
  auto r = normalizer_.resolve(&base_, raw);
  if (!r) return std::nullopt;  // errors are not reported
  return std::move(*r);
}

void LinkBase::apply_base_href(std::string_view href) {
  if (auto url = resolve(href)) base_ = core::url_utils::LinkBase(*url);
}

namespace {

std::optional<LinkPosition> region_word(std::string_view lowered) {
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
    if (w == lowered) return p;
  return std::nullopt;
}

std::optional<LinkPosition> role_word(std::string_view role) {
  std::string r = core::ascii_lowercase(core::trim_unicode_ws(role));
  if (r == "navigation") return LinkPosition::Nav;
  if (r == "banner") return LinkPosition::Header;
  if (r == "main") return LinkPosition::Content;
  if (r == "complementary") return LinkPosition::Aside;
  if (r == "contentinfo") return LinkPosition::Footer;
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

LinkPosition classify_link_position(Node element) {
  for (Node a = element.parent(); a; a = a.parent()) {
    if (!a.is_element()) continue;
    if (auto role = a.attr("role"))
      if (auto p = role_word(*role)) return *p;
    switch (a.tag()) {
      case Tag::Nav: return LinkPosition::Nav;
      case Tag::Main:
      case Tag::Article: return LinkPosition::Content;
      case Tag::Aside: return LinkPosition::Aside;
      case Tag::Header:
      case Tag::Footer:
        if (inside_sectioning(a)) continue;  // neither it nor its classes decide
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
          if (auto p = region_word(core::ascii_lowercase(c.substr(i, j - i)))) return *p;
        i = j;
      }
    }
    if (auto id = a.attr("id"); id && !id->empty())
      if (auto p = region_word(core::ascii_lowercase(*id))) return *p;
  }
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
  if (i == t.size() || t[i] != ':') return core::LinkPathType::PathRelative;
  if (parses_as_absolute_url(t)) return core::LinkPathType::Absolute;
  return core::LinkPathType::PathRelative;
}

bool is_relative_url(std::string_view url) {
  auto t = core::trim_unicode_ws(url);
  return !(core::istarts_with_ascii(t, "http://") || core::istarts_with_ascii(t, "https://"));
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
