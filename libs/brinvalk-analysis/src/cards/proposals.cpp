/*
 * Decides whether a proposed property may join a card, whether a card matches search terms, and
 * how well a list of recommendations did. Proposals are held against the card's existing
 * properties first and the page text second, so a value the page declares is never replaced.
 * Scoring keeps two results apart: the outcome depends on the order of the recommended URLs, the
 * grounded share on the quotes behind the reasons.
 */
#include <algorithm>

#include "brinvalk/analysis/card_proposals.hpp"
#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::cards {
namespace {

using core::CardPropertySource;
using core::CardPropertyStatus;

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

bool contains(std::span<const std::string> list, std::string_view url) {
  return std::find(list.begin(), list.end(), url) != list.end();
}

}  // namespace

// Returns the message of the first check that fails, or nothing when the proposal is acceptable.
std::optional<std::string> validate_proposal(const core::PageCard& card, std::string_view page_text,
                                             std::string_view key, std::string_view value, std::string_view quote) {
  const auto group = core::cards::property_group(key);
  if (group == 2) return "unknown property " + quoted(key);
  if (const auto* existing = core::cards::find_card_property(card, key)) {
    switch (existing->source) {
      case CardPropertySource::JsonLd:
        return quoted(key) + " is already declared by the page (JSON-LD) and cannot be overwritten";
      case CardPropertySource::Meta:
        return quoted(key) + " is already declared by the page (meta tag) and cannot be overwritten";
      case CardPropertySource::Agent:
        // An agent's property that is still undecided or has gone stale passes this point and may
        // be proposed anew.
        if (existing->status == CardPropertyStatus::Accepted || existing->status == CardPropertyStatus::Rejected)
          return quoted(key) + " was already decided by the user and cannot be replaced";
        break;
    }
  }
  const std::string_view q = core::trim_unicode_ws(quote);
  const std::size_t q_chars = text::char_count(q);
  // Both bounds are inclusive and count characters of the trimmed quote, not bytes.
  if (q_chars < 12 || q_chars > 500) return std::string("the quote must be between 12 and 500 characters");
  if (core::trim_unicode_ws(value).empty()) return std::string("the value is empty");
  if (text::char_count(value) > 500) return std::string("the value is longer than 500 characters");
  if (!text_contains(page_text, q)) return std::string("the quote does not appear in the page text");
  // A fact must be readable in the quote itself; an inference only needs a quote that is on the
  // page.
  if (group == 0 && !value_in_quote(value, q)) return std::string("the value is not contained in the quote");
  return std::nullopt;
}

bool card_matches_terms(const core::PageCard& card, std::span<const std::string> terms) {
  if (terms.empty()) return true;
  // Line breaks separate the title and the values, so a term without one cannot match across two
  // of them.
  std::string haystack = card.title.value_or("");
  haystack += '\n';
  bool first = true;
  for (const auto* p : core::cards::filled_card_properties(card.properties)) {
    if (!first) haystack += '\n';
    haystack += p->value;
    first = false;
  }
  haystack = text::lowercase(haystack);
  for (const auto& term : terms)
    if (haystack.find(text::lowercase(term)) == std::string::npos) return false;
  return true;
}

std::string_view outcome_word(RecommendationOutcome outcome) {
  switch (outcome) {
    case RecommendationOutcome::Passed: return "passed";
    case RecommendationOutcome::Partial: return "partial";
    default: return "failed";
  }
}

RecommendationScore score_recommendations(std::span<const std::string> expected, std::span<const std::string> must_not,
                                          std::span<const core::Recommendation> recommendations,
                                          const GroundingCheck& check) {
  RecommendationScore score;
  if (recommendations.empty()) {
    score.outcome = expected.empty() ? RecommendationOutcome::Passed : RecommendationOutcome::Failed;
    return score;
  }
  // Only the first three recommendations count.
  const auto counted = recommendations.first(std::min<std::size_t>(recommendations.size(), 3));
  const bool forbidden =
      std::any_of(counted.begin(), counted.end(), [&](const auto& r) { return contains(must_not, r.url); });
  // A forbidden URL among the first three outweighs an expected one in first place. When nothing
  // is expected, recommending anything fails.
  if (forbidden || expected.empty()) {
    score.outcome = RecommendationOutcome::Failed;
  } else if (contains(expected, recommendations[0].url)) {
    score.outcome = RecommendationOutcome::Passed;
  } else {
    score.outcome = RecommendationOutcome::Failed;
    // An expected URL in second or third place earns only a partial result.
    for (std::size_t i = 1; i < counted.size(); ++i)
      if (contains(expected, counted[i].url)) score.outcome = RecommendationOutcome::Partial;
  }

  std::size_t reasons = 0, grounded = 0;
  // Unlike the outcome, this covers all recommendations, not just the first three.
  for (const auto& r : recommendations)
    for (const auto& reason : r.reasons) {
      ++reasons;
      if (check(r.url, reason.quote))
        ++grounded;
      else
        score.unfounded.push_back("unfounded reason for " + r.url);
    }
  // Three grounded reasons out of four give 0.75; no reasons at all give 0, which also avoids
  // dividing by zero.
  score.grounded = reasons ? static_cast<double>(grounded) / static_cast<double>(reasons) : 0.0;
  return score;
}

}  // namespace brinvalk::analysis::cards
