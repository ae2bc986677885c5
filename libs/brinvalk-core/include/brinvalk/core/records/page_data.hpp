#pragma once
// What the HTML parser makes of one page. Plain records: their stored forms
// belong to the store's codec.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/ordered_map.hpp"

namespace brinvalk::core {

enum class LinkKind : std::uint8_t {
  Hyperlink,
  Image,
  Css,
  Js,
  Media,
  Canonical,
  Next,
  Prev,
  Hreflang,
  Amp,
  MetaRefresh,
  Iframe,
  MobileAlt,
  Sitemap,
  Redirect,
};

enum class LinkPosition : std::uint8_t { Nav, Header, Content, Aside, Footer, Unknown };

// How the raw URL of a link was written.
enum class PathType : std::uint8_t { Absolute, RootRelative, ProtocolRelative, PathRelative };

enum class ResourceType : std::uint8_t { Html, Js, Css, Image, Pdf, Media, Font, Other, Unknown };

struct Link {
  std::string from;  // the page URL
  std::string to;    // the resolved target
  LinkKind kind = LinkKind::Hyperlink;
  std::string anchor;
  std::optional<std::string> alt;
  bool nofollow = false;
  LinkPosition position = LinkPosition::Unknown;
  PathType path_type = PathType::Absolute;
  std::optional<std::string> target;  // raw target attribute
  std::optional<std::string> rel;     // raw rel value; a meta refresh's text
  bool in_rendered_only = false;
  bool operator==(const Link&) const = default;
};

struct ImageRef {
  std::string src;
  std::vector<std::string> srcset;
  std::optional<std::string> alt;  // as written
  std::optional<std::string> title;
  std::optional<std::string> width;
  std::optional<std::string> height;
  bool is_background = false;  // a CSS url() background
  bool operator==(const ImageRef&) const = default;
};

enum class HreflangSource : std::uint8_t { Html, Header, Sitemap };

struct HreflangRef {
  std::string lang;
  std::string url;
  HreflangSource source = HreflangSource::Html;
  bool operator==(const HreflangRef&) const = default;
};

struct FormInfo {
  std::optional<std::string> action;
  std::optional<std::string> method;  // lower case
  bool operator==(const FormInfo&) const = default;
};

struct Directives {
  bool noindex = false;
  bool nofollow = false;
  bool none = false;
  bool noarchive = false;
  bool nosnippet = false;
  bool noimageindex = false;
  std::vector<std::string> meta_robots;  // trimmed, lower-cased, document order
  std::vector<std::string> x_robots;     // trimmed, lower-cased, received order
  bool outside_head = false;
  std::optional<std::string> max_snippet;
  std::optional<std::string> max_image_preview;
  std::optional<std::string> max_video_preview;
  std::optional<std::string> unavailable_after;  // kept as text
  bool operator==(const Directives&) const = default;
};

struct StructuredData {
  std::vector<std::string> json_ld;  // every block's trimmed text
  std::vector<std::string> microdata_types;
  std::vector<std::string> rdfa_types;
  std::vector<std::string> types;  // short names, first appearance first
  std::vector<std::string> parse_errors;
  bool operator==(const StructuredData&) const = default;
};

struct PageData {
  std::uint64_t html_len = 0;  // bytes of HTML input before decoding and cuts
  std::uint64_t head_count = 0;
  std::uint64_t body_count = 0;
  bool has_head = false;
  std::optional<std::string> charset;
  std::string text;  // visible content text
  std::uint64_t body_text_len = 0;
  std::uint64_t word_count = 0;
  std::uint64_t sentence_count = 0;
  std::string content_hash;  // 32 hex digits, or empty
  std::uint64_t simhash = 0;
  OrderedMap<bool> custom_search;
  OrderedMap<std::vector<std::string>> custom_extraction;

  std::vector<std::string> titles;
  std::vector<std::string> meta_descriptions;
  std::vector<std::string> meta_keywords;
  std::vector<std::string> h1;
  std::vector<std::string> h2;
  std::vector<std::string> canonicals;
  bool canonical_relative = false;
  Directives directives;
  std::optional<std::string> lang;
  std::optional<std::string> viewport;
  std::optional<std::string> meta_refresh;
  std::optional<std::string> amp_html_url;
  std::optional<std::string> article_modified;
  std::optional<std::string> article_published;
  std::vector<Link> links;
  std::vector<ImageRef> images;
  std::vector<HreflangRef> hreflang;
  OrderedMap<std::string> og;
  OrderedMap<std::string> twitter;
  StructuredData structured;
  std::vector<FormInfo> forms;
  std::vector<std::string> elements_outside_head;
  std::uint64_t toc_links = 0;
  std::uint64_t tables = 0;
  std::uint64_t lists = 0;
  bool is_amp = false;
  std::optional<std::uint64_t> unnamed_links;  // present on every parsed HTML page
  // custom_js is filled by the renderer, never by the parser; it joins with it.

  bool operator==(const PageData&) const = default;
};

}  // namespace brinvalk::core
