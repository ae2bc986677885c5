#pragma once
// Which language the desktop program speaks: the environment override, the
// saved choice, the system's languages, English.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::desktop::i18n {

// A whole tag against the codes of the language list and the pseudo-locales "xx" and
// "xx-keys", ignoring ASCII case, "_" read as "-"; the list's own spelling.
std::optional<std::string> match_supported_locale(std::string_view tag);
// A system tag such as pt_BR.UTF-8 or de_CH@euro, by its language (and for
// Portuguese its region).
std::optional<std::string> normalize_locale_tag(std::string_view tag);
// Whether an unsupported BRINVALK_LANG is reported on stderr. Start-up chooses
// twice and reports each time; every other choice stays quiet.
enum class OverrideWarning { Report, Quiet };
// BRINVALK_LANG, the saved choice, LANGUAGE/LC_ALL/LC_MESSAGES/LANG, "en".
std::string choose_ui_locale(const std::optional<std::string>& saved,
                             OverrideWarning warning = OverrideWarning::Report);
// LANGUAGE/LC_ALL/LC_MESSAGES/LANG, "en": the system's choice alone.
std::string system_ui_locale();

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
