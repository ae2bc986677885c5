#pragma once
// The page query behind the cards tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/cards.hpp"

namespace brinvalk::store {

// The most cards one page holds; a limit of 0 asks for the default.
inline constexpr std::uint64_t kMaxCardsPage = 10000;
inline constexpr std::uint64_t kDefaultCardsPage = 100;

enum class CardFilter : std::uint8_t { All, Products, Missing, NotFound, FeedReady, Proposals, BotHits };

enum class CardSort : std::uint8_t {
  Kind,
  Url,
  Title,
  MissingOpenai,
  MissingMerchant,
  NotFound,
  InternalRank,
  Priority,
  BotHits,
  BuiltAt,
};

struct CardQuery {
  std::string search;  // trimmed; matches URL or title in any case
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool descending = false;
  std::optional<core::CardKind> kind;
  CardFilter filter = CardFilter::All;
  CardSort sort = CardSort::Kind;
};

struct CardPage {
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::vector<core::Card> cards;
};

}  // namespace brinvalk::store
