// What rendering changed: the served HTML, read with a few patterns, against
// the page data parsed from the rendered HTML. Plus the hash-bang scheme and
// console errors.
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/parse/decode.hpp"
#include "brinvalk/parse/html.hpp"
#include "brinvalk/parse/links.hpp"
#include "patterns/patterns.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

constexpr std::string_view kFragmentMeta = "name=\"fragment\"";

std::string decode_references(std::string_view s);

// A served text as the findings show it, the basic entities decoded one
// after the other, and as the browser reads it, every reference once.
struct ServedText {
  std::string shown, read;
};

std::optional<ServedText> served_text(std::string_view written, std::string (*tidy)(std::string_view)) {
  std::string shown = tidy(text::decode_basic_entities(written));
  if (shown.empty()) return std::nullopt;
  return ServedText{std::move(shown), tidy(decode_references(written))};
}

std::string collapsed(std::string_view s) { return text::collapse_whitespace(s); }
std::string trimmed_copy(std::string_view s) { return std::string(trimmed(s)); }

// The values read from the served HTML.
struct RawPageFacts {
  std::vector<std::string> robots_tokens;
  std::optional<ServedText> title, description, h1;
  std::optional<std::string> canonical;
};

bool is_console_error(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t next = i;
    if (!core::is_unicode_whitespace(core::utf8_next(line, next))) break;
    i = next;
  }
  const std::string l = core::ascii_lowercase(line.substr(i));
  // The renderer writes an uncaught exception as "[exception] TypeError: ...",
  // which loses the browser's "Uncaught": it is an error all the same.
  return l.starts_with("[error]") || l.starts_with("error") || l.find("uncaught") != std::string::npos ||
         l.starts_with("[exception]");
}

using AttributeMap = std::unordered_map<std::string, std::string_view>;

AttributeMap attributes_of(std::string_view tag) {
  AttributeMap map;
  const re2::RE2& re = patterns::attribute();
  re2::StringPiece g[5];
  std::size_t pos = 0;
  while (pos < tag.size() && re.Match(tag, pos, tag.size(), re2::RE2::UNANCHORED, g, 5)) {
    std::string_view value;
    for (int k = 2; k <= 4; ++k)
      if (g[k].data()) {
        value = std::string_view(g[k].data(), g[k].size());
        break;
      }
    map.try_emplace(core::ascii_lowercase(std::string_view(g[1].data(), g[1].size())), value);
    pos = static_cast<std::size_t>(g[0].data() - tag.data()) + g[0].size();
  }
  return map;
}

std::string_view attribute(const AttributeMap& map, const std::string& name) {
  const auto it = map.find(name);
  return it == map.end() ? std::string_view{} : it->second;
}

// A heading's text; without text, the alt of its first image, as the
// parser names it (a logo in the H1).
std::optional<ServedText> heading_text(std::string_view content) {
  if (auto t = served_text(text::html_to_text_as_written(content), collapsed)) return t;
  re2::StringPiece img;
  if (!patterns::img_tag().Match(content, 0, content.size(), re2::RE2::UNANCHORED, &img, 1)) return std::nullopt;
  return served_text(attribute(attributes_of(std::string_view(img.data(), img.size())), "alt"), collapsed);
}

// The content of a title is text only: a tag written in it is text, as the
// browser shows it ("<span>Home</span>"), and not taken out.
std::optional<ServedText> title_text(std::string_view content) { return served_text(content, collapsed); }

// The text of the first match that has any, as the rendered value is the
// parser's first non-blank one: an empty H1 before the page's own (a logo
// drawn by CSS), or an empty title before the real one, is nothing that
// rendering added.
std::optional<ServedText> first_element_text(const re2::RE2& re, std::string_view html,
                                             std::optional<ServedText> (*text_of)(std::string_view)) {
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos < html.size() && re.Match(html, pos, html.size(), re2::RE2::UNANCHORED, groups, 2)) {
    if (auto t = text_of(std::string_view(groups[1].data(), groups[1].size()))) return t;
    pos = static_cast<std::size_t>(groups[0].data() - html.data()) + groups[0].size();
  }
  return std::nullopt;
}

