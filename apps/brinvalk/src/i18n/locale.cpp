/*
 * Picks the UI locale and keeps the current one in a global guarded by a mutex. choose_ui_locale
 * tries the override and the saved code as whole tags through match_supported_locale, then leaves
 * the rest to system_ui_locale, which reduces each system tag with normalize_locale_tag. Apart
 * from the pseudo-locales and the final "en", a chosen code comes from the language list in the
 * list's own spelling.
 */
#include "i18n/locale.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "i18n/catalogue.hpp"
#include "i18n/languages.hpp"

namespace brinvalk::desktop::i18n {

namespace {

// Guards g_current; hold it for every read or write of that string.
std::mutex g_mu;
std::string g_current = "en";

std::string dashed(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c == '_') c = '-';
  return out;
}

std::optional<std::string> supported(std::string_view code) {
  for (const auto& l : load_language_list())
    if (core::iequals_ascii(l.code, code)) return l.code;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> match_supported_locale(std::string_view tag) {
  auto t = dashed(core::trim_unicode_ws(tag));
  if (core::iequals_ascii(t, "xx-keys")) return std::string("xx-keys");
  if (core::iequals_ascii(t, "xx")) return std::string("xx");
  return supported(t);
}

std::optional<std::string> normalize_locale_tag(std::string_view tag) {
  // Cuts the encoding and modifier, so "pt_BR.UTF-8" becomes "pt_BR". Without either,
  // find_first_of gives npos and the tag stays whole.
  tag = tag.substr(0, tag.find_first_of(".@"));
  auto t = dashed(tag);
  std::vector<std::string_view> pieces;
  std::string_view rest = t;
  while (!rest.empty()) {
    auto dash = rest.find('-');
    auto piece = rest.substr(0, dash);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  if (pieces.empty()) return std::nullopt;
  auto language = core::ascii_lowercase(pieces.front());
  // Other languages drop their region: "de_CH" is looked up as "de".
  if (language != "pt") return supported(language);
  static constexpr std::string_view kPortugalVariants[] = {"PT", "AO", "MZ", "CV", "GW", "ST", "TL", "MO", "GQ"};
  // Looks for a two-letter region after the language. "pt-AO" gives pt-PT, "pt-Latn-PT" skips the
  // script and does the same, while "pt" and "pt-BR" fall through to pt-BR.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].size() == 1) break;  // an extension starts
    if (pieces[i].size() != 2) continue;
    std::string region{core::ascii_upper(pieces[i][0]), core::ascii_upper(pieces[i][1])};
    for (auto v : kPortugalVariants)
      if (region == v) return supported("pt-PT");
  }
  return supported("pt-BR");
}

std::string choose_ui_locale(const std::optional<std::string>& saved, OverrideWarning warning) {
  // A blank value or one that is not valid UTF-8 counts as unset and is passed over without a
  // warning.
  if (const char* forced = std::getenv("BRINVALK_LANG");
      forced && core::is_valid_utf8(forced) && !core::trim_unicode_ws(forced).empty()) {
    if (auto code = match_supported_locale(forced)) return *code;
    if (warning == OverrideWarning::Report)
      std::fprintf(stderr, "brinvalk: BRINVALK_LANG=%s is not a supported language; ignoring it\n", forced);
  }
  if (saved)
    if (auto code = match_supported_locale(*saved)) return *code;
  return system_ui_locale();
}

std::string system_ui_locale() {
  std::vector<std::string> entries;
  auto take = [&](std::string_view value) {
    if (value.empty()) return;
    auto entry = dashed(value.substr(0, value.find_first_of(".@")));
    // Drops repeats while keeping the first position, since order is priority. LANGUAGE="de_CH:fr"
    // with LANG="fr.UTF-8" leaves "de-CH", "fr".
    for (const auto& e : entries)
      if (e == entry) return;
    entries.push_back(std::move(entry));
  };
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view rest = language;
    for (;;) {
      auto colon = rest.find(':');
      take(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name)) take(v);
  for (const auto& e : entries)
    if (auto code = normalize_locale_tag(e)) return *code;
  return "en";
}

std::string current_locale_code() {
  // The copy is made under the lock, so the caller's string is unaffected by a later change.
  std::lock_guard lock(g_mu);
  return g_current;
}

void set_current_locale(std::string code) {
  std::lock_guard lock(g_mu);
  g_current = std::move(code);
}

std::string apply_ui_locale(std::string_view tag, LocaleRevision& revision) {
  auto code = match_supported_locale(tag);
  if (!code) return std::string(tag);
  std::string previous;
  {
    // Reading the old code and storing the new one under one lock keeps a change by another thread
    // from slipping in between.
    std::lock_guard lock(g_mu);
    previous = std::exchange(g_current, *code);
  }
  // The first change sets 1, the next 2; applying the code already in use leaves the counter
  // alone.
  if (previous != *code) revision.value = revision.value ? *revision.value + 1 : 1;
  return *code;
}

void init_locale() {
  (void)catalogue();
  set_current_locale(choose_ui_locale(std::nullopt));
}

}  // namespace brinvalk::desktop::i18n
