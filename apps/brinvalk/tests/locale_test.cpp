/*
 * Checks how the UI language is matched, chosen from the environment and a saved setting, and
 * applied. The tests change environment variables and the current locale, both shared by the whole
 * process, so they clear them first and again at the end.
 */
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace brinvalk::desktop::i18n {
namespace {

// Removes the variables these tests set, so the language of the machine running them cannot decide
// a result.
void clear_env() {
  for (const char* v : {"BRINVALK_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
}

TEST(Locale, MatchingWholeTags) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pt_br", "pt-BR"}, {"EN", "en"}, {" de ", "de"}, {"XX", "xx"}, {"xx_KEYS", "xx-keys"},
      {"de-DE", std::nullopt}, {"de_DE.UTF-8", std::nullopt}, {"", std::nullopt}, {"status", std::nullopt}};
  // Case, underscores and outer blanks are forgiven, but a region is not dropped: "de-DE" does not
  // match "de".
  for (const auto& [tag, want] : cases) EXPECT_EQ(match_supported_locale(tag), want) << tag;
}

TEST(Locale, SystemTags) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pt_AO.UTF-8", "pt-PT"}, {"pt", "pt-BR"}, {"pt_BR", "pt-BR"}, {"pt-x-PT", "pt-BR"},
      {"pt-Latn-PT", "pt-PT"},  {"de_CH.UTF-8@euro", "de"}, {"de-AT", "de"}, {"C", std::nullopt},
      {"POSIX", std::nullopt},  {"C.UTF-8", std::nullopt}, {"sv_SE", std::nullopt}, {"", std::nullopt}};
  // System tags may fall back to their base language. Plain "pt" means Brazil and a region such as
  // AO means Portugal, but in "pt-x-PT" the part after "x" is private and does not count as a
  // region.
  for (const auto& [tag, want] : cases) EXPECT_EQ(normalize_locale_tag(tag), want) << tag;
}

TEST(Locale, ChoiceFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<std::string> saved;
    std::string want;
  };
  const Case cases[] = {
      {{}, std::nullopt, "en"},
      {{{"BRINVALK_LANG", "PT_br"}, {"LANG", "de_DE.UTF-8"}}, std::nullopt, "pt-BR"},
      {{{"BRINVALK_LANG", "  "}, {"LANG", "de_DE.UTF-8"}}, std::nullopt, "de"},
      {{{"BRINVALK_LANG", "fr-FR"}}, std::nullopt, "en"},
      {{{"BRINVALK_LANG", "fr-FR"}}, "it", "it"},
      {{{"LANG", "pt_AO.UTF-8"}}, std::nullopt, "pt-PT"},
      {{{"LANG", "C.UTF-8"}}, std::nullopt, "en"},
      {{{"LANGUAGE", "sv:nl"}, {"LANG", "en_US"}}, std::nullopt, "nl"},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "ko_KR.UTF-8"}, {"LANG", "de_DE"}}, std::nullopt, "ko"},
      {{{"LANG", "de_DE"}}, "nonsense", "de"},
      {{{"LANG", "de_DE"}}, "ja", "ja"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty environment, or variables of the case before would leak in.
    clear_env();
    for (auto [name, value] : c.env) ::setenv(name, value, 1);
    // A valid override wins, then a valid saved choice, then the system variables. Unusable values
    // are passed over: "sv:nl" yields "nl", and `LC_ALL=C` lets `LC_MESSAGES` decide.
    EXPECT_EQ(choose_ui_locale(c.saved), c.want);
  }
  clear_env();
}

TEST(Locale, UnsupportedOverrideIsReportedOnce) {
  clear_env();
  ::setenv("BRINVALK_LANG", "fr-FR", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(choose_ui_locale(std::nullopt), "en");
  // The whole captured output is compared, so a second message would fail too.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "brinvalk: BRINVALK_LANG=fr-FR is not a supported language; ignoring it\n");
  clear_env();
}

TEST(Locale, ApplyingBumpsTheRevisionOnlyOnAChange) {
  // A known starting language, so that applying "en" next is no change.
  set_current_locale("en");
  LocaleRevision rev;
  EXPECT_EQ(apply_ui_locale("en", rev), "en");
  EXPECT_FALSE(rev.value);
  EXPECT_EQ(apply_ui_locale("pt_br", rev), "pt-BR");
  EXPECT_EQ(rev.value, std::optional<std::uint64_t>(1));
  // An unsupported code is handed back as given, while the locale and the revision stay as they
  // were. The next real change therefore counts 2, not 3.
  EXPECT_EQ(apply_ui_locale("klingon", rev), "klingon");
  EXPECT_EQ(current_locale_code(), "pt-BR");
  EXPECT_EQ(apply_ui_locale("de", rev), "de");
  EXPECT_EQ(rev.value, std::optional<std::uint64_t>(2));
  set_current_locale("en");
}

// Start-up with only LANG set: Angolan Portuguese reads the European table,
// Brazilian its own; the two tables differ here.
TEST(Locale, PortugueseSystemLocalesShowTheirOwnTexts) {
  const std::pair<const char*, const char*> cases[] = {{"pt_AO.UTF-8", "Comparar rastreios"},
                                                       {"pt_PT.UTF-8", "Comparar rastreios"},
                                                       {"pt_BR.UTF-8", "Comparar rastreamentos"}};
  for (const auto& [lang, want] : cases) {
    clear_env();
    ::setenv("LANG", lang, 1);
    // Reads the environment just prepared and sets the current locale, which `translate_key` then
    // uses.
    init_locale();
    EXPECT_EQ(translate_key("app.nav.compare"), want) << lang;
  }
  clear_env();
  // `init_locale` leaves its choice in place, so English is put back by hand for later tests.
  set_current_locale("en");
}

}  // namespace
}  // namespace brinvalk::desktop::i18n
