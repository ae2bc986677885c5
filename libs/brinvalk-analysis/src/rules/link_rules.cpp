// The page's outgoing links and its AMP relations.
#include <algorithm>

#include "brinvalk/core/error.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

constexpr std::uint8_t kCanonicalElsewhere = 6;  // "Canonical points elsewhere"

constexpr std::string_view kGenericAnchors[] = {
    "click here", "click", "here", "read", "more", "read more", "learn more", "more info", "more information",
    "link", "this", "this link", "continue", "continue reading", "details", "view more", "see more", "download",
    "go", "info", "page",
};

bool is_link_punctuation(char32_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126) ||
         c == 0xBB || c == 0x2192;
}

// The text without link-text punctuation at either end.
std::string_view trim_link_text_punctuation(std::string_view s) {
  while (!s.empty()) {
    std::size_t i = 0;
    if (!is_link_punctuation(core::utf8_next(s, i))) break;
    s.remove_prefix(i);
  }
  while (!s.empty()) {
    std::size_t b = s.size() - 1;
    while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t i = b;
    if (!is_link_punctuation(core::utf8_next(s, i)) || i != s.size()) break;
    s.remove_suffix(s.size() - b);
  }
  return s;
}

bool is_generic_phrase(std::string_view normal) {
  const std::string_view core_text = trimmed(trim_link_text_punctuation(normal));
  return std::find(std::begin(kGenericAnchors), std::end(kGenericAnchors), core_text) != std::end(kGenericAnchors);
}

bool is_generic_anchor(std::string_view anchor) {
  // ASCII anchors: white space collapsed and letters lowered in one pass,
  // into a small buffer; long anchors cannot be a phrase once trimmed of
  // punctuation unless they are mostly punctuation, so they take the full path.
  char buf[64];
  std::size_t n = 0;
  bool ascii = anchor.size() <= 48;
  bool space = false;
  for (std::size_t i = 0; ascii && i < anchor.size(); ++i) {
    const char c = anchor[i];
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    else if (c == ' ' || (c >= 0x09 && c <= 0x0D)) space = n > 0;
    else {
      if (space) buf[n++] = ' ';
      space = false;
      buf[n++] = core::ascii_lower(c);
    }
  }
  if (ascii) return is_generic_phrase(std::string_view(buf, n));
  return is_generic_phrase(text::lowercase(text::collapse_whitespace(anchor)));
}

// The last named step of a URL's path, lower case, without its extension:
// "read" for ".../cmds/read.html", "download" for ".../download/". A URL
// with a query names no page of its own ("download.php?id=3"): nothing.
std::string target_name(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    url.remove_prefix(path == std::string_view::npos ? url.size() : path);
  }
  url = url.substr(0, url.find('#'));
  if (url.find('?') != std::string_view::npos) return {};
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string_view name = url.substr(url.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string out = core::ascii_lowercase(name);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  return out;
}

// A generic word that is the very name of the page it opens (a command's
// manual page, the download page) says what is there. API references put
// the item's kind before its name ("trait.Read.html", "keyword.continue.html"):
// the name after the last dot counts too.
bool anchor_names_target(const core::Link& l) {
  const std::string normal = text::lowercase(text::collapse_whitespace(l.anchor));
  const std::string_view anchor = trimmed(trim_link_text_punctuation(normal));
  const std::string name = target_name(l.to);
  if (anchor.empty()) return false;
  if (name == anchor) return true;
  return name.size() > anchor.size() && name.ends_with(anchor) && name[name.size() - anchor.size() - 1] == '.';
}

bool has_no_text(const core::Link& l) { return is_blank(l.anchor) && (!l.alt || is_blank(*l.alt)); }

}  // namespace

