#pragma once
// Texts by key in the current locale: fallback, plural forms, "%{name}"
// arguments and the pseudo-locales "xx" (marked look-alike letters) and
// "xx-keys" (the keys themselves).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::desktop::i18n {

struct Arg {
  std::string_view name;
  std::string value;  // its display form
};
using Args = std::vector<Arg>;

// The locale's table, then shorter codes, then English.
std::optional<std::string_view> lookup_translation(std::string_view locale, std::string_view key);

std::string translate_key(std::string_view key, std::optional<std::string_view> default_text = std::nullopt,
                          const Args& args = {});
// A plural key (without its suffix) for a count; the count is the argument "n"
// unless the caller passes its own.
std::string translate_with_args(std::string_view key, std::uint64_t count, const Args& args = {});

// Sentences one after the other as the language writes them: a space after
// a full stop, none after the full-width 。！？ of Japanese.
std::string join_sentences(const std::vector<std::string>& sentences);

// The first argument of a name wins; unknown or unclosed placeholders stay.
std::string substitute_args(std::string_view text, const Args& args);
std::string pseudo_localize(std::string_view text);

enum class PluralCategory : std::uint8_t { Zero, One, Two, Few, Many, Other };
std::string_view plural_name(PluralCategory c);
PluralCategory plural_category(std::string_view locale, std::uint64_t n);

// "plugin.<id>" -> the title of that plugin finding, when the catalogue knows it.
std::optional<std::string> plugin_issue_title(std::string_view finding_id);
// A built-in plugin's manifest text ("name", "description", "tab_title") in
// the current language, while the script still carries the English one;
// otherwise the script's own text.
std::string plugin_manifest_text(std::string_view plugin_id, std::string_view field, std::string_view text);
// The documentation page in the current language.
std::string docs_url(std::string_view path);

}  // namespace brinvalk::desktop::i18n
