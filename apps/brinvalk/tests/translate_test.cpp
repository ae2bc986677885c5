/*
 * Checks how a key becomes the text on screen: lookup in the current locale, fallbacks, plural
 * choice, filling in arguments and joining sentences. The locale is shared by the whole process,
 * so most tests set it through a scope guard that puts the former one back. Some functions take
 * the language as an argument instead and do not need the guard. Plural rules are compared with
 * ICU over a wide range of counts, and the German and Romance tables are checked for wording that
 * once went wrong or easily could.
 */
#include "i18n/translate.hpp"

#include <unicode/plurrule.h>

#include <gtest/gtest.h>

#include "i18n/locale.hpp"

namespace brinvalk::desktop::i18n {
namespace {

class InLocale {
 public:
  // The old code is read in the initializer, before the body changes it. Nested guards undo
  // themselves in reverse order, so each puts back what it found.
  explicit InLocale(std::string code) : previous_(current_locale_code()) { set_current_locale(std::move(code)); }
  ~InLocale() { set_current_locale(previous_); }

 private:
  std::string previous_;
};

TEST(Translate, ArgumentsAndFallbacks) {
  InLocale en("en");
  EXPECT_EQ(translate_key("crawl.grid.truncated", std::nullopt, {{"shown", "10"}, {"total", "20"}}),
            "Showing first 10 of 20 rows");
  EXPECT_EQ(translate_key("no.such.key"), "no.such.key");
  // With a default text, a missing key gives that text, and arguments are filled in there too.
  // Without one, the key itself is shown.
  EXPECT_EQ(translate_key("no.such.key", "Default %{x}", {{"x", "1"}}), "Default 1");
  InLocale de("de");
  EXPECT_EQ(translate_key("shell.updates.restart"), "Neu starten");
  // A language without a table of its own reads English.
  EXPECT_EQ(lookup_translation("sv", "shell.updates.never"), std::optional<std::string_view>("Never"));
}

TEST(Translate, Plurals) {
  InLocale en("en");
  EXPECT_EQ(translate_with_args("app.finished.crawl_body", 1), "1 URL crawled");
  EXPECT_EQ(translate_with_args("app.finished.crawl_body", 12345), "12345 URLs crawled");
  // The caller's own "n" wins.
  EXPECT_EQ(translate_with_args("app.finished.crawl_body", 12345, {{"n", "12,345"}}), "12,345 URLs crawled");
  // A missing plural key shows the key with its category, here "other" for a count of 2.
  EXPECT_EQ(translate_with_args("no.such", 2), "no.such.other");
}

TEST(Translate, PseudoLocales) {
  // The padding comes to one tilde for every two characters outside a placeholder, rounded down:
  // "Save" has 4 and gets 2, " items" has 6 and gets 3. Placeholders stay unaccented, or their
  // arguments could not be filled in.
  EXPECT_EQ(pseudo_localize("Save"), "[!Şȧṽḗ~~!]");
  EXPECT_EQ(pseudo_localize("%{n} items"), "[!%{n} īŧḗḿş~~~!]");
  EXPECT_EQ(pseudo_localize("50% off %{x"), "[!50% ȯƒƒ %{x~~~~!]");
  {
    InLocale xx("xx");
    EXPECT_EQ(translate_key("shell.updates.restart"), "[!Řḗşŧȧřŧ~~~!]");
    EXPECT_EQ(translate_with_args("app.finished.crawl_body", 3), "[!3 ŪŘĿş ċřȧẇŀḗḋ~~~~~~!]");
  }
  InLocale keys("xx-keys");
  // In this locale the key wins even over a given default, so a screen shows which key each text
  // comes from.
  EXPECT_EQ(translate_key("menu.file", "File"), "menu.file");
  EXPECT_EQ(translate_with_args("app.finished.crawl_body", 3), "app.finished.crawl_body.other");
}

TEST(Translate, Substitution) {
  // The text is read once from left to right: a value put in is not searched again, so "%{%{a}}"
  // ends as "%{x}". Unknown or unclosed placeholders stay as written, and of two arguments with
  // the same name the first counts.
  const struct {
    const char* text;
    Args args;
    const char* want;
  } cases[] = {
      {"%{a} and %{b}", {{"a", "x"}}, "x and %{b}"},
      {"100%", {{"a", "x"}}, "100%"},
      {"unclosed %{a", {{"a", "x"}}, "unclosed %{a"},
      {"%{a}%{a}", {{"a", "1"}, {"a", "2"}}, "11"},
      {"%%{a}", {{"a", "x"}}, "%x"},
      {"%{%{a}}", {{"a", "x"}}, "%{x}"},
      {"no args %{a}", {}, "no args %{a}"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_args(c.text, c.args), c.want) << c.text;
}

TEST(Translate, SentencesJoinAsTheirLanguageWrites) {
  // A space goes between sentences except after the full-width Japanese marks. Korean ends its
  // sentences with an ordinary full stop and so gets the space. Empty parts leave no stray space
  // behind.
  EXPECT_EQ(join_sentences({"Downloads one site.", "Follows links."}), "Downloads one site. Follows links.");
  EXPECT_EQ(join_sentences({"1 件を保存します。", "リンクをたどります。", "終わり？", "次"}),
            "1 件を保存します。リンクをたどります。終わり？次");
  EXPECT_EQ(join_sentences({"사이트 하나를 내려받습니다.", "링크를 따라갑니다."}), "사이트 하나를 내려받습니다. 링크를 따라갑니다.");
  EXPECT_EQ(join_sentences({"", "Only one.", ""}), "Only one.");
}

TEST(Translate, PluralCategoriesAgreeWithIcu) {
  // Our code, then ICU's locale for it.
  const std::pair<const char*, const char*> kLanguages[] = {
      {"en", "en"}, {"de", "de"}, {"nl", "nl"}, {"tr", "tr"}, {"fr", "fr"},       {"it", "it"},       {"es", "es"},
      {"pl", "pl"}, {"ja", "ja"}, {"ko", "ko"}, {"pt-PT", "pt_PT"}, {"pt-BR", "pt"}};
  // ICU's plain "pt" is Brazilian Portuguese, and European Portuguese has its own code, so the two
  // names in a pair can differ.
  for (auto [lang, icu_locale] : kLanguages) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(icu_locale), status));
    ASSERT_TRUE(U_SUCCESS(status)) << lang;
    std::vector<std::uint64_t> counts;
    for (std::uint64_t n = 0; n <= 10000; ++n) counts.push_back(n);
    // Several Romance languages have a category of their own for whole millions, which the run up
    // to 10000 never reaches. 1,000,001 and 1,500,000 check that it stops there.
    for (std::uint64_t m : {1'000'000ull, 2'000'000ull, 1'000'001ull, 5'000'000ull, 1'500'000ull, 10'000'000ull})
      counts.push_back(m);
    for (auto n : counts) {
      std::string icu_name;
      // ICU takes a 32-bit number here; the largest count, 10,000,000, fits.
      rules->select(static_cast<int32_t>(n)).toUTF8String(icu_name);
      // CLDR's Brazilian rule makes 0 singular ("0 URL"); both Portuguese
      // tables write "0 URLs", as Portuguese UI texts do.
      if (std::string_view(lang) == "pt-BR" && n == 0) {
        // Checked before it is replaced, so the exception is noticed should ICU's own answer
        // change.
        EXPECT_EQ(icu_name, "one");
        icu_name = "other";
      }
      ASSERT_EQ(std::string(plural_name(plural_category(lang, n))), icu_name) << lang << " " << n;
    }
  }
  // Fixed answers that do not depend on ICU. In Polish 2 and 22 are "few" but 12 is "many", so the
  // last digit alone does not decide.
  const std::pair<std::uint64_t, const char*> pl[] = {{0, "many"}, {2, "few"}, {5, "many"}, {12, "many"}, {22, "few"}};
  for (auto [n, want] : pl) EXPECT_EQ(plural_name(plural_category("pl", n)), want) << n;
  EXPECT_EQ(plural_name(plural_category("pt-PT", 0)), "other");
  EXPECT_EQ(plural_name(plural_category("pt-BR", 1'000'000)), "many");
  EXPECT_EQ(plural_name(plural_category("xx", 1)), "one");
}

