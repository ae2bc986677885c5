/*
 * Reads meta elements into the page data and interprets refresh values, whether from an element or
 * a Refresh header. The caller passes the same declared_charset and social_keys for every element,
 * which is how the first charset and the first value of a social key win across the whole
 * document. Refresh headers come after the elements, so an element's target takes precedence.
 */
#include "brinvalk/parse/directives.hpp"
#include "brinvalk/parse/text.hpp"
#include "extract/walk.hpp"
#include "patterns.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using html::Node;

namespace {
// A missing attribute stays nullopt while a blank one becomes an empty string, so callers can tell
// the two apart.
std::optional<std::string> lowered_attr(Node el, const char* name) {
  auto v = el.attr(name);
  if (!v) return std::nullopt;
  return core::ascii_lowercase(core::trim_unicode_ws(*v));
}
}  // namespace

void extract_meta_tags(Node meta, core::PageData& page, std::optional<std::string>& declared_charset,
                       std::unordered_set<std::string>& social_keys, LinkCollector& c) {
  std::string content = collapse_whitespace(meta.attr("content").value_or(""));
  auto name = lowered_attr(meta, "name");
  auto property = lowered_attr(meta, "property");
  auto equiv = lowered_attr(meta, "http-equiv");
  auto charset = meta.attr("charset");
  // Marks the elements worth reporting when they stand outside the head. Social and article keys
  // never set it.
  bool relevant = charset.has_value();
  if (charset && !declared_charset) declared_charset = core::ascii_lowercase(core::trim_unicode_ws(*charset));

  if (name) {
    if (*name == "robots" || *name == "googlebot") {
      apply_meta_robots(page.directives, content, outside_head(meta, c));
      relevant = true;
    } else if (*name == "keywords") {
      page.meta_keywords.push_back(content);
      relevant = true;
    } else if (*name == "viewport") {
      // Only the first viewport is kept, even an empty one, while keywords and descriptions gather
      // every occurrence.
      if (!page.viewport) page.viewport = content;
      relevant = true;
    } else if (*name == "description") {
      page.meta_descriptions.push_back(content);
      relevant = true;
    }
  }

  // Social keys are accepted in either attribute. If both hold the same key, social_keys lets it
  // through once.
  for (const auto* key : {&name, &property}) {
    if (!*key) continue;
    const std::string& k = **key;
    if (k.size() >= 3 && k.compare(0, 3, "og:") == 0) {
      if (social_keys.insert(k).second) page.og.emplace_back(k, content);
    } else if (k.compare(0, 8, "twitter:") == 0) {
      if (social_keys.insert(k).second) page.twitter.emplace_back(k, content);
    } else if (k == "article:published_time") {
      // Empty content does not take the slot, so a later element with a date can still fill it.
      if (!content.empty() && !page.article_published) page.article_published = content;
    } else if (k == "article:modified_time") {
      if (!content.empty() && !page.article_modified) page.article_modified = content;
    }
  }

  if (equiv) {
    if (*equiv == "refresh") {
      // Only the reporting flag is set here; Walker::element hands the content to
      // record_meta_refresh itself.
      relevant = true;
    } else if (*equiv == "content-type") {
      static const re2::RE2& re = static_regex("(?i)" CHARSET_LABEL);
      // After a match this points into content, so the label is copied out while content is alive.
      re2::StringPiece label;
      if (re2::RE2::PartialMatch(content, re, &label) && !declared_charset)
        declared_charset = core::ascii_lowercase(std::string_view(label.data(), label.size()));
      relevant = true;
    }
  }

  if (relevant && outside_head(meta, c)) {
    // The label uses name before http-equiv. With neither present, only a charset attribute can
    // have made the element relevant.
    if (name) page.elements_outside_head.push_back("meta[name=" + *name + "]");
    else if (equiv) page.elements_outside_head.push_back("meta[http-equiv=" + *equiv + "]");
    else page.elements_outside_head.push_back("meta[charset]");
  }
}

// A header passes no element, so its link gets an unknown position. For "5; url='/next'" the delay
// is "5", the rest after the separator is " url='/next'", and the target ends up as /next.
void record_meta_refresh(std::string_view refresh, std::optional<Node> element, core::PageData& page,
                         LinkCollector& c) {
  auto text = core::trim_unicode_ws(refresh);
  // Browsers refresh only when the text begins with a delay: a blank or
  // wordy content is no refresh, and must not hide a Refresh header.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return;
  std::optional<std::string_view> target;
  // After a delay of digits and dots, browsers take white space as well as
  // ";" or "," before the URL: "0 url=/next" redirects.
  std::size_t delay = 0;
  while (delay < text.size() && ((text[delay] >= '0' && text[delay] <= '9') || text[delay] == '.')) ++delay;
  std::optional<std::string_view> after_delay;
  if (delay > 0 && delay < text.size() && std::string_view(";, \t\n\f\r").find(text[delay]) != std::string_view::npos) {
    auto rest = core::trim_unicode_ws(text.substr(delay));
    if (!rest.empty() && (rest.front() == ';' || rest.front() == ',')) rest.remove_prefix(1);
    after_delay = rest;
  } else if (auto sep = text.find_first_of(";,"); sep != std::string_view::npos) {
    // Reached when something else follows the digits: "5s;url=/a" still yields "url=/a". A bare
    // "5" has no separator and so no target.
    after_delay = text.substr(sep + 1);
  }
  if (after_delay) {
    auto rest = core::trim_unicode_ws(*after_delay);
    if (!rest.empty()) {
      std::string_view t;
      if (core::istarts_with_ascii(rest, "url")) {
        t = rest.substr(3);
        // Skips white space between the key and its "=", so "url = /a" works like "url=/a".
        while (!t.empty()) {
          std::size_t i = 0;
          if (!core::is_unicode_whitespace(core::utf8_next(t, i))) break;
          t.remove_prefix(i);
        }
        // Without "=" the letters begin the target itself (urlaub.html).
        t = !t.empty() && t.front() == '=' ? core::trim_unicode_ws(t.substr(1)) : rest;
      } else {
        // A key written later in the rest counts as the start of the target
        // too; otherwise the whole rest is the target.
        auto lowered = core::ascii_lowercase(rest);
        // ASCII lowercasing keeps byte lengths, so the offset is valid in rest too. "go url=/a"
        // gives /a, while "/curly.html" has no "=" after the match and stays whole.
        auto at = lowered.find("url");
        std::string_view after = at == std::string::npos ? rest : rest.substr(at + 3);
        if (at != std::string::npos) {
          after = core::trim_unicode_ws(after);
          if (!after.empty() && after.front() == '=') after = core::trim_unicode_ws(after.substr(1));
          else after = rest;
        }
        t = after;
      }
      while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
      // Trims again because removing the quotes can expose inner white space, as in "' /a '".
      t = core::trim_unicode_ws(t);
      if (!t.empty()) target = t;
    }
  }
  // Without a target the page reloads itself, so its own URL is recorded.
  std::string_view raw = target ? *target : std::string_view(c.page_url);
  // The link's rel field carries the whole refresh text, delay included.
  auto resolved = push_link(c, core::LinkKind::MetaRefresh, raw, element, {{}, {}, std::string(text), false, {}});
  // Later refreshes still add links but leave this first value alone.
  if (!page.meta_refresh) page.meta_refresh = resolved ? *resolved : std::string(raw);
}

}  // namespace brinvalk::parse
