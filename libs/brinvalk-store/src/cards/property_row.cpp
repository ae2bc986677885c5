/*
 * Converts between card-property values and their database form, and rebuilds a whole property
 * from a result row. Words and enum values are tied by position: an enumerator's number is the
 * index of its word in the core word array. Writing indexes the array, reading searches it, and
 * the row decoder runs the three word parsers and the millisecond conversion on its columns.
 */
#include "brinvalk/store/cards/property_row.hpp"

#include <array>

#include "brinvalk/core/time.hpp"

namespace brinvalk::store::cards {

using core::CardPropertyClass;
using core::CardPropertySource;
using core::CardPropertyStatus;

namespace {
// A word that matches no entry gives the enumerator numbered 0 instead of an error, so a row
// holding an unknown word still decodes.
template <class E, std::size_t N>
E parse_word(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == word) return static_cast<E>(i);
  return static_cast<E>(0);
}
}  // namespace

std::string_view class_word(CardPropertyClass c) { return core::kCardPropertyClassWords[static_cast<std::size_t>(c)]; }
std::string_view status_word(CardPropertyStatus s) {
  return core::kCardPropertyStatusWords[static_cast<std::size_t>(s)];
}
std::string_view source_word(CardPropertySource s) {
  return core::kCardPropertySourceWords[static_cast<std::size_t>(s)];
}

CardPropertyClass parse_property_class(std::string_view word) {
  return parse_word<CardPropertyClass>(word, core::kCardPropertyClassWords);
}
CardPropertyStatus parse_property_status(std::string_view word) {
  return parse_word<CardPropertyStatus>(word, core::kCardPropertyStatusWords);
}
CardPropertySource parse_property_source(std::string_view word) {
  return parse_word<CardPropertySource>(word, core::kCardPropertySourceWords);
}

core::CardTime card_time_from_millis(std::int64_t ms) { return core::millis_to_optional_datetime(ms); }

// An absent time is written as 0.
std::int64_t card_time_to_millis(const core::CardTime& t) { return t ? core::datetime_to_millis(*t) : 0; }

// Columns are taken by position, so the query must select them in exactly this order. Read errors
// are checked once, after the last column, and a failed row yields no partial property.
core::Result<core::CardProperty> decode_card_property_row(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::CardProperty p;
  p.url = r.text();
  p.key = r.text();
  p.value = r.text();
  p.evidence = r.text();
  p.property_class = parse_property_class(r.text());
  p.status = parse_property_status(r.text());
  p.source = parse_property_source(r.text());
  p.proposed_by = r.opt_text();
  p.created_at = card_time_from_millis(r.int64());
  p.updated_at = card_time_from_millis(r.int64());
  if (!r.ok()) return core::unexpected(r.take_error());
  return p;
}

}  // namespace brinvalk::store::cards
