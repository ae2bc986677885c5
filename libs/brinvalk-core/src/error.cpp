/*
 * Turns errors into display text and translates between status labels and small numeric codes. One
 * label table serves both directions, with a label's position as its code, and 255 is the answer
 * for text that matches nothing.
 */
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/read_error.hpp"

#include <array>
#include <cstring>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

CoreError CoreError::io(std::error_code ec) { return {ErrorKind::Io, ec.message(), ec.value()}; }
CoreError CoreError::io(int err) { return io(std::error_code(err, std::generic_category())); }

std::string CoreError::display() const {
  switch (kind) {
    case ErrorKind::Io: return "io: " + message;
    case ErrorKind::InvalidUrl: return "invalid url: " + message;
    case ErrorKind::Config: return "config: " + message;
    case ErrorKind::Storage: return "storage: " + message;
    case ErrorKind::Network: return "network: " + message;
    case ErrorKind::Parse: return "parse: " + message;
    case ErrorKind::Other: return message;
  }
  // Reached only when kind holds a value outside the enumerators.
  return message;
}

std::string fmt_core_error(const CoreError& e) { return e.display(); }

std::string display_reading(const CoreError& e, std::string_view path) {
  // A message that already names the path is shown without the prefix, so the path does not appear
  // twice.
  if (!path.empty() && std::string_view(e.message).find(path) != std::string_view::npos) return e.display();
  return "cannot read " + std::string(path) + ": " + e.display();
}

namespace {
// The order is the code: "noindex" is 5. Reordering would change the meaning of codes already
// handed out.
constexpr std::array<std::string_view, 7> kReasonLabels = {
    "Disallowed in robots.txt", "Unreachable", "Redirects", "4xx error",
    "5xx error",                "noindex",     "Canonical points elsewhere"};
}

std::string_view indexability_reason_label(std::uint8_t index) {
  // Codes from 7 up, 255 included, give an empty view.
  return index < kReasonLabels.size() ? kReasonLabels[index] : std::string_view{};
}

std::uint8_t status_category_from_label(std::string_view text) {
  auto t = trim_unicode_ws(text);
  for (std::size_t i = 0; i < kReasonLabels.size(); ++i)
    if (iequals_ascii(t, kReasonLabels[i])) return static_cast<std::uint8_t>(i);
  return 255;
}

std::string canonical_status_category_label(std::string_view text) {
  auto idx = status_category_from_label(text);
  // " NOINDEX " becomes "noindex", while unknown text comes back exactly as given, untrimmed.
  return idx < kReasonLabels.size() ? std::string(kReasonLabels[idx]) : std::string(text);
}

// Accepts two words for each class, in any ASCII case and with surrounding white space; 255 means
// neither word of any class.
std::uint8_t finding_class_from_word(std::string_view text) {
  auto w = ascii_lowercase(trim_unicode_ws(text));
  if (w == "error" || w == "issue") return 0;
  if (w == "notice" || w == "warning") return 1;
  if (w == "improvement" || w == "opportunity") return 2;
  return 255;
}

}  // namespace brinvalk::core
