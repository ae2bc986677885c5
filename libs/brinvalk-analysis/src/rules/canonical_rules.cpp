// Canonical links, robots directives with meta refresh, and hreflang.
#include <algorithm>
#include <map>
#include <set>

#include "brinvalk/analysis/lang_codes.hpp"
#include "brinvalk/core/records/honoured_canonicals.hpp"
#include "fetchable.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// The rel word is looked for anywhere in the element's text, so a rel holding several words
// matches as well.
bool has_link_outside_head(const core::PageData& data, std::string_view rel_word) {
  for (const auto& e : data.elements_outside_head)
    if (e.starts_with("link[rel=") && e.find(rel_word) != std::string::npos) return true;
  return false;
}

// The words of the robots directives, for the conflict test: lower-cased,
// split at commas, with user-agent prefixes such as "googlebot:" dropped.
std::vector<std::string> directive_tokens(const core::Directives& d) {
  // Directives that have a colon of their own. Without this list "max-snippet:50" would be read as
  // a user agent named max-snippet and shrink to "50".
  static constexpr std::string_view kValued[] = {"max-snippet", "max-image-preview", "max-video-preview",
                                                 "unavailable_after"};
  std::vector<std::string> tokens, parts;
  // Meta tags and headers go into one list, so a conflict between the two sources is found as well
  // as one within a single tag.
  for (const auto* list : {&d.meta_robots, &d.x_robots}) {
    for (const auto& text : *list) {
      parts.clear();
      push_split_trimmed(parts, text::collapse_whitespace(core::ascii_lowercase(text)), ',');
      for (const std::string_view part : parts) {
        if (part.empty()) continue;
        const auto colon = part.find(':');
        if (colon == std::string_view::npos) {
          tokens.emplace_back(part);
          continue;
        }
        const std::string_view prefix = part.substr(0, colon);
        const bool valued = std::find(std::begin(kValued), std::end(kValued), prefix) != std::end(kValued);
        // A prefix with a space in it is no user agent; such a part can be the rest of a date that
        // was split at its comma, with the colon belonging to the time. It is kept whole.
        if (prefix.find(' ') == std::string_view::npos && !valued) {
          // Only the text up to the first colon is dropped: "googlebot: noindex" gives "noindex",
          // and "googlebot: max-snippet:50" gives "max-snippet:50". A prefix with nothing after it
          // adds no word.
          if (const auto value = trimmed(part.substr(colon + 1)); !value.empty()) tokens.emplace_back(value);
        } else {
          tokens.emplace_back(part);
        }
      }
    }
  }
  return tokens;
}

}  // namespace

void check_canonical_rules(RuleContext& ctx, const core::PageData& data) {
  const std::string_view page = without_fragment(ctx.page.url);
  // Holds views into the strings of `data`, so the loop below must go over them by reference.
  // Fragments are cut and blank values skipped, so two canonicals that differ only in their
  // fragment count as the same.
  std::vector<std::string_view> canonicals;
  for (const auto& c : data.canonicals)
    if (const auto t = without_fragment(trimmed(c)); !t.empty()) canonicals.push_back(t);
  if (canonicals.empty()) {
    push_issue(ctx, "canonicals.missing");
  } else {
    // The vector counts the tags and the set counts the different URLs. Two tags naming the same
    // other URL are "multiple" but not "multiple_conflicting"; one naming the page and one naming
    // another URL are both.
    const std::set<std::string_view> distinct(canonicals.begin(), canonicals.end());
    push_issue(ctx, "canonicals.contains_canonical");
    // A page counts as self-referencing only if it names nothing but itself. Otherwise the finding
    // lists just the other URLs.
    if (distinct.size() == 1 && *distinct.begin() == page) {
      push_issue(ctx, "canonicals.self_referencing");
    } else {
      std::vector<std::string> others;
      for (auto c : distinct)
        if (c != page) others.emplace_back(c);
      if (!others.empty()) push_issue(ctx, "canonicals.canonicalised", list_detail(others));
    }
    if (canonicals.size() >= 2)
      push_issue(ctx, "canonicals.multiple", count_detail(canonicals.size(), " canonicals"));
    if (distinct.size() >= 2)
      push_issue(ctx, "canonicals.multiple_conflicting",
                 list_detail(std::vector<std::string>(distinct.begin(), distinct.end())));
  }
  if (data.canonical_relative) push_issue(ctx, "canonicals.canonical_relative");
  if (has_link_outside_head(data, "canonical")) push_issue(ctx, "canonicals.outside_head");
}

