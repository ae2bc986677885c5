/*
 * Checks three rules around page cards: which proposed property values are admitted, which cards
 * match a search, and how a list of recommendations is scored. Proposals are tested against a card
 * holding properties in different states plus a page text, and the first broken rule decides the
 * message. Scoring receives its grounding check as a callback, so the tests replace it with a
 * simple comparison.
 */
#include "brinvalk/analysis/card_proposals.hpp"

#include <gtest/gtest.h>

#include "brinvalk/analysis/cards.hpp"

namespace brinvalk::analysis::cards {
namespace {

using core::CardPropertySource;
using core::CardPropertyStatus;

CardProperty property(std::string key, std::string value, CardPropertySource source, CardPropertyStatus status) {
  auto p = make_card_property("https://shop.test/p", std::move(key), std::move(value), "e", source);
  // Set after construction so that each test can pick the state a property is in, independent of
  // the one make_card_property assigns.
  p.status = status;
  return p;
}

TEST(CardProposals, ValidationInOrder) {
  core::PageCard card;
  // The states split into three groups: values declared by the page (JSON-LD, meta tag) are
  // protected, agent values the user accepted or rejected are final, and proposed or stale ones
  // may be replaced.
  card.properties = {
      property("price", "10", CardPropertySource::JsonLd, CardPropertyStatus::Verified),
      property("title", "T", CardPropertySource::Meta, CardPropertyStatus::Verified),
      property("brand", "B", CardPropertySource::Agent, CardPropertyStatus::Accepted),
      property("color", "c", CardPropertySource::Agent, CardPropertyStatus::Rejected),
      property("size", "s", CardPropertySource::Agent, CardPropertyStatus::Proposed),
      property("weight", "w", CardPropertySource::Agent, CardPropertyStatus::Stale),
  };
  const std::string text = "Upper of soft mesh. GTIN 4006 3813 3393 1. Éléphant ÉCOLE ÉTÉ ÀÈ. Great for runners.";
  const std::string quote = "Upper of soft mesh.";
  // One character over the limit of 500.
  const std::string too_long(501, 'x');
  struct Case {
    std::string_view key, value, quote;
    std::optional<std::string_view> message;
  };
  // Several inputs break more than one rule and so fix the order of checks: "red" is not in the
  // quote either, yet the unknown key is reported. Quote length is measured in characters after
  // trimming, so " Upper of so " counts 11 and fails. For use_cases and suited_for the value need
  // not occur in the quote, and the GTIN matches across the spaces between its digits.
  const Case cases[] = {
      {"colour", "red", quote, "unknown property `colour`"},
      {"price", "10", quote, "`price` is already declared by the page (JSON-LD) and cannot be overwritten"},
      {"title", "T", quote, "`title` is already declared by the page (meta tag) and cannot be overwritten"},
      {"brand", "mesh", quote, "`brand` was already decided by the user and cannot be replaced"},
      {"color", "mesh", quote, "`color` was already decided by the user and cannot be replaced"},
      {"size", "mesh", quote, std::nullopt},
      {"weight", "mesh", quote, std::nullopt},
      {"material", "of", "Upper of sof", std::nullopt},  // 12 characters
      {"material", "mesh", " Upper of so ", "the quote must be between 12 and 500 characters"},
      {"use_cases", "x", "ÉCOLE ÉTÉ ÀÈ", std::nullopt},  // 12 characters, more bytes
      {"material", "   ", quote, "the value is empty"},
      {"material", too_long, quote, "the value is longer than 500 characters"},
      {"material", "mesh", "Upper of hard mesh.", "the quote does not appear in the page text"},
      {"material", "leather", quote, "the value is not contained in the quote"},
      {"suited_for", "trail runners", "Great for runners.", std::nullopt},
      {"gtin", "4006381333931", "GTIN 4006 3813 3393 1.", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = validate_proposal(card, text, c.key, c.value, c.quote);
    if (c.message)
      EXPECT_EQ(got, std::string(*c.message)) << c.key << " / " << c.quote;
    else
      EXPECT_EQ(got, std::nullopt) << c.key << " / " << c.quote;
  }
  // This quote is also absent from the page text; the length message shows that the length is
  // checked first.
  EXPECT_EQ(validate_proposal(card, text, "material", "mesh", std::string(501, 'u')),
            "the quote must be between 12 and 500 characters");
}

TEST(CardProposals, SearchTerms) {
  core::PageCard card;
  card.title = "Trail Shoe";
  card.properties = {property("color", "Midnight BLUE", CardPropertySource::JsonLd, CardPropertyStatus::NotChecked),
                     property("price", "99", CardPropertySource::JsonLd, CardPropertyStatus::NotFound),
                     property("use_cases", "hiking", CardPropertySource::Agent, CardPropertyStatus::Accepted)};
  const auto matches = [&](std::vector<std::string> terms) { return card_matches_terms(card, terms); };
  // An empty term list matches. Otherwise each term has to be found, in any case, but different
  // terms may match in different places: "TRAIL" in the title and "blue" in the color.
  EXPECT_TRUE(matches({}));
  EXPECT_TRUE(matches({"TRAIL", "blue"}));
  EXPECT_FALSE(matches({"99"}));      // not a shown value
  EXPECT_FALSE(matches({"hiking"}));  // an inference
  EXPECT_FALSE(matches({"trail", "red"}));
}

TEST(CardProposals, RecommendationScores) {
  const auto rec = [](std::string url, std::vector<std::string> quotes) {
    core::Recommendation r{std::move(url), {}};
    for (auto& q : quotes) r.reasons.push_back({"because", std::move(q)});
    return r;
  };
  // Stands in for the real check: it ignores the URL and accepts just the quote "real".
  const GroundingCheck grounded_if_real = [](std::string_view, std::string_view quote) { return quote == "real"; };
  const std::vector<std::string> a{"A"}, b{"B"}, none{};
  struct Case {
    std::vector<core::Recommendation> recs;
    // These are references, so the named vectors above must outlive the cases.
    const std::vector<std::string>& expected;
    const std::vector<std::string>& must_not;
    RecommendationOutcome outcome;
  };
  // The rank of the expected URL decides: first place passes, second is partial, fourth fails. A
  // forbidden URL fails the case even when it is also the expected one in first place. With
  // nothing expected, an empty list passes and any recommendation given here fails.
  const Case cases[] = {
      {{rec("A", {}), rec("B", {})}, b, none, RecommendationOutcome::Partial},
      {{rec("A", {})}, a, a, RecommendationOutcome::Failed},
      {{}, none, none, RecommendationOutcome::Passed},
      {{}, a, none, RecommendationOutcome::Failed},
      {{rec("A", {})}, none, none, RecommendationOutcome::Failed},
      {{rec("A", {})}, a, b, RecommendationOutcome::Passed},
      {{rec("C", {}), rec("D", {}), rec("E", {}), rec("A", {})}, a, none, RecommendationOutcome::Failed},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(score_recommendations(cases[i].expected, cases[i].must_not, cases[i].recs, grounded_if_real).outcome,
              cases[i].outcome)
        << "case " << i;

  const std::vector<core::Recommendation> recs{rec("A", {"real", "made up"})};
  const auto score = score_recommendations(a, none, recs, grounded_if_real);
  // One of two quotes is grounded, hence 1 / 2 = 0.5. The ungrounded reason adds a note but does
  // not change the outcome.
  EXPECT_EQ(score, (RecommendationScore{{"unfounded reason for A"}, 0.5, RecommendationOutcome::Passed}));
  // With no reasons at all the grounded share is defined as 0.0, so there is no division by a zero
  // count.
  EXPECT_EQ(score_recommendations(a, none, std::vector{rec("A", {})}, grounded_if_real).grounded, 0.0);
  EXPECT_EQ(outcome_word(RecommendationOutcome::Partial), "partial");
}

}  // namespace
}  // namespace brinvalk::analysis::cards
