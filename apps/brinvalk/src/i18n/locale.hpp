#pragma once
// Which language the desktop program speaks: the environment override, the
// saved choice, the system's languages, English.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::desktop::i18n {

struct Language {
  std::string_view code;
  std::string_view name;  // in its own language
  std::string_view status;
};

// The languages of the selector, in its order.
inline constexpr std::array<Language, 12> kLanguages{{
    {"en", "English", "shipped"},
    {"it", "Italiano", "shipped"},
    {"fr", "Français", "shipped"},
    {"de", "Deutsch", "shipped"},
    {"es", "Español", "shipped"},
    {"pt-BR", "Português (Brasil)", "shipped"},
    {"pt-PT", "Português (Portugal)", "shipped"},
    {"ja", "日本語", "shipped"},
    {"nl", "Nederlands", "shipped"},
    {"tr", "Türkçe", "shipped"},
    {"pl", "Polski", "shipped"},
    {"ko", "한국어", "shipped"},
}};

// A whole tag against the supported codes and the pseudo-locales "xx" and
// "xx-keys", ignoring ASCII case, "_" read as "-"; the list's own spelling.
std::optional<std::string> match_supported_locale(std::string_view tag);
// A system tag such as pt_BR.UTF-8 or de_CH@euro, by its language (and for
// Portuguese its region).
std::optional<std::string> normalize_locale_tag(std::string_view tag);
// BRINVALK_LANG, the saved choice, LANGUAGE/LC_ALL/LC_MESSAGES/LANG, "en".
std::string choose_ui_locale(const std::optional<std::string>& saved);

std::string current_locale_code();
void set_current_locale(std::string code);

// Counts UI locale changes while the application runs; screens compare it to
// rebuild the texts they keep. Absent until the first change.
struct LocaleRevision {
  std::optional<std::uint64_t> value;
};

// Sets the current locale when the tag matches (a new code bumps the
// revision) and returns the applied code; an unmatched tag changes nothing
// and comes back as given.
std::string apply_ui_locale(std::string_view tag, LocaleRevision& revision);

// Start-up: builds the catalogue and chooses the locale without a saved choice.
void init_locale();

}  // namespace brinvalk::desktop::i18n
