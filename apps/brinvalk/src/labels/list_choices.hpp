#pragma once
// Titles and choice lists the dialogs and settings build from their records:
// the settings sections, the bot-hit columns and the language choice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/languages.hpp"

namespace brinvalk::desktop::screens::settings {
enum class Section : std::uint8_t { Appearance, Rendering, Mcp, Cli, Background, Data, Defaults, About };
std::string section_title(Section section);
}  // namespace brinvalk::desktop::screens::settings

// Columns: URL, crawl status, indexability, hits, Googlebot, other search
// bots, AI bots, last hit, error share; another index is column 0.
namespace brinvalk::desktop::screens::crawl::bot_hits {
std::string translate_column_title(std::size_t column);
}

namespace brinvalk::desktop::i18n {

struct LanguageChoice {
  std::optional<std::string> code;  // none: the system's language
  std::string label;
  bool operator==(const LanguageChoice&) const = default;
};
// The system choice first, then each language by its own name, a beta one
// followed by " (<beta text>)".
std::vector<LanguageChoice> language_choices(std::string_view system_label, std::string_view beta_text,
                                             const std::vector<LanguageEntry>& languages);

}  // namespace brinvalk::desktop::i18n
