#pragma once
// Card properties as the card_props table keeps them: enumerations as words,
// times as milliseconds (0: none).
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/store/sqlite/row.hpp"

namespace brinvalk::store::cards {

// The select list of every statement decoded by decode_card_property_row.
inline constexpr std::string_view kCardPropertySelect =
    "SELECT url,key,value,evidence,class,status,source,proposed_by,created_at,updated_at";

std::string_view class_word(core::CardPropertyClass c);
std::string_view status_word(core::CardPropertyStatus s);
std::string_view source_word(core::CardPropertySource s);

// Exact words; anything else reads as the first variant.
core::CardPropertyClass parse_property_class(std::string_view word);
core::CardPropertyStatus parse_property_status(std::string_view word);
core::CardPropertySource parse_property_source(std::string_view word);

core::Result<core::CardProperty> decode_card_property_row(const sqlite::Row& row);

// A stored millisecond time: none for 0, negative and out-of-range values.
core::CardTime card_time_from_millis(std::int64_t ms);
// 0 for none, as the tables store it.
std::int64_t card_time_to_millis(const core::CardTime& t);

}  // namespace brinvalk::store::cards
