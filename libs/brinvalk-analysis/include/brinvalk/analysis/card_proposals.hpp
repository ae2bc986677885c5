#pragma once
// What agents may add to cards, how cards match a search, and how an agent's
// recommendations for a test scenario score.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"

namespace brinvalk::analysis::cards {

// None when the proposal is admissible, else the message for the agent.
std::optional<std::string> validate_proposal(const core::PageCard& card, std::string_view page_text,
                                             std::string_view key, std::string_view value, std::string_view quote);

// Every term (lower-cased) is in the card's title or shown values.
bool card_matches_terms(const core::PageCard& card, std::span<const std::string> terms);

enum class RecommendationOutcome : std::uint8_t { Failed = 0, Passed = 1, Partial = 2 };
std::string_view outcome_word(RecommendationOutcome outcome);  // "failed", "passed", "partial"

struct RecommendationScore {
  std::vector<std::string> unfounded;  // "unfounded reason for <url>"
  double grounded = 0.0;               // grounded reasons / all reasons
  RecommendationOutcome outcome = RecommendationOutcome::Failed;

  bool operator==(const RecommendationScore&) const = default;
};

// Whether a quote is grounded on the page at a URL.
using GroundingCheck = std::function<bool(std::string_view url, std::string_view quote)>;

// Scores recommendations, best first, against a scenario's right answers
// (`expected`) and forbidden ones (`must_not`).
RecommendationScore score_recommendations(std::span<const std::string> expected, std::span<const std::string> must_not,
                                          std::span<const core::Recommendation> recommendations,
                                          const GroundingCheck& check);

}  // namespace brinvalk::analysis::cards
