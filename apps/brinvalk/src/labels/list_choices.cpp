/*
 * Turns settings sections, bot-hit columns and UI languages into the texts their lists show. Both
 * title functions pick a translation key by position in a table, so each table must keep the order
 * of the enum or column numbers it serves. The language list is built only from what the caller
 * passes in, with no lookup here.
 */
#include "labels/list_choices.hpp"

#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::settings {

std::string section_title(Section section) {
  static constexpr std::string_view kKeys[] = {
      "settings.section.appearance", "settings.section.rendering", "settings.section.mcp",
      "settings.section.cli",        "settings.section.background", "settings.section.data",
      "settings.section.defaults",   "settings.section.about"};
  const auto i = static_cast<std::size_t>(section);
  // The bounds check keeps a section value of 8 or more from reading past the table; it gets the
  // title of the first section instead.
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

namespace brinvalk::desktop::i18n {

std::vector<LanguageChoice> language_choices(std::string_view system_label, std::string_view beta_text,
                                             const std::vector<LanguageEntry>& languages) {
  std::vector<LanguageChoice> out;
  out.reserve(languages.size() + 1);
  // An empty code marks the system choice, so it stays distinct from a listed language.
  out.push_back({std::nullopt, std::string(system_label)});
  for (const auto& l : languages)
    out.push_back({l.code, l.beta ? l.native_name + " (" + std::string(beta_text) + ")" : l.native_name});
  return out;
}

}  // namespace brinvalk::desktop::i18n
