/*
 * Checks how a page card is measured against what the product feeds require and how the result is
 * folded into a list row. The tests start from a product that passes and swap in one altered
 * property, so a changed verdict can be traced to a single cause. A property's status, its class
 * and, for the price, the form of its value decide whether it counts. Only the first property of a
 * key is considered.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/cards.hpp"

using namespace brinvalk::core;
using Status = CardPropertyStatus;

namespace {

// Defaults to a verified fact, so a test spells out only what departs from that.
CardProperty prop(std::string key, std::string value, Status status = Status::Verified,
                  CardPropertyClass cls = CardPropertyClass::Fact) {
  CardProperty p;
  p.url = "https://shop.test/p";
  p.key = std::move(key);
  p.value = std::move(value);
  p.status = status;
  p.property_class = cls;
  return p;
}

// A product card with every required property filled and a verified price.
PageCard complete_product() {
  PageCard card;
  card.url = "https://shop.test/p";
  card.kind = CardKind::Product;
  card.title = "Kettle";
  // The statuses are mixed on purpose: NotChecked and Accepted fill a property as well as Verified
  // does, while the price is Verified because strict checking needs that.
  card.properties = {prop("title", "Kettle"),     prop("description", "A kettle", Status::NotChecked),
                     prop("brand", "Acme"),       prop("image", "https://shop.test/k.jpg", Status::Accepted),
                     prop("availability", "InStock"), prop("price", "19.99 EUR")};
  return card;
}

// Values that do not come from the card; summarize_card has to carry them over unchanged.
Card base_row() {
  Card base;
  base.has_html = true;
  base.internal_rank = 0.5;
  base.bot_hits = 42;
  return base;
}

// Works on its own copy, so the caller's card stays as it was. The key should occur once, because
// the replacement is moved into the match; a key that is absent changes nothing.
PageCard with(PageCard card, const std::string& key, CardProperty replacement) {
  for (auto& p : card.properties)
    if (p.key == key) p = std::move(replacement);
  return card;
}

}  // namespace

TEST(Cards, PropertyGroup) {
  EXPECT_EQ(cards::property_group("title"), 0);
  EXPECT_EQ(cards::property_group("included_items"), 0);
  EXPECT_EQ(cards::property_group("use_cases"), 1);
  // Keys match by exact case, so "Title" falls into the last group together with unknown keys such
  // as the empty one.
  EXPECT_EQ(cards::property_group("Title"), 2);
  EXPECT_EQ(cards::property_group(""), 2);
}

TEST(Cards, CompleteProductIsReadyForBothFeeds) {
  auto card = complete_product();
  card.built_at = DateTime{1700000000, 250000000};
  auto row = cards::summarize_card(card, base_row());
  EXPECT_TRUE(row.ready_openai);
  EXPECT_TRUE(row.ready_merchant);
  EXPECT_EQ(row.missing_openai, 0u);
  EXPECT_EQ(row.missing_merchant, 0u);
  EXPECT_EQ(row.url, card.url);
  EXPECT_EQ(row.kind, CardKind::Product);
  EXPECT_EQ(row.title, "Kettle");
  EXPECT_EQ(row.built_at, card.built_at);
  EXPECT_TRUE(row.has_html);
  EXPECT_EQ(row.internal_rank, 0.5);
  // The base row has no priority, and the summary does not invent one.
  EXPECT_FALSE(row.priority.has_value());
  EXPECT_EQ(row.bot_hits, 42u);
}

TEST(Cards, Completeness) {
  struct Case {
    const char* name;
    PageCard card;
    bool strict;
    // Differs from strict in two rows only, where the price is NotFound or Accepted. A proposed,
    // inferred or malformed price fails both ways.
    bool lenient;
  } cases[] = {
      {"complete", complete_product(), true, true},
      {"one-word price", with(complete_product(), "price", prop("price", "19.99")), false, false},
      // Two numbers are no amount and currency: the feeds would list the
      // product without its currency.
      {"price of two numbers", with(complete_product(), "price", prop("price", "2 499,00")), false, false},
      {"currency before the amount", with(complete_product(), "price", prop("price", "EUR 19.99")), true, true},
      {"price split by no-break space", with(complete_product(), "price", prop("price", "19.99\u00A0EUR")),
       true, true},
      {"price not found", with(complete_product(), "price", prop("price", "19.99 EUR", Status::NotFound)),
       false, true},
      {"price accepted", with(complete_product(), "price", prop("price", "19.99 EUR", Status::Accepted)),
       false, true},
      {"price proposed", with(complete_product(), "price", prop("price", "19.99 EUR", Status::Proposed)),
       false, false},
      {"price inferred",
       with(complete_product(), "price",
            prop("price", "19.99 EUR", Status::Verified, CardPropertyClass::Inference)),
       false, false},
      {"inferred title",
       with(complete_product(), "title", prop("title", "Kettle", Status::Verified, CardPropertyClass::Inference)),
       false, false},
      {"stale brand", with(complete_product(), "brand", prop("brand", "Acme", Status::Stale)), false, false},
  };
  for (const auto& c : cases) {
    // The feed and the flag change together: strict is checked for OpenAi, lenient for Merchant.
    EXPECT_EQ(cards::is_card_complete(c.card, FeedTarget::OpenAi, false), c.strict) << c.name;
    EXPECT_EQ(cards::is_card_complete(c.card, FeedTarget::Merchant, true), c.lenient) << c.name;
  }
}

TEST(Cards, PageCardIsNeverCompleteAndMissesNothing) {
  PageCard page = complete_product();
  // The properties are still those of a complete product, so the kind alone makes it fail, even
  // with the lenient flag.
  page.kind = CardKind::Page;
  EXPECT_FALSE(cards::is_card_complete(page, FeedTarget::OpenAi, true));
  PageCard empty;
  auto row = cards::summarize_card(empty, Card{});
  EXPECT_EQ(row.missing_openai, 0u);
  EXPECT_EQ(row.missing_merchant, 0u);
  // Nothing missing does not mean ready: this card has no properties, counts 0 missing and is
  // still not ready.
  EXPECT_FALSE(row.ready_openai);
}

TEST(Cards, OnlyTheFirstPropertyOfAKeyDecides) {
  auto card = with(complete_product(), "brand", prop("brand", "Acme", Status::Rejected));
  card.properties.push_back(prop("brand", "Acme"));
  // Index 2 is the rejected brand. The lookup comes after push_back, which may move the properties
  // and invalidate earlier pointers.
  EXPECT_EQ(cards::find_card_property(card, "brand"), &card.properties[2]);
  // The verified brand added at the end does not rescue the card, since the rejected one comes
  // first.
  EXPECT_FALSE(cards::is_card_complete(card, FeedTarget::OpenAi, true));
  EXPECT_EQ(cards::missing_card_properties(cards::kFeedRequiredKeys, card),
            std::vector<std::string_view>{"brand"});
  EXPECT_EQ(cards::find_card_property(card, "gtin"), nullptr);
}

TEST(Cards, MissingFilledAndCounts) {
  PageCard card;
  card.kind = CardKind::Product;
  card.properties = {prop("title", "T", Status::NotFound), prop("brand", "B", Status::Proposed),
                     prop("price", "1 EUR", Status::Proposed), prop("image", "i", Status::NotChecked),
                     prop("use_cases", "tea", Status::Verified, CardPropertyClass::Inference)};
  // Title is NotFound, brand and price are only Proposed, and description and availability are
  // absent. The image counts although it is NotChecked. The absent keys appear between the others,
  // so the result follows the required keys and not the card.
  EXPECT_EQ(cards::missing_card_properties(cards::kFeedRequiredKeys, card),
            (std::vector<std::string_view>{"title", "description", "brand", "availability", "price"}));
  auto filled = cards::filled_card_properties(card.properties);
  // The use_cases property is Verified but an Inference, which leaves only the image.
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0]->key, "image");
  auto row = cards::summarize_card(card, Card{});
  // Two absent keys and three unfilled ones make 5. The title is the one not found, and brand and
  // price are the two proposals.
  EXPECT_EQ(row.missing_openai, 5u);
  EXPECT_EQ(row.not_found, 1u);
  EXPECT_EQ(row.proposals, 2u);
}