// Labels that once showed in English on the German screens.
TEST(Translate, GermanScreensWriteTheirLabelsInGerman) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"crawl.health.label", "Health"},
      {"history.col.health", "Health"},
      {"scheduler.changes.health", "Health"},
      {"scheduler.changes.reason.health_drop", "Health"},
      {"crawl.accepted.dialog.body_all", "Health"},
      {"tab.page_titles", "Titles"},
      {"compare.stat.titles_changed", "Titles"},
      {"menu.export.titles_missing", "Titles"},
      {"serp.col.desc_px", "Desc."},
      {"crawl.link_position.header", "Header"},
      {"crawl.link_position.footer", "Footer"},
      {"crawl.detail_tab.resources", "Assets"},
  };
  for (const auto& [key, english] : cases) {
    const auto german = lookup_translation("de", key);
    ASSERT_TRUE(german) << key;
    // The English word may not appear anywhere in the German text, even as part of a longer one;
    // the search is case-sensitive.
    EXPECT_EQ(german->find(english), std::string_view::npos) << key << ": " << *german;
  }
}

// Texts that are not plural keys but take a count read right for any count:
// "1 externes" or "1 activas" is wrong where the adjective agrees in number.
TEST(Translate, CountTextsWithoutPluralFormsAgreeWithOne) {
  struct Case {
    const char* locale;
    const char* links;
    const char* active;
  };
  const Case cases[] = {
      {"fr", "3 / 8 (externes\u00A0: 1)", "Actives\u00A0: 1"},
      {"es", "3 / 8 (externos: 1)", "Activas: 1"},
      {"it", "3 / 8 (esterni: 1)", "Attive: 1"},
      {"pt-BR", "3 / 8 (externos: 1)", "Ativas: 1"},
      {"pt-PT", "3 / 8 (externas: 1)", "Ativas: 1"},
  };
  for (const auto& c : cases) {
    // Made anew in each round, so the locale is put back before the next language is set.
    InLocale in(c.locale);
    EXPECT_EQ(translate_key("crawl.detail.links_value", std::nullopt,
                            {{"inlinks", "3"}, {"outlinks", "8"}, {"external", "1"}}),
              c.links)
        << c.locale;
    EXPECT_EQ(translate_key("download.screen.changed", std::nullopt, {{"n", "1"}}), c.active) << c.locale;
  }
}

TEST(Translate, DocsAddressFollowsTheLanguage) {
  {
    InLocale en("en");
    EXPECT_EQ(docs_url("/crawl"), "https://brinvalk.app/docs/crawl");
  }
  InLocale pt("pt-BR");
  // The language code is written in lower case in the address, while English has no language part
  // at all.
  EXPECT_EQ(docs_url("/crawl"), "https://brinvalk.app/pt-br/docs/crawl");
  // Neither an unknown plugin rule nor an issue from outside the plugins has a title here, and
  // both give nullopt instead of the key.
  EXPECT_EQ(plugin_issue_title("plugin.none.such"), std::nullopt);
  EXPECT_EQ(plugin_issue_title("eeat.low_score"), std::nullopt);
}

}  // namespace
}  // namespace brinvalk::desktop::i18n
