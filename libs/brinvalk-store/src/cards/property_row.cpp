#include "brinvalk/store/cards/property_row.hpp"

#include <array>

namespace brinvalk::store::cards {

using core::CardPropertyClass;
using core::CardPropertySource;
using core::CardPropertyStatus;

namespace {
constexpr std::array<std::string_view, 2> kClassWords = {"fact", "inference"};
constexpr std::array<std::string_view, 7> kStatusWords = {"verified", "not_found", "not_checked", "proposed",
                                                          "accepted", "rejected",  "stale"};
constexpr std::array<std::string_view, 3> kSourceWords = {"json_ld", "meta", "agent"};

template <class E, std::size_t N>
E parse_word(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == word) return static_cast<E>(i);
  return static_cast<E>(0);
}
}  // namespace

std::string_view class_word(CardPropertyClass c) { return kClassWords[static_cast<std::size_t>(c)]; }
std::string_view status_word(CardPropertyStatus s) { return kStatusWords[static_cast<std::size_t>(s)]; }
std::string_view source_word(CardPropertySource s) { return kSourceWords[static_cast<std::size_t>(s)]; }

CardPropertyClass parse_property_class(std::string_view word) {
  return parse_word<CardPropertyClass>(word, kClassWords);
}
CardPropertyStatus parse_property_status(std::string_view word) {
  return parse_word<CardPropertyStatus>(word, kStatusWords);
}
CardPropertySource parse_property_source(std::string_view word) {
  return parse_word<CardPropertySource>(word, kSourceWords);
}

core::Result<core::CardProperty> decode_card_property_row(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::CardProperty p;
  p.url = r.text();
  p.key = r.text();
  p.value = r.text();
  p.evidence = r.text();
  p.klass = parse_property_class(r.text());
  p.status = parse_property_status(r.text());
  p.source = parse_property_source(r.text());
  p.proposed_by = r.opt_text();
  p.created_at = core::millis_to_optional_datetime(r.int64());
  p.updated_at = core::millis_to_optional_datetime(r.int64());
  if (!r.ok()) return core::unexpected(r.take_error());
  return p;
}

}  // namespace brinvalk::store::cards