void check_directive_rules(RuleContext& ctx, const core::PageData& data) {
  const core::Directives& d = data.directives;
  if (d.noindex) {
    // The detail joins the texts of both sources, as the flag alone does not tell which one asked
    // for noindex.
    std::vector<std::string> texts(d.meta_robots);
    texts.insert(texts.end(), d.x_robots.begin(), d.x_robots.end());
    push_issue(ctx, "directives.noindex", list_detail(texts));
  } else {
    push_issue(ctx, "directives.index");
  }
  push_issue(ctx, d.nofollow ? "directives.nofollow" : "directives.follow");
  if (d.none) push_issue(ctx, "directives.none");
  if (d.noarchive) push_issue(ctx, "directives.noarchive");
  if (d.nosnippet) push_issue(ctx, "directives.nosnippet");
  if (d.noimageindex) push_issue(ctx, "directives.noimageindex");
  if (d.max_snippet) push_issue(ctx, "directives.max_snippet", *d.max_snippet);
  if (d.max_image_preview) push_issue(ctx, "directives.max_image_preview", *d.max_image_preview);
  if (d.max_video_preview) push_issue(ctx, "directives.max_video_preview", *d.max_video_preview);
  if (d.unavailable_after) push_issue(ctx, "directives.unavailable_after", *d.unavailable_after);

  const bool refresh_tag = data.meta_refresh && !is_blank(*data.meta_refresh);
  // A Refresh header is enough for this finding, even without a meta tag. The optional is passed
  // on as it is, so the detail may then be absent.
  if (refresh_tag || find_header(ctx.page.fetch.headers, "refresh")) push_issue(ctx, "directives.refresh", data.meta_refresh);
  if (!d.x_robots.empty()) push_issue(ctx, "directives.x_robots_tag", list_detail(d.x_robots));

  const auto tokens = directive_tokens(d);
  auto has = [&](std::string_view t) { return std::find(tokens.begin(), tokens.end(), t) != tokens.end(); };
  // "none" stands for noindex and nofollow together, so it contradicts both "index" and "follow".
  // As user-agent prefixes are gone, "index" beside "googlebot: noindex" counts as a conflict too.
  if ((has("index") && (has("noindex") || has("none"))) || (has("follow") && (has("nofollow") || has("none")))) {
    std::string all;
    for (const auto& t : tokens) all += (all.empty() ? "" : ", ") + t;
    push_issue(ctx, "directives.conflicting", std::move(all));
  }
  if (d.outside_head) push_issue(ctx, "directives.outside_head");
  // A refresh without a URL, or to the page itself, reloads the page: it
  // sends nobody elsewhere.
  if (refresh_tag) {
    const std::string_view target = without_fragment(trimmed(*data.meta_refresh));
    // The target may name the page by its requested URL or by the one it ended at after redirects.
    // An empty final URL is left out, as a target that is only a fragment is empty once cut and
    // would match it.
    const bool reload = target == without_fragment(ctx.page.url) ||
                        (!ctx.page.fetch.final_url.empty() && target == without_fragment(ctx.page.fetch.final_url));
    if (!reload) push_issue(ctx, "response_codes.redirection_meta_refresh", *data.meta_refresh);
  }
}

void check_hreflang_rules(RuleContext& ctx, const core::PageData& data) {
  // A page without annotations gets this finding alone; the checks below would otherwise report a
  // missing self reference and x-default as well.
  if (data.hreflang.empty()) {
    push_issue(ctx, "hreflang.missing");
    return;
  }
  push_issue(ctx, "hreflang.contains_hreflang");

  std::vector<std::string> invalid;
  for (const auto& h : data.hreflang)
    if (is_invalid_hreflang(h.lang)) invalid.push_back(h.lang);
  if (!invalid.empty()) push_issue(ctx, "hreflang.incorrect_codes", list_detail(invalid));

  std::map<std::string, std::set<std::string_view>> urls_by_lang;  // ordered: the detail lists languages in byte order
  // Sets of URLs keep a repeated annotation from counting twice: "en" and "EN" both leading to /a
  // give one URL, while "en" to /a and "EN" to /b give two and are reported. The set holds views
  // into `data`, so `h` must stay a reference.
  for (const auto& h : data.hreflang)
    urls_by_lang[core::ascii_lowercase(trimmed(h.lang))].insert(without_fragment(h.url));
  std::vector<std::string> repeated;
  for (const auto& [lang, urls] : urls_by_lang)
    if (urls.size() > 1) repeated.push_back(lang);
  if (!repeated.empty()) push_issue(ctx, "hreflang.multiple_entries", list_detail(repeated));

  const std::string_view page = without_fragment(ctx.page.url);
  const std::string_view final_url = without_fragment(ctx.page.fetch.final_url);
  // Either the requested or the final URL will do as self reference. The final URL must be set, or
  // an annotation with an empty URL would pass for one.
  const bool self = std::any_of(data.hreflang.begin(), data.hreflang.end(), [&](const core::HreflangRef& h) {
    const auto u = without_fragment(h.url);
    return u == page || (!final_url.empty() && u == final_url);
  });
  if (!self) push_issue(ctx, "hreflang.missing_self_reference");
  const bool x_default = std::any_of(data.hreflang.begin(), data.hreflang.end(), [](const core::HreflangRef& h) {
    return core::iequals_ascii(trimmed(h.lang), "x-default");
  });
  if (!x_default) push_issue(ctx, "hreflang.missing_x_default");
  if (has_link_outside_head(data, "alternate")) push_issue(ctx, "hreflang.outside_head");
  // Only a canonical that search engines act on makes the page a duplicate
  // whose annotations they drop; one placed in the body does not.
  for (const std::string_view c : core::honoured_canonicals(data)) {
    const auto t = without_fragment(trimmed(c));
    // Blank canonicals, those naming the page itself and those that are not fetchable are passed
    // over. The first that remains settles it, so the finding is pushed at most once.
    if (!t.empty() && t != page && is_fetchable(t)) {
      push_issue(ctx, "hreflang.not_using_canonical");
      break;
    }
  }
}

}  // namespace brinvalk::analysis::rules
