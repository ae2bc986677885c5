/*
 * Finds the links of an HTML document in one forward pass over its bytes, without building a tree.
 * scan_tags moves from tag to tag: read_start_tag cuts a start tag into attributes, handle_tag
 * picks the values that are links, and style text goes to the CSS scanner. Links are recorded as
 * byte offsets into the document, so an HtmlScan has meaning only together with the same bytes.
 * link_text later turns one such span into decoded text. The base address, charset and robots
 * settings are gathered even from tags that the filter leaves out.
 */
#include "brinvalk/mirror/html.hpp"

#include <array>

#include "brinvalk/core/text.hpp"

namespace brinvalk::mirror::html {

namespace {

bool is_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The offsets count from the start of the document. In a document that is just <a href="x">, the
// attribute spans 3 to 11, quotes included, and the value spans 9 to 10 without them. A missing or
// empty value has equal start and end.
struct Attr {
  std::string name;
  std::size_t value_start, value_end, attr_start, attr_end;
  bool has_value() const { return value_end > value_start; }
};

struct Tag {
  std::string name;
  std::vector<Attr> attrs;

  // When an attribute is repeated the first one counts, as in a browser.
  const Attr* first(std::string_view n) const {
    for (const auto& a : attrs)
      if (a.name == n) return &a;
    return nullptr;
  }
};

bool passes(const TagFilter& f, const std::string& name) {
  // An empty follow set lets each tag through, and ignore wins over follow.
  return (f.follow.empty() || f.follow.count(name) > 0) && f.ignore.count(name) == 0;
}

// Reads the start tag whose "<" is at p; returns where reading goes on.
std::size_t read_start_tag(std::string_view doc, std::size_t p, Tag& tag) {
  const std::size_t n = doc.size();
  std::size_t q = p + 1;
  while (q < n && !is_ws(doc[q]) && doc[q] != '/' && doc[q] != '>') ++q;
  tag.name = core::ascii_lowercase(doc.substr(p + 1, q - p - 1));
  while (q < n) {
    const char c = doc[q];
    // Stray slashes and equals signs are skipped here, so a name below starts with some other
    // character and is at least one byte long. That moves q forward on each turn and lets the loop
    // end.
    if (is_ws(c) || c == '/' || c == '=') {
      ++q;
      continue;
    }
    if (c == '>') return q + 1;
    const std::size_t name_start = q;
    while (q < n && !is_ws(doc[q]) && doc[q] != '/' && doc[q] != '=' && doc[q] != '>') ++q;
    // Starts out as an attribute without a value: an empty span right after its name. The branches
    // below widen it.
    Attr a{core::ascii_lowercase(doc.substr(name_start, q - name_start)), q, q, name_start, q};
    // r looks past blanks for an "=" while q stays put, so in "disabled name=x" the first name
    // stays without a value and the second is read on its own.
    std::size_t r = q;
    while (r < n && is_ws(doc[r])) ++r;
    if (r < n && doc[r] == '=') {
      ++r;
      while (r < n && is_ws(doc[r])) ++r;
      if (r >= n) {
        a.value_start = a.value_end = a.attr_end = n;
        q = n;
      } else if (doc[r] == '"' || doc[r] == '\'') {
        auto close = doc.find(doc[r], r + 1);
        a.value_start = r + 1;
        // A quote that is not closed runs to the end of the document, which also ends the tag
        // there.
        a.value_end = close == std::string_view::npos ? n : close;
        a.attr_end = close == std::string_view::npos ? n : close + 1;
        q = a.attr_end;
      } else {
        // A slash does not end an unquoted value, so href=/a/b stays whole.
        std::size_t e = r;
        while (e < n && !is_ws(doc[e]) && doc[e] != '>') ++e;
        a.value_start = r;
        a.value_end = a.attr_end = e;
        q = e;
      }
    }
    tag.attrs.push_back(std::move(a));
  }
  // The document ended inside the tag; what was read of it is still handed on.
  return n;
}

std::string ascii_lower_view(std::string_view doc, const Attr& a) {
  return core::ascii_lowercase(doc.substr(a.value_start, a.value_end - a.value_start));
}

std::string_view value_of(std::string_view doc, const Attr& a) {
  return doc.substr(a.value_start, a.value_end - a.value_start);
}

std::string_view trim_utf8_ws(std::string_view s) { return core::trim_unicode_ws(s); }

// The character reference whose "&" is at `amp`, with `end` set past its ";".
std::optional<char32_t> reference_at(std::string_view text, std::size_t amp, std::size_t& end) {
  // The ";" has to lie within 11 bytes of the "&", which leaves room for a name of 10. The bound
  // keeps text with many bare "&" from being searched to its end each time. On failure "end" is
  // left alone and the caller keeps the "&" as text.
  const std::size_t window_end = std::min(text.size(), amp + 12);
  std::size_t semi = amp + 1;
  while (semi < window_end && text[semi] != ';') ++semi;
  if (semi >= window_end) return std::nullopt;
  std::string_view name = text.substr(amp + 1, semi - amp - 1);
  std::optional<char32_t> cp;
  if (name == "lt") cp = U'<';
  else if (name == "gt") cp = U'>';
  else if (name == "amp") cp = U'&';
  else if (name == "quot") cp = U'"';
  else if (name == "apos") cp = U'\'';
  else if (name == "nbsp") cp = 0xA0;
  else cp = core::numeric_reference(name);
  if (cp) end = semi + 1;
  return cp;
}

// The CSS references of a style attribute as spans of its raw value. The CSS is
// read with its character references decoded, as a browser reads it, so that
// url(&quot;a.png&quot;) names a.png and its quotes stay out of the span.
std::vector<std::pair<std::size_t, std::size_t>> style_attribute_urls(std::string_view raw) {
  // Without an "&" the raw and the decoded text are the same, so the spans need no translation.
  if (raw.find('&') == std::string_view::npos) return css::find_css_urls(raw);
  std::string decoded;
  std::vector<std::size_t> from, to;  // the raw bytes each decoded byte came from
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t end = i + 1;
    std::optional<char32_t> cp;
    if (raw[i] == '&') cp = reference_at(raw, i, end);
    if (cp)
      core::utf8_append(decoded, *cp);
    else
      decoded += raw[i];
    // resize fills in just the bytes this step added. "&nbsp;" at offset 0 decodes to two bytes,
    // and both get 0 in "from" and 6 in "to".
    from.resize(decoded.size(), i);
    to.resize(decoded.size(), end);
    i = end;
  }
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (auto [s, e] : css::find_css_urls(decoded)) {
    // A span starting at the end of the decoded text has no entry in "from". An empty span stays
    // empty; otherwise its end is where the source of its last byte ends.
    const std::size_t start = s < from.size() ? from[s] : raw.size();
    out.emplace_back(start, e > s ? to[e - 1] : start);
  }
  return out;
}

void read_meta(std::string_view doc, const Tag& tag, HtmlScan& scan) {
  // The first charset found wins, here and in the http-equiv form below.
  if (const Attr* cs = tag.first("charset"); cs && !scan.charset)
    scan.charset = std::string(trim_utf8_ws(value_of(doc, *cs)));
  const Attr* content = tag.first("content");
  if (const Attr* he = tag.first("http-equiv"); he && content && ascii_lower_view(doc, *he) == "content-type") {
    std::string lower = ascii_lower_view(doc, *content);
    auto at = lower.find("charset=");
    if (at != std::string::npos && !scan.charset) {
      // The position was found in the lowered copy but is used on the original, which works
      // because ASCII lowering keeps each byte in its place. The 8 is the length of "charset=", so
      // "text/html; charset=utf-8; x" gives "utf-8".
      std::string_view rest = trim_utf8_ws(value_of(doc, *content).substr(at + 8));
      while (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == '"' || rest.back() == '\'')) rest.remove_suffix(1);
      std::size_t cut = 0;
      while (cut < rest.size() && !is_ws(rest[cut]) && rest[cut] != ';') ++cut;
      scan.charset = std::string(rest.substr(0, cut));
    }
  }
  if (const Attr* name = tag.first("name"); name && content && core::iequals_ascii(value_of(doc, *name), "robots")) {
    std::string lower = ascii_lower_view(doc, *content);
    // "nofollow" counts wherever it appears in the value, but "none" has to be a whole item
    // between commas, so that a longer word containing it has no effect.
    bool nofollow = lower.find("nofollow") != std::string::npos;
    for (std::size_t start = 0; !nofollow && start <= lower.size();) {
      auto comma = lower.find(',', start);
      auto piece = core::trim_unicode_ws(std::string_view(lower).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (piece == "none") nofollow = true;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (nofollow) scan.nofollow = true;
  }
}

// Collects the links of a single tag. The two optional spans are set once and copied into each
// link that add() records. The document is held as a view and the scan by reference, so both must
// outlive it.
struct TagLinks {
  std::string_view doc;
  HtmlScan& scan;
  std::optional<Span> integrity, crossorigin;

  void add(std::size_t start, std::size_t end, bool requisite) {
    scan.links.push_back(LinkSpan{integrity, crossorigin, start, end, requisite, true});
  }
  void value(const Tag& tag, std::string_view attr, bool requisite) {
    if (const Attr* a = tag.first(attr); a && a->has_value()) add(a->value_start, a->value_end, requisite);
  }
  // Reads "a.png 1x, b.png 2x" as two URLs. A URL ends at white space, so a comma inside it
  // belongs to it, as in "a,b.png 2x"; commas at its end are separators and are cut off.
  void srcset(const Tag& tag, std::string_view attr) {
    const Attr* a = tag.first(attr);
    if (!a) return;
    std::size_t i = a->value_start;
    const std::size_t end = a->value_end;
    while (true) {
      while (i < end && (is_ws(doc[i]) || doc[i] == ',')) ++i;
      if (i >= end) return;
      const std::size_t us = i;
      while (i < end && !is_ws(doc[i])) ++i;
      std::size_t ue = i;
      bool comma_ended = false;
      while (ue > us && doc[ue - 1] == ',') {
        --ue;
        comma_ended = true;
      }
      if (ue > us) add(us, ue, true);
      // A URL cut at a comma has no descriptor, so the next candidate starts right here. Skipping
      // to the next comma would lose it.
      if (comma_ended) continue;
      while (i < end && doc[i] != ',') ++i;
      if (i >= end) return;
      ++i;
    }
  }
  void meta_refresh(const Tag& tag) {
    const Attr* he = tag.first("http-equiv");
    const Attr* content = tag.first("content");
    if (!he || !content || !core::iequals_ascii(value_of(doc, *he), "refresh")) return;
    std::size_t i = content->value_start;
    const std::size_t end = content->value_end;
    while (i < end && doc[i] != ',' && doc[i] != ';') ++i;
    // A value such as "5" only reloads the page and holds no link. "5; url=next.html" and "5;
    // next.html" both give next.html.
    if (i >= end) return;
    ++i;
    while (i < end && is_ws(doc[i])) ++i;
    if (end - i >= 3 && core::iequals_ascii(doc.substr(i, 3), "url")) {
      i += 3;
      while (i < end && is_ws(doc[i])) ++i;
      if (i < end && doc[i] == '=') ++i;
      while (i < end && is_ws(doc[i])) ++i;
      if (i >= end) return;
    }
    std::size_t s = i, e = end;
    if (i < end && (doc[i] == '"' || doc[i] == '\'')) {
      s = i + 1;
      e = s;
      while (e < end && doc[e] != doc[i]) ++e;
    }
    if (e > s) add(s, e, false);
  }
};

// The word has to be in lower case already; handle_tag lowers the whole rel value first.
bool is_requisite_rel(std::string_view word) {
  static constexpr std::array<std::string_view, 10> kWords{
      "icon",       "preload",       "shortcut",         "manifest", "mask-icon", "stylesheet", "fluid-icon",
      "modulepreload", "apple-touch-icon", "apple-touch-icon-precomposed"};
  for (auto w : kWords)
    if (w == word) return true;
  return false;
}

// Handles one start tag; false when a link tag is to be left out entirely.
void handle_tag(std::string_view doc, const Tag& tag, const TagFilter& filter, HtmlScan& scan) {
  const std::string& name = tag.name;
  // Runs before the filter, since the base address affects how links of other tags resolve. A base
  // tag without href leaves the place open for a later one.
  if (name == "base" && !scan.base_href) {
    if (const Attr* href = tag.first("href")) scan.base_href = Span{href->value_start, href->value_end};
  }
  if (name == "meta") read_meta(doc, tag, scan);
  if (!passes(filter, name)) return;

  TagLinks links{doc, scan, std::nullopt, std::nullopt};
  if (name == "link" || name == "script") {
    // These spans cover the whole attribute with its name and quotes, not just the value.
    if (const Attr* a = tag.first("integrity")) links.integrity = Span{a->attr_start, a->attr_end};
    if (const Attr* a = tag.first("crossorigin")) links.crossorigin = Span{a->attr_start, a->attr_end};
  }
  if (name == "a" || name == "area") {
    links.value(tag, "href", false);
  } else if (name == "form") {
    links.value(tag, "action", false);
  } else if (name == "meta") {
    links.meta_refresh(tag);
  } else if (name == "link") {
    bool requisite = false;
    if (const Attr* rel = tag.first("rel")) {
      std::string words = ascii_lower_view(doc, *rel);
      std::size_t i = 0;
      while (i < words.size()) {
        while (i < words.size() && is_ws(words[i])) ++i;
        std::size_t s = i;
        while (i < words.size() && !is_ws(words[i])) ++i;
        std::string_view w = std::string_view(words).substr(s, i - s);
        // Such a link names a host to get ready for, not a file to fetch. Returning drops the
        // whole tag, whatever its other rel words say.
        if (w == "dns-prefetch" || w == "preconnect") return;
        if (is_requisite_rel(w)) requisite = true;
      }
    }
    links.value(tag, "href", requisite);
    links.srcset(tag, "imagesrcset");
  } else if (name == "img") {
    for (auto a : {"src", "data-src", "data-lazy-src", "data-original"}) links.value(tag, a, true);
    links.srcset(tag, "srcset");
    links.srcset(tag, "data-srcset");
  } else if (name == "source") {
    links.value(tag, "src", true);
    links.srcset(tag, "srcset");
  } else if (name == "script" || name == "iframe" || name == "audio" || name == "track" || name == "embed" ||
             name == "input" || name == "frame") {
    links.value(tag, "src", true);
  } else if (name == "object") {
    links.value(tag, "data", true);
  } else if (name == "video") {
    links.value(tag, "src", true);
    links.value(tag, "poster", true);
  } else if (name == "body" || name == "table" || name == "td" || name == "th" || name == "tr") {
    links.value(tag, "background", true);
  } else if (name == "use" || name == "image" || name == "feimage") {
    // A value that starts with "#" points to an element of the same document, so there is nothing
    // to fetch.
    for (auto attr : {"href", "xlink:href"})
      if (const Attr* a = tag.first(attr); a && a->has_value() && doc[a->value_start] != '#')
        links.add(a->value_start, a->value_end, true);
  }
  // Any tag that passed the filter may carry a style. Its spans count from the start of the value
  // and are shifted to count from the start of the document.
  if (const Attr* style = tag.first("style"); style && style->has_value()) {
    for (auto [s, e] : style_attribute_urls(value_of(doc, *style)))
      scan.links.push_back(LinkSpan{std::nullopt, std::nullopt, style->value_start + s, style->value_start + e, true, true});
  }
}

bool is_raw_text(std::string_view name) {
  // Inside these elements a "<" starts no tag, so scan_tags jumps straight to their end tag.
  // Otherwise markup in a script's strings would yield links.
  return name == "script" || name == "style" || name == "title" || name == "textarea" || name == "xmp";
}

// The "<" of the first "</name" (any ASCII case) at or after `from`, or npos.
std::size_t find_end_tag(std::string_view doc, std::size_t from, std::string_view name) {
  for (std::size_t p = doc.find("</", from); p != std::string_view::npos; p = doc.find("</", p + 1))
    if (p + 2 + name.size() <= doc.size() && core::iequals_ascii(doc.substr(p + 2, name.size()), name)) return p;
  return std::string_view::npos;
}

}  // namespace

HtmlScan scan_tags(std::string_view doc, const TagFilter& filter) {
  HtmlScan scan;
  const std::size_t n = doc.size();
  // A byte order mark of UTF-16 ends the scan with no links: its characters take two bytes or
  // more, so the byte comparisons below would not recognise the tags.
  if (n >= 2 && ((doc[0] == '\xFF' && doc[1] == '\xFE') || (doc[0] == '\xFE' && doc[1] == '\xFF'))) return scan;
  std::size_t p = 0;
  while (p < n) {
    if (doc[p] != '<') {
      p = doc.find('<', p);
      if (p == std::string_view::npos) break;
    }
    if (n - p >= 4 && doc.compare(p, 4, "<!--") == 0) {
      // The shortest full comment, "<!---->", has 7 bytes. With no more than that left, nothing
      // can follow it and the scan is over.
      if (p + 7 >= n) break;
      auto close = doc.find("-->", p + 4);
      // A comment that is not closed hides the rest of the document.
      if (close == std::string_view::npos) break;
      p = close + 3;
      continue;
    }
    if (p + 1 < n && (doc[p + 1] == '!' || doc[p + 1] == '/' || doc[p + 1] == '?')) {
      auto close = doc.find('>', p);
      if (close == std::string_view::npos) break;
      p = close + 1;
      continue;
    }
    if (p + 1 < n && is_alpha(doc[p + 1])) {
      Tag tag;
      std::size_t end = read_start_tag(doc, p, tag);
      handle_tag(doc, tag, filter, scan);
      p = end;
      if (is_raw_text(tag.name)) {
        // The search starts after the start tag, and without an end tag the rest of the document
        // counts as content.
        std::size_t close = find_end_tag(doc, end, tag.name);
        std::size_t content_end = close == std::string_view::npos ? n : close;
        if (tag.name == "style" && passes(filter, tag.name) && content_end > end) {
          // The last flag is false because references such as "&amp;" are not decoded inside a
          // style element, unlike in an attribute.
          for (auto [s, e] : css::find_css_urls(doc.substr(end, content_end - end)))
            scan.links.push_back(LinkSpan{std::nullopt, std::nullopt, end + s, end + e, true, false});
        }
        // Stops at the "<" of the end tag, which the next turn skips like any other.
        p = content_end;
      }
      continue;
    }
    // A "<" with no letter after it, as in "a < b", is plain text.
    ++p;
  }
  return scan;
}

std::string decode_entities(std::string_view text) {
  auto amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(text, i, amp - i);
    std::size_t end = 0;
    if (auto cp = reference_at(text, amp, end)) {
      core::utf8_append(out, *cp);
      // Going on after the reference means its result is not decoded again: "&amp;lt;" gives
      // "&lt;" and not "<".
      i = end;
    } else {
      out += '&';
      i = amp + 1;
    }
    amp = text.find('&', i);
  }
  out.append(text, i, std::string_view::npos);
  return out;
}

std::string link_text(std::string_view doc, const LinkSpan& span, parse::Encoding encoding) {
  std::string_view raw = doc.substr(span.value_start, span.value_end - span.value_start);
  // Valid UTF-8 is copied as it stands. Bytes in another encoding, or invalid ones, go through the
  // decoder first, because decode_entities appends its characters as UTF-8.
  std::string text = encoding == parse::Encoding::Utf8 && core::is_valid_utf8(raw) ? std::string(raw)
                                                                                 : parse::decode_bytes(encoding, raw);
  if (span.in_attribute) text = decode_entities(text);
  // Trimmed last, so that white space written as a character reference goes too.
  return std::string(core::trim_unicode_ws(text));
}

}  // namespace brinvalk::mirror::html
