#pragma once
// Key presses as keystroke texts ("ctrl-shift-."), from the key code and the
// modifiers, so a binding matches on any keyboard layout: shifted
// punctuation reads as its unshifted key.
#include <QKeyEvent>
#include <optional>
#include <string>

namespace brinvalk::desktop::app {

std::optional<std::string> keystroke_text(int key, Qt::KeyboardModifiers modifiers);
inline std::optional<std::string> keystroke_text(const QKeyEvent& e) { return keystroke_text(e.key(), e.modifiers()); }

}  // namespace brinvalk::desktop::app
