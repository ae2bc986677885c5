/*
 * Turns a card's short note codes into readable sentences and flattens its properties into plain
 * text lines.
 */
#include "brinvalk/analysis/cards.hpp"

namespace brinvalk::analysis::cards {

std::string note_message(std::string_view note) {
  // Splits at the first colon, so the rest may contain more of them. Codes without a colon or with
  // an unknown key come back unchanged.
  const auto colon = note.find(':');
  if (colon == std::string_view::npos) return std::string(note);
  const std::string_view key = note.substr(0, colon);
  const std::string rest(note.substr(colon + 1));
  if (key == "unresolved_id") return rest + " is an unresolved @id reference; its values are not guessed";
  if (key == "aggregate_offer") return rest + " is an AggregateOffer: the lowest price is used";
  if (key == "multiple_products") return rest + " products on this page; the first one is used";
  return std::string(note);
}

std::string facts_text(const std::vector<CardProperty>& properties) {
  std::string out;
  for (const auto& p : properties) {
    out += p.value;
    out += '\n';
    out += p.evidence;
    out += '\n';
  }
  return out;
}

}  // namespace brinvalk::analysis::cards
