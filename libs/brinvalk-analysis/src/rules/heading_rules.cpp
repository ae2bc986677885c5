// Titles, meta descriptions, meta keywords and headings.
#include "brinvalk/analysis/serp.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// Checks titles, meta descriptions, keywords and headings for presence, number, length and
// placement. Titles and descriptions share one routine that measures characters and pixel width,
// each with its own limits and issue ids. Presence is decided by the first entry that is not
// blank, so a tag holding only white space counts as missing.
bool has_element_outside_head(const core::PageData& data, std::string_view element) {
  for (const auto& e : data.elements_outside_head)
    if (e == element) return true;
  return false;
}

// Length and width findings of a title or description.
struct SnippetLimits {
  // Callers fill this struct by position, and neighbouring fields share a type. Reordering them
  // would still compile but swap issue ids or limits.
  std::string_view over_chars, below_chars, over_pixels, below_pixels;
  std::uint64_t max_chars, min_chars;
  std::uint32_t max_px, min_px;
  float font_px;
};

// Expects trimmed text, as first_non_blank returns it. The limits themselves pass: with a maximum
// of 60, 60 characters are fine and 61 are reported. Characters and pixels are judged apart, so a
// short text of wide letters can fail one and not the other.
void check_snippet_text(RuleContext& ctx, std::string_view text, const SnippetLimits& l) {
  const std::size_t n = text::char_count(text);
  if (n > l.max_chars) push_issue(ctx, l.over_chars, count_detail(n, " characters"));
  if (n < l.min_chars) push_issue(ctx, l.below_chars, count_detail(n, " characters"));
  const std::uint32_t w = serp::text_width_px(text, l.font_px);
  if (w > l.max_px) push_issue(ctx, l.over_pixels, count_detail(w, " px"));
  if (w < l.min_px) push_issue(ctx, l.below_pixels, count_detail(w, " px"));
}

// Whether some entry, trimmed, is longer than `max_chars` characters.
bool any_longer_than(const std::vector<std::string>& list, std::uint64_t max_chars) {
  // Every entry is tested, unlike titles, where only the first non-blank one is measured.
  for (const auto& e : list)
    if (text::char_count(trimmed(e)) > max_chars) return true;
  return false;
}

}  // namespace

void check_title_rules(RuleContext& ctx, const core::PageData& data) {
  const auto& t = ctx.config.thresholds;
  if (const auto title = first_non_blank(data.titles)) {
    check_snippet_text(ctx, *title,
                       {"page_titles.over_chars", "page_titles.below_chars", "page_titles.over_pixels",
                        "page_titles.below_pixels", t.title_max_chars, t.title_min_chars, t.title_max_px,
                        t.title_min_px, serp::kTitleFontPx});
    // The H1 is compared with the same title that was measured above; a page without H1 text gets
    // no finding here.
    if (const auto h1 = first_non_blank(data.h1); h1 && text::same_text_ignoring_whitespace(*h1, *title))
      push_issue(ctx, "page_titles.same_as_h1");
  } else {
    push_issue(ctx, "page_titles.missing");
  }
  // Blank entries count here: titles "" and "Home" are measured as "Home" yet reported as "2
  // titles". Two blank ones give both missing and multiple.
  if (data.titles.size() >= 2) push_issue(ctx, "page_titles.multiple", count_detail(data.titles.size(), " titles"));
  if (has_element_outside_head(data, "title")) push_issue(ctx, "page_titles.outside_head");
}

void check_description_rules(RuleContext& ctx, const core::PageData& data) {
  const auto& t = ctx.config.thresholds;
  if (const auto desc = first_non_blank(data.meta_descriptions)) {
    check_snippet_text(ctx, *desc,
                       {"meta_description.over_chars", "meta_description.below_chars", "meta_description.over_pixels",
                        "meta_description.below_pixels", t.desc_max_chars, t.desc_min_chars, t.desc_max_px,
                        t.desc_min_px, serp::kDescriptionFontPx});
  } else {
    push_issue(ctx, "meta_description.missing");
  }
  if (data.meta_descriptions.size() >= 2)
    push_issue(ctx, "meta_description.multiple", count_detail(data.meta_descriptions.size(), " descriptions"));
  // The name is compared as a whole string, so it must match the parser's entry exactly.
  if (has_element_outside_head(data, "meta[name=description]")) push_issue(ctx, "meta_description.outside_head");
}

void check_keyword_rules(RuleContext& ctx, const core::PageData& data) {
  if (!first_non_blank(data.meta_keywords)) push_issue(ctx, "meta_keywords.missing");
  if (data.meta_keywords.size() >= 2)
    push_issue(ctx, "meta_keywords.multiple", count_detail(data.meta_keywords.size(), " tags"));
}

void check_heading_rules(RuleContext& ctx, const core::PageData& data) {
  const auto& t = ctx.config.thresholds;
  // Headings without text are left out of these counts, so an empty H1 alone still gives
  // h1.missing.
  const std::size_t h1s = count_non_blank(data.h1), h2s = count_non_blank(data.h2);
  if (h1s == 0) push_issue(ctx, "h1.missing");
  if (any_longer_than(data.h1, t.h1_max_chars)) push_issue(ctx, "h1.over_chars");
  if (h1s >= 2) push_issue(ctx, "h1.multiple", count_detail(data.h1.size(), " H1s"));
  if (h2s == 0) push_issue(ctx, "h2.missing");
  if (any_longer_than(data.h2, t.h2_max_chars)) push_issue(ctx, "h2.over_chars");
  if (h2s >= 2) push_issue(ctx, "h2.multiple", count_detail(data.h2.size(), " H2s"));
  // With an empty H1 and an H2 "Offers", h1s is 0 and h2s is 1: both h1.missing and this finding
  // are pushed.
  if (h2s > 0 && h1s == 0) push_issue(ctx, "h2.non_sequential");
}

}  // namespace brinvalk::analysis::rules
