#pragma once
// Product cards: the facts of one crawled page taken from its JSON-LD and
// its head, checked against its text, with the stored agent proposals and
// user decisions carried over.
//
//   auto card = cards::build_page_card(page, stored);   // never fails
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::analysis::cards {

using core::CardProperty;
using core::CardPropertySource;
using core::PageCard;

struct StructuredFacts {
  std::vector<CardProperty> properties;
  bool is_product = false;
  std::vector<std::string> notes;  // "multiple_products:2", "unresolved_id:<path>", "aggregate_offer:<path>"
};

// The card of a page; `stored` holds the properties kept for its URL.
PageCard build_page_card(const core::PageRecord& page, const std::vector<CardProperty>& stored);
// The facts of the page's first product node.
StructuredFacts card_from_structured_data(const core::PageRecord& page);

// A property with the key's class (keys outside the table are facts),
// status not_checked, no proposer and no dates.
CardProperty make_card_property(std::string url, std::string key, std::string value, std::string evidence,
                                CardPropertySource source);
// Appends a json_ld property with the trimmed value, unless the value is
// absent or blank.
void push_card_property(std::vector<CardProperty>& list, std::string_view url, std::string_view key,
                        std::optional<std::string> value, std::string evidence);

// One English sentence for a card note; other notes unchanged.
std::string note_message(std::string_view note);

// Each property's value and evidence, one line each.
std::string facts_text(const std::vector<CardProperty>& properties);

}  // namespace brinvalk::analysis::cards