void check_link_rules(RuleContext& ctx, const core::PageData& data) {
  const auto& t = ctx.config.thresholds;
  const core::PageRecord& page = ctx.page;
  if (page.depth > t.high_crawl_depth) push_issue(ctx, "links.high_crawl_depth", "depth " + std::to_string(page.depth));

  // Each hyperlink's target is parsed once for both the site and the
  // local-machine tests.
  const std::optional<SiteHost> site = ctx.host ? std::optional(split_host_port(*ctx.host)) : std::nullopt;
  std::vector<const core::Link*> internal;
  std::vector<std::string> nofollow, no_anchor, generic, localhost;
  std::size_t external = 0, unnamed = 0;
  const auto page_host = url_host(page.url);
  const bool local_page = page_host && is_local_host(*page_host);
  for (const auto& l : data.links) {
    if (l.kind != core::LinkKind::Hyperlink) continue;
    if (has_no_text(l)) ++unnamed;
    const auto target = host_port_of(l.to);
    if (target && !local_page && is_local_host(target->host)) localhost.push_back(l.to);
    if (!is_http_link(l)) continue;
    if (site && target && same_host(*site, *target, ctx.config.crawl_subdomains)) internal.push_back(&l);
    else ++external;
  }
  // A page the per-page link limit cut has many links whatever the
  // threshold; the detail says what the crawl kept of them.
  if (const std::uint64_t cut = data.links_cut.count; cut > 0)
    push_issue(ctx, "links.high_internal_outlinks",
               std::to_string(data.links.size() + cut) + " links found, " + std::to_string(cut) +
                   " left out by the limit of " + std::to_string(ctx.config.max_links_per_page) + " links per page");
  if (internal.size() > t.high_outlinks)
    push_issue(ctx, "links.high_internal_outlinks", count_detail(internal.size(), " internal outlinks"));
  const std::size_t external_limit = std::max<std::size_t>(t.high_outlinks / 10, 10);
  if (external > external_limit)
    push_issue(ctx, "links.high_external_outlinks", count_detail(external, " external outlinks"));
  // A link back to the page itself ("#top", its own address) leads nowhere
  // else: a page with only such links is still a dead end.
  const bool leads_on = std::any_of(internal.begin(), internal.end(), [&](const core::Link* l) {
    return l->to != page.url && l->to != page.fetch.final_url;
  });
  if (!leads_on) push_issue(ctx, "links.no_internal_outlinks");
  for (const core::Link* l : internal) {
    if (l->nofollow) nofollow.push_back(l->to);
    if (has_no_text(*l)) no_anchor.push_back(l->to);
    if (!l->anchor_names_item && is_generic_anchor(l->anchor) && !anchor_names_target(*l))
      generic.emplace_back(trimmed(l->anchor));
  }
  if (!nofollow.empty()) push_issue(ctx, "links.internal_nofollow_outlinks", list_detail(nofollow));
  if (!no_anchor.empty()) push_issue(ctx, "links.internal_outlinks_no_anchor", list_detail(no_anchor));
  if (!generic.empty()) push_issue(ctx, "links.non_descriptive_anchor", list_detail(generic));
  if (!localhost.empty()) push_issue(ctx, "links.outlinks_to_localhost", list_detail(localhost));
  const std::uint64_t n = data.unnamed_links.value_or(unnamed);
  if (n > 0) push_issue(ctx, "accessibility.empty_link_text", count_detail(n, " link(s)"));
}

void check_amp_rules(RuleContext& ctx, const core::PageData& data) {
  if (data.is_amp) {
    push_issue(ctx, "amp.pages");
    if (!first_non_blank(data.canonicals)) push_issue(ctx, "amp.missing_canonical");
    // A paired AMP page points its canonical at the regular page, as AMP
    // requires (its absence is a finding above): that leaves it not indexable
    // by design, which is no fault to fix.
    const bool paired = ctx.page.indexability_reason &&
                        core::status_category_from_label(*ctx.page.indexability_reason) == kCanonicalElsewhere;
    if (ctx.page.indexability != core::Indexability::Indexable && !paired) push_issue(ctx, "amp.non_indexable_amp");
  }
  const bool amp_link = std::any_of(data.links.begin(), data.links.end(),
                                    [](const core::Link& l) { return l.kind == core::LinkKind::Amp; });
  if (data.amp_html_url || amp_link) push_issue(ctx, "amp.has_amp_link");
}

}  // namespace brinvalk::analysis::rules