void read_meta_and_link_tags(std::string_view html, RawPageFacts& facts) {
  const re2::RE2& re = patterns::meta_link_tag();
  re2::StringPiece whole;
  std::size_t pos = 0;
  while (pos < html.size() && re.Match(html, pos, html.size(), re2::RE2::UNANCHORED, &whole, 1)) {
    const std::string_view tag(whole.data(), whole.size());
    pos = static_cast<std::size_t>(whole.data() - html.data()) + whole.size();
    const AttributeMap attrs = attributes_of(tag);
    if (core::ascii_lowercase(tag.substr(0, 5)) == "<meta") {
      if (attrs.empty()) continue;
      const std::string name = core::ascii_lowercase(attribute(attrs, "name"));
      const std::string_view content = attribute(attrs, "content");
      if (name == "robots" || name == "googlebot") {
        push_split_trimmed(facts.robots_tokens,
                           text::collapse_whitespace(core::ascii_lowercase(trimmed(text::decode_basic_entities(content)))),
                           ',');
      } else if (name == "description" && !facts.description) {
        facts.description = served_text(content, trimmed_copy);
      }
      continue;
    }
    const std::string rel = core::ascii_lowercase(attribute(attrs, "rel"));
    for (auto word : core::unicode_ws_words(rel)) {
      if (word != "canonical") continue;
      if (!facts.canonical)
        if (const auto href = trimmed(attribute(attrs, "href")); !href.empty()) facts.canonical = std::string(href);
      break;
    }
  }
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The length of a named character reference ("&eacute;") at `i`, or 0.
std::size_t named_reference(std::string_view s, std::size_t i) {
  if (s[i] != '&' || i + 2 >= s.size() || !ascii_alnum(s[i + 1]) || (s[i + 1] >= '0' && s[i + 1] <= '9')) return 0;
  std::size_t j = i + 1;
  while (j < s.size() && ascii_alnum(s[j])) ++j;
  return j < s.size() && s[j] == ';' ? j + 1 - i : 0;
}

// The names the HTML parser reads as a character reference without its ";"
// ("Fish &amp Chips", "&copy 2024").
constexpr std::string_view kNamesWithoutSemicolon[] = {
    "AElig", "AMP", "Aacute", "Acirc", "Agrave", "Aring", "Atilde", "Auml", "COPY", "Ccedil", "ETH", "Eacute",
    "Ecirc", "Egrave", "Euml", "GT", "Iacute", "Icirc", "Igrave", "Iuml", "LT", "Ntilde", "Oacute", "Ocirc", "Ograve",
    "Oslash", "Otilde", "Ouml", "QUOT", "REG", "THORN", "Uacute", "Ucirc", "Ugrave", "Uuml", "Yacute", "aacute",
    "acirc", "acute", "aelig", "agrave", "amp", "aring", "atilde", "auml", "brvbar", "ccedil", "cedil", "cent",
    "copy", "curren", "deg", "divide", "eacute", "ecirc", "egrave", "eth", "euml", "frac12", "frac14", "frac34", "gt",
    "iacute", "icirc", "iexcl", "igrave", "iquest", "iuml", "laquo", "lt", "macr", "micro", "middot", "nbsp", "not",
    "ntilde", "oacute", "ocirc", "ograve", "ordf", "ordm", "oslash", "otilde", "ouml", "para", "plusmn", "pound",
    "quot", "raquo", "reg", "sect", "shy", "sup1", "sup2", "sup3", "szlig", "thorn", "times", "uacute", "ucirc",
    "ugrave", "uml", "uuml", "yacute", "yen", "yuml",
};

// The length of such a reference at `i`, the longest name that fits, or 0.
// In an attribute value the parser keeps it as written when a letter, a
// digit or "=" follows.
std::size_t reference_without_semicolon(std::string_view s, std::size_t i, bool attribute) {
  if (s[i] != '&') return 0;
  std::size_t longest = 0;
  for (const auto name : kNamesWithoutSemicolon)
    if (name.size() > longest && s.substr(i + 1).starts_with(name)) longest = name.size();
  const std::size_t end = i + 1 + longest;
  if (longest == 0 || (attribute && end < s.size() && (ascii_alnum(s[end]) || s[end] == '='))) return 0;
  return end - i;
}

// The basic entities and numeric character references, read once from the
// left as the HTML parser reads them: "&amp;lt;" and "&amp;#39;" are the
// texts "&lt;" and "&#39;". Numeric ones as the parser decodes them: the
// ";" may be missing ("&#39 "), 0x80 to 0x9F name the windows-1252 character
// of that byte ("&#146;" is a right single quote), and a value that names no
// character gives U+FFFD. A "&#" without digits is kept as written.
std::string decode_references(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kBasic[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      const auto basic = std::find_if(std::begin(kBasic), std::end(kBasic),
                                      [&](const auto& e) { return s.substr(i).starts_with(e.first); });
      if (basic != std::end(kBasic)) {
        out += basic->second;
        i += basic->first.size();
        continue;
      }
    }
    if (s[i] != '&' || i + 2 >= s.size() || s[i + 1] != '#') {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 2;
    const bool hex = s[j] == 'x' || s[j] == 'X';
    j += hex;
    const std::size_t digits = j;
    const auto digit = [hex](char c) {
      return (c >= '0' && c <= '9') || (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    };
    while (j < s.size() && digit(s[j])) ++j;
    if (j == digits) {
      out += s[i++];
      continue;
    }
    // Out of range, a surrogate or zero: the parser's U+FFFD.
    const char32_t v = core::numeric_reference(s.substr(i + 1, j - i - 1)).value_or(0);
    if (j < s.size() && s[j] == ';') ++j;
    if (v >= 0x80 && v <= 0x9F) out += parse::decode_bytes(parse::Encoding::Windows1252, std::string(1, char(v)));
    else core::utf8_append(out, v == 0 ? 0xFFFD : v);
    i = j;
  }
  return out;
}

// The served text is read with a few patterns and only the basic and
// numeric references decoded; the rendered one was decoded whole by the HTML
// parser. Any other named reference stands for the one
// character the parser made of it, so "Caf&eacute; &#8211; Menu" is the
// same text as "Café – Menu"; so is "Caf&eacute &#8211 Menu", which the
// parser reads alike (in an attribute value, `attribute`, only where no letter,
// digit or "=" follows). The served text also has a space where a tag
// stood, which the parser's text of an element does not: "Services<a>¶</a>"
// reads "Services ¶" served and "Services¶" rendered. Of a page whose
// encoding the browser guessed, only the ascii_skeleton can be compared.
bool same_served_text(std::string_view served, std::string_view rendered, bool guessed, bool attribute) {
  std::string a = text::collapse_whitespace(served);
  std::string b = text::collapse_whitespace(rendered);
  if (guessed) {
    a = core::ascii_skeleton(a);
    b = core::ascii_skeleton(b);
  }
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == ' ' && b[j] != ' ') {
      ++i;
    } else if (const std::size_t n = named_reference(a, i);
               n && !std::string_view(b).substr(j).starts_with(std::string_view(a).substr(i, n))) {
      // Not where the rendered text holds it as written: "&amp;amp;" is
      // the text "&amp;" served and rendered alike.
      i += n;
      (void)core::utf8_next(b, j);
    } else if (const std::size_t m = reference_without_semicolon(a, i, attribute);
               m && !std::string_view(b).substr(j).starts_with(std::string_view(a).substr(i, m))) {
      i += m;
      (void)core::utf8_next(b, j);
    } else if (a[i] == b[j]) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

// Two texts read from HTML the same way.
bool same_reading(std::string_view a, std::string_view b, bool guessed) {
  if (!guessed) return text::same_text_ignoring_whitespace(a, b);
  return core::ascii_skeleton(text::collapse_whitespace(a)) == core::ascii_skeleton(text::collapse_whitespace(b));
}

// The rendered value against the served one, for the title, description and
// H1. A body in a guessed encoding may read otherwise than the browser read
// it: what it says cannot be told from a change. The parsed text of a
// heading holds the text of the scripts inside it, which the served one
// leaves out: the rendered heading read as the served one was (`read_alike`)
// is the same when nothing else changed.
void compare_text(RuleContext& ctx, const std::optional<ServedText>& raw, const std::vector<std::string>& rendered,
                  const std::optional<ServedText>& read_alike, bool served_readable, bool guessed, bool attribute,
                  std::string_view only_in_rendered, std::string_view updated) {
  const auto r = first_non_blank(rendered);
  if (!r) return;
  if (!raw) push_issue(ctx, only_in_rendered, std::string(*r));
  else if (served_readable && !same_served_text(raw->read, *r, guessed, attribute) &&
           !(read_alike && same_reading(raw->read, read_alike->read, guessed)))
    push_issue(ctx, updated, raw->shown + " -> " + std::string(*r));
}

// An attribute value as the HTML parser reads it.
std::string decoded_attribute(std::string_view value) {
  return decode_references(value);
}

// The href of the served page's first base element that has one.
std::optional<std::string> served_base_href(std::string_view html) {
  re2::StringPiece whole;
  std::size_t pos = 0;
  while (pos < html.size() && patterns::base_tag().Match(html, pos, html.size(), re2::RE2::UNANCHORED, &whole, 1)) {
    pos = static_cast<std::size_t>(whole.data() - html.data()) + whole.size();
    const auto attrs = attributes_of(std::string_view(whole.data(), whole.size()));
    if (const auto href = trimmed(attribute(attrs, "href")); !href.empty()) return decoded_attribute(href);
  }
  return std::nullopt;
}

// The rendered canonical is the parser's: entities decoded, resolved against
// the page's base (its base element's, else its URL) and normalised. The
// served one is read as written, so it is brought to the same form before
// the two are compared.
bool same_canonical(const RuleContext& ctx, std::string_view served, std::string_view rendered, bool guessed,
                    std::string_view served_html) {
  if (without_fragment(served) == without_fragment(rendered)) return true;
  const core::FetchResult& fetch = ctx.page.fetch;
  parse::LinkBase base(fetch.final_url.empty() ? std::string_view(ctx.page.url) : fetch.final_url, ctx.config);
  if (const auto href = served_base_href(served_html)) base.apply_base_href(*href);
  const auto resolved = base.resolve(decoded_attribute(served));
  if (!resolved) return false;
  const std::string_view a = without_fragment(*resolved), b = without_fragment(rendered);
  return guessed ? core::ascii_skeleton(a) == core::ascii_skeleton(b) : a == b;
}

// The rendered HTML without the frames the snapshot inlined: a frame's
// document is another response, not what the page's scripts made of it.
// Inlined frames nest; each is cut out with everything it holds.
std::string without_inlined_frames(std::string html) {
  static const std::string kOpen = "<" + std::string(parse::html::kInlinedFrame),
                           kClose = "</" + std::string(parse::html::kInlinedFrame) + ">";
  for (std::size_t start; (start = html.find(kOpen)) != std::string::npos;) {
    std::size_t depth = 0, at = start, end = html.size();
    while (at < html.size()) {
      const std::size_t open = html.find(kOpen, at), close = html.find(kClose, at);
      if (close == std::string::npos) break;
      if (open < close) {
        ++depth;
        at = open + kOpen.size();
        continue;
      }
      at = close + kClose.size();
      if (--depth == 0) {
        end = at;
        break;
      }
    }
    html.replace(start, end - start, " ");
  }
  return html;
}

}  // namespace

void check_javascript_rules(RuleContext& ctx, const core::PageData& data) {
  const core::FetchResult& fetch = ctx.page.fetch;
  const std::string_view url = ctx.page.url;
  // Invalid bytes never form these ASCII texts, so the body is searched as it is.
  if (url.find("#!") != std::string_view::npos || url.find("_escaped_fragment_") != std::string_view::npos ||
      memmem(fetch.body.data(), fetch.body.size(), kFragmentMeta.data(), kFragmentMeta.size()) != nullptr)
    push_issue(ctx, "javascript.old_ajax_crawling");

  std::vector<std::string> errors;
  for (const auto& line : fetch.console_log)
    if (is_console_error(line)) errors.push_back(line);
  if (!errors.empty()) push_issue(ctx, "javascript.pages_with_js_errors", list_detail(errors));

  for (const auto& l : data.links)
    if (l.in_rendered_only && l.kind == core::LinkKind::Hyperlink) {
      push_issue(ctx, "javascript.contains_js_links");
      break;
    }

  if (!fetch.rendered_html || fetch.body.empty()) return;
  // The served page in the encoding it declares, as the page parser and the
  // browser read it: Shift_JIS, GB2312 or ISO-2022-JP read as UTF-8 gave
  // other titles and fewer words than the same page rendered.
  const parse::DecodedBody served = parse::decode_fetched_body(fetch);
  // Tags inside comments, scripts and styles (a staging title or robots tag
  // commented out, a heading in a script's string) are no part of either page.
  const std::string raw = text::drop_scripts_styles_comments(served.text);
  const std::string snapshot = text::drop_scripts_styles_comments(core::lossy_utf8(*fetch.rendered_html));
  const std::string rendered = without_inlined_frames(snapshot);

  RawPageFacts facts, after;
  facts.title = first_element_text(patterns::title(), raw, title_text);
  facts.h1 = first_element_text(patterns::h1(), raw, heading_text);
  read_meta_and_link_tags(raw, facts);
  after.h1 = first_element_text(patterns::h1(), rendered, heading_text);

  // Chromium reads an unlabelled UTF-8 "Café" as "CafÃ©" or "CafĆ©", as its
  // guess goes: no script made that, nor the extra words its mojibake of
  // Japanese segments into.
  const bool guessed = parse::browser_guesses_encoding(fetch);
  auto words_of = [&](std::string_view html) {
    const std::string t = text::html_to_text(html);
    return text::count_words(guessed ? core::ascii_skeleton(t) : t);
  };
  const std::uint64_t raw_words = words_of(raw), rendered_words = words_of(rendered);
  if (rendered_words >= raw_words + 10 && !(1.1 * static_cast<double>(raw_words) >= static_cast<double>(rendered_words)))
    push_issue(ctx, "javascript.contains_js_content",
               std::to_string(raw_words) + " raw words, " + std::to_string(rendered_words) + " rendered words");

  auto has_token = [&](std::string_view a, std::string_view b) {
    for (const auto& t : facts.robots_tokens)
      if (t == a || t == b) return true;
    return false;
  };
  if (has_token("none", "noindex") && !data.directives.noindex) push_issue(ctx, "javascript.noindex_only_in_original");
  if (has_token("none", "nofollow") && !data.directives.nofollow)
    push_issue(ctx, "javascript.nofollow_only_in_original");

  // A body that is not UTF-8 reads as it says only in an encoding it
  // declares and fits: else the encoding is a guess the browser may not share.
  const auto content_type = parse::response_content_type(fetch);
  const bool declared = served.from_bom || (content_type && parse::charset_from_content_type(*content_type)) ||
                        parse::sniff_meta_charset(fetch.body);
  const bool readable =
      core::is_valid_utf8(fetch.body) || (declared && served.text.find("\xEF\xBF\xBD") == std::string::npos);

  if (const auto canonical = first_non_blank(data.canonicals)) {
    if (!facts.canonical) {
      // The parsed canonicals hold the Link header's too, which the served
      // page gave as well: only a canonical element of the rendered HTML
      // was added.
      read_meta_and_link_tags(rendered, after);
      if (after.canonical) push_issue(ctx, "javascript.canonical_only_in_rendered", std::string(*canonical));
    }
    else if (!same_canonical(ctx, *facts.canonical, *canonical, guessed, raw))
      push_issue(ctx, "javascript.canonical_mismatch", *facts.canonical + " -> " + std::string(*canonical));
  }
  compare_text(ctx, facts.title, data.titles, std::nullopt, readable, guessed, false,
               "javascript.title_only_in_rendered", "javascript.title_updated_by_js");
  compare_text(ctx, facts.description, data.meta_descriptions, std::nullopt, readable, guessed, true,
               "javascript.description_only_in_rendered", "javascript.description_updated_by_js");
  compare_text(ctx, facts.h1, data.h1, after.h1, readable, guessed, false, "javascript.h1_only_in_rendered",
               "javascript.h1_updated_by_js");
}

}  // namespace brinvalk::analysis::rules
