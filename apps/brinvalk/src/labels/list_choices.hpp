#pragma once
// Titles and choice lists the dialogs and settings build from their records:
// the settings sections, the bot-hit columns, the data-import columns, the
// language choice and the readings of a server-log import.
#include <cstdint>
#include <map>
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

namespace brinvalk::desktop::screens::crawl::import {

struct PreviewColumn {
  std::string header;
  bool numeric = false;
  bool operator==(const PreviewColumn&) const = default;
};
// One column per index of [first, last): the trimmed header or "Column <n>";
// numeric when at least 95 % of the non-empty cells read as numbers.
std::vector<PreviewColumn> import_preview_columns(const std::vector<std::string>& header,
                                                  const std::vector<std::vector<std::string>>& rows,
                                                  bool decimal_comma, std::size_t first, std::size_t last);

struct ColumnChoice {
  std::string label;
  std::uint64_t position = 0;
  bool operator==(const ColumnChoice&) const = default;
};
std::vector<ColumnChoice> import_column_choices(const std::vector<std::string>& header, std::uint64_t base);
// The numeric columns as (position among all columns, name).
std::vector<ColumnChoice> priority_column_choices(const std::vector<PreviewColumn>& columns);
// The header at `index`; empty without a preview or past its last header.
std::string column_label(const std::optional<std::vector<std::string>>& headers, std::size_t index);

struct Reading {
  std::string label;
  std::uint64_t count = 0;
  bool operator==(const Reading&) const = default;
};
// In id order: a program finding by its short filter label, another id as is.
std::vector<Reading> log_import_readings(const std::map<std::string, std::uint64_t>& counts);

}  // namespace brinvalk::desktop::screens::crawl::import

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
