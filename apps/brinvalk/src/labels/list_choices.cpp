#include "labels/list_choices.hpp"

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/import/numbers.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"

namespace brinvalk::desktop::screens::settings {

std::string section_title(Section section) {
  static constexpr std::string_view kKeys[] = {
      "settings.section.appearance", "settings.section.rendering", "settings.section.mcp",
      "settings.section.cli",        "settings.section.background", "settings.section.data",
      "settings.section.defaults",   "settings.section.about"};
  const auto i = static_cast<std::size_t>(section);
  return i18n::translate_key(kKeys[i < std::size(kKeys) ? i : 0]);
}

}  // namespace brinvalk::desktop::screens::settings

namespace brinvalk::desktop::screens::crawl::bot_hits {

std::string translate_column_title(std::size_t column) {
  static constexpr std::string_view kKeys[] = {
      "crawl.col.address",        "crawl.logs.col.state",        "crawl.col.indexability",
      "crawl.logs.col.hits",      "crawl.logs.col.googlebot",    "crawl.logs.col.other_search",
      "crawl.logs.col.ai",        "crawl.logs.col.last",         "crawl.logs.col.errors"};
  return i18n::translate_key(kKeys[column < std::size(kKeys) ? column : 0]);
}

}  // namespace brinvalk::desktop::screens::crawl::bot_hits

namespace brinvalk::desktop::screens::crawl::import {

std::vector<PreviewColumn> import_preview_columns(const std::vector<std::string>& header,
                                                  const std::vector<std::vector<std::string>>& rows,
                                                  bool decimal_comma, std::size_t first, std::size_t last) {
  std::vector<PreviewColumn> out;
  for (std::size_t c = first; c < last; ++c) {
    PreviewColumn col;
    const std::string_view cell = c < header.size() ? core::trim_unicode_ws(header[c]) : std::string_view();
    col.header = cell.empty() ? "Column " + std::to_string(c + 1) : std::string(cell);
    std::uint64_t filled = 0, numbers = 0;
    for (const auto& row : rows) {
      if (c >= row.size()) continue;
      const auto value = core::trim_unicode_ws(row[c]);
      if (value.empty()) continue;
      ++filled;
      numbers += exports::import::parse_number_cell(value, decimal_comma).has_value();
    }
    // In integers: 95 % of the filled cells, without rounding.
    col.numeric = filled > 0 && filled * 95 <= numbers * 100;
    out.push_back(std::move(col));
  }
  return out;
}

std::vector<ColumnChoice> import_column_choices(const std::vector<std::string>& header, std::uint64_t base) {
  std::vector<ColumnChoice> out;
  out.reserve(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) out.push_back({header[i], base + i});
  return out;
}

std::vector<ColumnChoice> priority_column_choices(const std::vector<PreviewColumn>& columns) {
  std::vector<ColumnChoice> out;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].numeric) out.push_back({columns[i].header, i});
  return out;
}

std::string column_label(const std::optional<std::vector<std::string>>& headers, std::size_t index) {
  if (!headers || index >= headers->size()) return {};
  return (*headers)[index];
}

std::vector<Reading> log_import_readings(const std::map<std::string, std::uint64_t>& counts) {
  std::vector<Reading> out;
  out.reserve(counts.size());
  for (const auto& [id, count] : counts) {
    const auto* def = analysis::find_filter(id);
    out.push_back({def ? i18n::issue_filter_label(*def) : id, count});
  }
  return out;
}

}  // namespace brinvalk::desktop::screens::crawl::import

namespace brinvalk::desktop::i18n {

std::vector<LanguageChoice> language_choices(std::string_view system_label, std::string_view beta_text,
                                             const std::vector<LanguageEntry>& languages) {
  std::vector<LanguageChoice> out;
  out.reserve(languages.size() + 1);
  out.push_back({std::nullopt, std::string(system_label)});
  for (const auto& l : languages)
    out.push_back({l.code, l.beta ? l.native_name + " (" + std::string(beta_text) + ")" : l.native_name});
  return out;
}

}  // namespace brinvalk::desktop::i18n
