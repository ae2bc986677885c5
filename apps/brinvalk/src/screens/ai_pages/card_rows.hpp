#pragma once
// The rows of a card and of the tests tab: one property (key, value in the
// user's words, status with its icon and colour, source and proof, and the
// Accept and Reject buttons of a proposal; in a narrow dock the value and
// the buttons take lines of their own), one note of the card builder, one
// item of information an agent said it missed. Page- and agent-derived texts
// are plain text.
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "brinvalk/core/cards.hpp"

namespace brinvalk::desktop::screens::ai_pages {

// The icon and theme colour role of a property status.
struct StatusLook {
  const char* icon;
  enum class Colour : std::uint8_t { Success, Warning, Muted, Info, Danger } colour;
};
StatusLook status_look(core::CardPropertyStatus status);

// The row at position `n` of a list of `total` rows (every row but the last
// has a bottom border). `decide` gets true for Accept, false for Reject; only
// proposed properties have the buttons.
QWidget* property_row(const core::CardProperty& property, std::size_t n, std::size_t total,
                      std::function<void(bool accept)> decide, QWidget* parent);
// Whether a property row is too narrow for its one-line layout and shows the
// value, and the proposer and buttons, on lines of their own.
bool property_row_folded(const QWidget* row);

QWidget* note_row(const std::string& note, QWidget* parent);

// The count shows from 2 answers on.
QWidget* missing_info_row(const std::string& text, std::uint64_t count, std::size_t n, QWidget* parent);

}  // namespace brinvalk::desktop::screens::ai_pages
