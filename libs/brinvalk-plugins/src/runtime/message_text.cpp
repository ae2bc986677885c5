/*
 * Turns script text into bounded UTF-8, cut between characters, and notes the full byte count when
 * text was dropped.
 */
#include "runtime/message_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::plugins::runtime {

MessageText message_text(std::string_view raw) {
  // Each character takes one byte of the raw text at least.
  std::string text = core::lossy_utf8(raw.substr(0, 4 * kMessageChars));
  std::size_t cut = 0, chars = 0;
  while (cut < text.size() && chars < kMessageChars) {
    auto c = static_cast<unsigned char>(text[cut]);
    cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  cut = std::min(cut, text.size());
  // Of 2,001 four-byte characters the 8,000-byte prefix holds exactly 2,000, so only raw's size
  // shows the loss.
  const bool whole = cut == text.size() && raw.size() <= 4 * kMessageChars;
  text.resize(cut);
  return {std::move(text), !whole};
}

std::string shown_message(std::string_view raw, std::size_t whole_bytes) {
  auto m = message_text(raw);
  if (!m.cut) return std::move(m.text);
  // With whole_bytes left at 0, the maximum falls back to raw's own size.
  return fmt::format("{}… ({} bytes in all)", m.text, std::max(raw.size(), whole_bytes));
}

}  // namespace brinvalk::plugins::runtime
