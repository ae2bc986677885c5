/*
 * Judges product cards for feeds: which properties count as filled, which are missing and whether
 * a card is complete. Lookups go through find_card_property() and the filled test through
 * is_filled(), while the price has a stricter rule of its own. summarize_card() brings these
 * results together in the short form of a card.
 */
#include "brinvalk/core/cards.hpp"

#include <algorithm>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::core::cards {
namespace {

constexpr std::array<std::string_view, 22> kFactKeys = {
    "title",       "description",      "image",       "additional_images", "brand",
    "gtin",        "mpn",              "sku",         "price",             "availability",
    "condition",   "material",         "color",       "size",              "weight",
    "dimensions",  "product_category", "star_rating", "review_count",      "compatible_with",
    "requirements", "included_items"};
constexpr std::array<std::string_view, 3> kInferenceKeys = {"suited_for", "not_suited_for", "use_cases"};

// Stricter than is_filled() when not lenient: only Verified passes. Lenient even lets NotFound
// through, which is_filled() refuses, but Proposed passes in neither mode.
bool price_status_ok(CardPropertyStatus status, bool lenient) {
  if (status == CardPropertyStatus::Verified) return true;
  if (!lenient) return false;
  return status == CardPropertyStatus::NotFound || status == CardPropertyStatus::NotChecked ||
         status == CardPropertyStatus::Accepted;
}

}  // namespace

bool is_card_page(const PageRecord& page) {
  return page.is_internal && page.data && page.fetch.status == 200 && page.indexability == Indexability::Indexable;
}

// 0 for facts, 1 for inferences, 2 for any key in neither list.
std::uint8_t property_group(std::string_view key) {
  if (std::find(kFactKeys.begin(), kFactKeys.end(), key) != kFactKeys.end()) return 0;
  if (std::find(kInferenceKeys.begin(), kInferenceKeys.end(), key) != kInferenceKeys.end()) return 1;
  return 2;
}

// The last word without an ASCII digit: "19.99 EUR" and "EUR 19.99" both give "EUR". A single word
// such as "EUR19.99" gives nothing, and so does "10 20". The word is not checked against a list of
// currencies.
std::string_view price_currency(std::string_view value) {
  const auto words = unicode_ws_words(value);
  if (words.size() < 2) return {};
  for (std::size_t i = words.size(); i-- > 0;)
    if (std::none_of(words[i].begin(), words[i].end(), [](char c) { return c >= '0' && c <= '9'; })) return words[i];
  return {};
}

bool is_filled(const CardProperty& p) {
  if (p.property_class != CardPropertyClass::Fact) return false;
  return p.status == CardPropertyStatus::Verified || p.status == CardPropertyStatus::NotChecked ||
         p.status == CardPropertyStatus::Accepted;
}

// The first property wins when a key occurs twice. The pointer leads into the card's own list, so
// it is valid only while that list is unchanged.
const CardProperty* find_card_property(const PageCard& card, std::string_view key) {
  for (const auto& p : card.properties)
    if (p.key == key) return &p;
  return nullptr;
}

std::vector<const CardProperty*> filled_card_properties(std::span<const CardProperty> properties) {
  std::vector<const CardProperty*> out;
  for (const auto& p : properties)
    if (is_filled(p)) out.push_back(&p);
  return out;
}

std::vector<std::string_view> missing_card_properties(std::span<const std::string_view> keys,
                                                      const PageCard& card) {
  std::vector<std::string_view> out;
  for (auto key : keys) {
    const auto* p = find_card_property(card, key);
    // A property that is present but not filled, such as one with status Proposed, is missing just
    // like an absent one.
    if (p == nullptr || !is_filled(*p)) out.push_back(key);
  }
  return out;
}

bool is_card_complete(const PageCard& card, FeedTarget /*target*/, bool lenient) {
  if (card.kind != CardKind::Product) return false;
  const auto* price = find_card_property(card, "price");
  // The price must also carry a currency: a Verified "19.99" leaves the card incomplete, "19.99
  // EUR" does not.
  if (price == nullptr || price->property_class != CardPropertyClass::Fact ||
      price_currency(price->value).empty() || !price_status_ok(price->status, lenient))
    return false;
  for (std::string_view key : {"title", "description", "brand", "image", "availability"}) {
    const auto* p = find_card_property(card, key);
    if (p == nullptr || !is_filled(*p)) return false;
  }
  return true;
}

Card summarize_card(const PageCard& card, const Card& base) {
  Card out;
  out.url = card.url;
  out.kind = card.kind;
  out.title = card.title;
  out.built_at = card.built_at;
  out.has_html = base.has_html;
  out.internal_rank = base.internal_rank;
  out.priority = base.priority;
  out.bot_hits = base.bot_hits;
  // Cards of other kinds keep the default missing counts, but their NotFound and Proposed
  // properties are still counted below.
  if (card.kind == CardKind::Product) {
    // Both targets have the same requirements.
    auto missing = static_cast<std::uint32_t>(missing_card_properties(kFeedRequiredKeys, card).size());
    out.missing_openai = missing;
    out.missing_merchant = missing;
  }
  for (const auto& p : card.properties) {
    if (p.status == CardPropertyStatus::NotFound) ++out.not_found;
    if (p.status == CardPropertyStatus::Proposed) ++out.proposals;
  }
  // Readiness uses the strict price rule, so a price with status NotChecked is filled and not
  // missing, yet the card is not ready.
  out.ready_openai = is_card_complete(card, FeedTarget::OpenAi, false);
  out.ready_merchant = is_card_complete(card, FeedTarget::Merchant, false);
  return out;
}

}  // namespace brinvalk::core::cards
