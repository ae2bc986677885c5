// Word counts, soft 404s, placeholder text, readability, page size; images.
#include <algorithm>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/core/syllables.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// Judges a parsed page's text, size and images against fixed and configured limits. Text findings
// rest on the parser's word count and text, with readability taken from the cheapest source that
// still fits. Image findings are gathered over the whole list first, so each issue is pushed once
// with a joined detail.
constexpr std::uint64_t kLargePageBytes = 1048576;

}  // namespace

void check_content_rules(RuleContext& ctx, const core::PageData& data) {
  const core::PageRecord& page = ctx.page;
  const std::uint64_t words = data.word_count, low = ctx.config.thresholds.low_content_words;
  if (words < low) push_issue(ctx, "content.low_content", count_detail(words, " words"));
  // Thin pages get both findings: with a limit of 200, 80 words are low and thin, 150 only low.
  // The halving rounds down, so a limit of 1 never reports thin content.
  if (words < low / 2) push_issue(ctx, "content.thin_content", count_detail(words, " words"));
  if (page.fetch.status == 200 &&
      text::looks_like_soft_404(first_non_blank(data.titles).value_or(""), first_non_blank(data.h1).value_or(""),
                                data.text, words))
    push_issue(ctx, "content.soft_404");
  if (text::has_placeholder_text(data.text)) push_issue(ctx, "content.lorem_ipsum");
  if (words != 0 && core::reads_as_english(data.lang)) {
    // The parser counted the words as it went; a sentence never spans a line
    // break, so its line-by-line sentence count is the text's.
    const auto& counted = data.letter_words;
    // A stored score comes first. The parser's counts serve only while they cover exactly the
    // bytes of the text; otherwise the text is counted again.
    const std::optional<double> score =
        page.readability ? page.readability
        : counted.text_bytes == data.text.size()
            ? text::flesch_reading_ease(counted.words, counted.syllables, data.sentence_count)
            : text::flesch_reading_ease(data.text);
    // The bounds are exclusive and tested before rounding: 29.96 is very difficult though shown as
    // "Flesch 30.0", while exactly 30 is difficult and exactly 50 gives nothing.
    if (score && *score < 30) push_issue(ctx, "content.readability_very_difficult", "Flesch " + fixed_decimals(*score, 1));
    else if (score && *score < 50) push_issue(ctx, "content.readability_difficult", "Flesch " + fixed_decimals(*score, 1));
  }
  check_large_page(ctx);
}

// Needs only the fetch, so judge can call it for a page without parsed data. Exactly 1048576 bytes
// still passes.
void check_large_page(RuleContext& ctx) {
  const std::uint64_t size = response_size(ctx.page.fetch);
  if (size > kLargePageBytes) push_issue(ctx, "content.large_page", count_detail(size, " bytes"));
}

void check_image_rules(RuleContext& ctx, const core::PageData& data) {
  const std::uint64_t max_alt = ctx.config.thresholds.alt_max_chars;
  bool background = false;
  std::vector<std::string> empty_alt, no_alt, long_alt, no_size;
  for (const auto& img : data.images) {
    if (img.is_background) {
      background = true;
      continue;
    }
    // A blank alt and an absent one are separate findings, so an image lands in at most one of
    // these two lists.
    if (img.alt && is_blank(*img.alt)) empty_alt.push_back(img.src);
    if (!img.alt) no_alt.push_back(img.src);
    if (img.alt && text::char_count(trimmed(*img.alt)) > max_alt) long_alt.push_back(img.src);
    // One absent dimension is enough.
    if (!img.width || !img.height) no_size.push_back(img.src);
  }
  if (background) push_issue(ctx, "images.background_images");
  if (!empty_alt.empty()) push_issue(ctx, "images.missing_alt_text", list_detail(empty_alt));
  if (!no_alt.empty()) {
    push_issue(ctx, "images.missing_alt_attribute", list_detail(no_alt));
    push_issue(ctx, "accessibility.image_missing_alt", list_detail(no_alt));
  }
  if (!long_alt.empty()) push_issue(ctx, "images.alt_over_chars", list_detail(long_alt));
  if (!no_size.empty()) push_issue(ctx, "images.missing_size_attributes", list_detail(no_size));
}

}  // namespace brinvalk::analysis::rules
