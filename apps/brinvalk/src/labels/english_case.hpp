#pragma once
// English labels in sentence case, and the health score's label.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::desktop::i18n {

// Only the first word keeps its capital; acronyms, mixed case, words with
// digits and a few names stay as written. Blanks and hyphens are kept.
std::string sentence_case_english(std::string_view text);
// Sentence case only while the UI speaks English.
std::string english_label_case(std::string_view text);

// "%{score} · %{level}" (Good from 80, Fair from 50, else Poor); none
// without a score.
std::optional<std::string> health_score_label(std::optional<std::uint8_t> score);

}  // namespace brinvalk::desktop::i18n
