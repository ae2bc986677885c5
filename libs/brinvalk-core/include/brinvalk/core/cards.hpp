#pragma once
// Page cards: the facts of one crawled page offered to answer engines and
// product feeds, and the rules every user of them shares (which properties
// count as filled, what a card lacks, whether it is complete for a feed).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

enum class CardPropertyClass : std::uint8_t { Fact = 0, Inference = 1 };
enum class CardPropertySource : std::uint8_t { JsonLd = 0, Meta = 1, Agent = 2 };
enum class CardPropertyStatus : std::uint8_t {
  Verified = 0,
  NotFound = 1,
  NotChecked = 2,
  Proposed = 3,
  Accepted = 4,
  Rejected = 5,
  Stale = 6,
};
enum class CardKind : std::uint8_t { Page = 0, Product = 1 };

// A card's point in time, absent when never set (stored as 0 milliseconds).
using CardTime = std::optional<DateTime>;
enum class FeedTarget : std::uint8_t { OpenAi = 0, Merchant = 1 };

// Stored words, indexed by the enumeration's value.
inline constexpr std::array<std::string_view, 2> kCardPropertyClassWords = {"fact", "inference"};
inline constexpr std::array<std::string_view, 3> kCardPropertySourceWords = {"json_ld", "meta", "agent"};
inline constexpr std::array<std::string_view, 7> kCardPropertyStatusWords = {
    "verified", "not_found", "not_checked", "proposed", "accepted", "rejected", "stale"};
inline constexpr std::array<std::string_view, 2> kCardKindWords = {"page", "product"};

// One fact of a card; members in their stored order.
struct CardProperty {
  std::string url;
  std::string key;
  std::string value;
  std::string evidence;
  CardPropertyClass property_class = CardPropertyClass::Fact;
  CardPropertyStatus status = CardPropertyStatus::Verified;
  CardPropertySource source = CardPropertySource::JsonLd;
  std::optional<std::string> proposed_by;
  CardTime created_at;
  CardTime updated_at;

  bool operator==(const CardProperty&) const = default;
};

// The card of one crawled page.
struct PageCard {
  std::string url;
  CardKind kind = CardKind::Page;
  std::optional<std::string> title;
  std::optional<std::string> lang;
  std::vector<CardProperty> properties;
  std::vector<std::string> notes;  // "code:argument"
  std::optional<DateTime> built_at;
};

// The summary row stored for each card.
struct Card {
  std::string url;
  CardKind kind = CardKind::Page;
  std::optional<std::string> title;
  std::uint32_t missing_openai = 0;
  std::uint32_t missing_merchant = 0;
  std::uint32_t not_found = 0;
  std::uint32_t proposals = 0;
  bool ready_openai = false;
  bool ready_merchant = false;
  bool has_html = false;
  std::optional<double> internal_rank;
  std::optional<double> priority;
  std::uint64_t bot_hits = 0;
  CardTime built_at;

  bool operator==(const Card&) const = default;
};

struct PageRecord;

namespace cards {

// Cards are built for internal, indexable HTML pages answered with 200: the
// card table, the card tools and the cards export take the same pages.
bool is_card_page(const PageRecord& page);

// The keys a product feed requires, in the order they are reported.
inline constexpr std::array<std::string_view, 6> kFeedRequiredKeys = {
    "title", "description", "brand", "image", "availability", "price"};

// Default class of a property key: 0 fact, 1 inference, 2 a key outside the
// card key table (exact, case-sensitive).
std::uint8_t property_group(std::string_view key);

// The currency of a price value: the last word without a digit, in a value
// of at least two words. The extracted value is the page's price text, a
// space and priceCurrency, and that text may carry its own sign or code
// ("1.299,00 € EUR", "EUR 19.99"); a value made only of numbers ("2 499,00")
// has none.
std::string_view price_currency(std::string_view value);

// Fact with status verified, not_checked or accepted.
bool is_filled(const CardProperty& property);

// The first property with exactly this key, or null.
const CardProperty* find_card_property(const PageCard& card, std::string_view key);

// The filled properties, in list order.
std::vector<const CardProperty*> filled_card_properties(std::span<const CardProperty> properties);

// The keys, in the given order, whose first property is absent or not filled.
std::vector<std::string_view> missing_card_properties(std::span<const std::string_view> keys,
                                                      const PageCard& card);

// Whether a product card is complete enough for a feed: its price needs an
// amount and a currency. The target changes nothing today; lenient also
// accepts a price that is not_found, not_checked or accepted.
bool is_card_complete(const PageCard& card, FeedTarget target, bool lenient);

// The summary row of a card; has_html, internal_rank, priority and bot_hits
// come from `base`.
Card summarize_card(const PageCard& card, const Card& base);

}  // namespace cards
}  // namespace brinvalk::core
