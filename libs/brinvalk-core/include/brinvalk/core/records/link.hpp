#pragma once
// A page's references to other resources: links, images, hreflang
// alternates and forms. The numbers of the link enumerations are stored in
// the crawl file's links table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core {

enum class LinkKind : std::uint8_t {
  Hyperlink, Image, Css, Js, Media, Canonical, Next, Prev, Hreflang, Amp, MetaRefresh, Iframe,
  MobileAlt, Sitemap, Redirect,
};
enum class LinkPosition : std::uint8_t { Nav, Header, Content, Aside, Footer, Unknown };
// How the address was written: "//x" protocol-relative, "/x" root-relative,
// an absolute URL, else path-relative.
enum class LinkPathType : std::uint8_t { Absolute, RootRelative, ProtocolRelative, PathRelative };
enum class HreflangSource : std::uint8_t { Html, Header, Sitemap };

struct Link {
  std::string from;
  std::string to;
  LinkKind kind = LinkKind::Hyperlink;
  std::string anchor;
  std::optional<std::string> alt;
  bool nofollow = false;
  LinkPosition position = LinkPosition::Unknown;
  LinkPathType path_type = LinkPathType::Absolute;
  std::optional<std::string> target;
  std::optional<std::string> rel;
  bool in_rendered_only = false;
  // The anchor names an item of an API reference: every word of it is set
  // as code, or it is the item the link's fragment names. A method, type or
  // keyword name such as "read" or "continue" says what it opens, however
  // generic it reads.
  bool anchor_names_item = false;

  bool operator==(const Link&) const = default;
};

// A link read in place: its texts live as long as what they were read from
// (a page's links are read by the hundred and most are copied once more).
struct LinkView {
  std::string_view from, to, anchor;
  std::optional<std::string_view> alt, target, rel;
  LinkKind kind = LinkKind::Hyperlink;
  LinkPosition position = LinkPosition::Unknown;
  LinkPathType path_type = LinkPathType::Absolute;
  bool nofollow = false, in_rendered_only = false, anchor_names_item = false;

  static LinkView of(const Link& l) {
    auto opt = [](const std::optional<std::string>& v) {
      return v ? std::optional<std::string_view>(*v) : std::nullopt;
    };
    return {l.from, l.to, l.anchor, opt(l.alt), opt(l.target), opt(l.rel), l.kind, l.position, l.path_type,
            l.nofollow, l.in_rendered_only, l.anchor_names_item};
  }
  Link owned() const {
    auto opt = [](const std::optional<std::string_view>& v) {
      return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    return {std::string(from), std::string(to), kind, std::string(anchor), opt(alt), nofollow, position, path_type,
            opt(target), opt(rel), in_rendered_only, anchor_names_item};
  }
};

struct ImageRef {
  std::string src;
  std::optional<std::string> alt;
  std::optional<std::string> title;
  std::optional<std::string> width;   // as written ("100%" stays text)
  std::optional<std::string> height;
  std::vector<std::string> srcset;
  bool is_background = false;  // a CSS url() in a style attribute

  bool operator==(const ImageRef&) const = default;
};

struct HreflangRef {
  std::string lang;
  std::string url;
  HreflangSource source = HreflangSource::Html;

  bool operator==(const HreflangRef&) const = default;
};

struct FormInfo {
  std::optional<std::string> action;
  std::optional<std::string> method;

  bool operator==(const FormInfo&) const = default;
};

}  // namespace brinvalk::core
