/*
 * Builds a keystroke text in two steps: key_part names the key itself, and keystroke_text puts the
 * modifiers in front. A key without a name gives nullopt whatever modifiers are held, so function
 * keys have no text.
 */
#include "app/keys.hpp"

namespace brinvalk::desktop::app {
namespace {

std::optional<std::string> key_part(int key) {
  // Qt reports the same code for a letter with or without Shift, so Shift shows only as a prefix:
  // Key_C is Key_A + 2 and gives "c".
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Period:
    case Qt::Key_Greater: return ".";
    case Qt::Key_Comma:
    case Qt::Key_Less: return ",";
    case Qt::Key_Slash:
    case Qt::Key_Question: return "/";
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return "[";
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return "]";
    // Shifted digits on a US layout.
    case Qt::Key_Exclam: return "1";
    case Qt::Key_At: return "2";
    case Qt::Key_NumberSign: return "3";
    case Qt::Key_Dollar: return "4";
    case Qt::Key_Percent: return "5";
    case Qt::Key_AsciiCircum: return "6";
    case Qt::Key_Ampersand: return "7";
    case Qt::Key_Asterisk: return "8";
    case Qt::Key_ParenLeft: return "9";
    case Qt::Key_ParenRight: return "0";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> keystroke_text(int key, Qt::KeyboardModifiers modifiers) {
  auto part = key_part(key);
  if (!part) return std::nullopt;
  std::string text;
  // The prefixes have a fixed order that bindings must follow: Ctrl and Shift with Key_Greater
  // give "ctrl-shift-.", never "shift-ctrl-.".
  if (modifiers & Qt::ControlModifier) text += "ctrl-";
  if (modifiers & Qt::AltModifier) text += "alt-";
  if (modifiers & Qt::ShiftModifier) text += "shift-";
  if (modifiers & Qt::MetaModifier) text += "super-";
  return text + *part;
}

}  // namespace brinvalk::desktop::app
