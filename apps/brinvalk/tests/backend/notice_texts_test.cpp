/*
 * Compares two generated texts, the notice of a failed plugin hook and a site address with a count
 * of further ones, with the exact wording expected in each listed language. A table holds the
 * inputs and expected strings. For each row a guard switches the current locale, which both text
 * functions follow without being passed it, and sets it back to English before the next row.
 */
#include <gtest/gtest.h>

#include "backend/notice_texts.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::backend {
namespace {

// The destructor sets English, not the locale that was active before, so guards must not be
// nested.
struct LocaleGuard {
  explicit LocaleGuard(const char* code) { desktop::i18n::set_current_locale(code); }
  ~LocaleGuard() { desktop::i18n::set_current_locale("en"); }
};

// Plugin name and error text are fixed, so cases differ only in hook, count and switched-off flag.
service::FailedHook hook(const char* name, std::uint64_t failures, bool off) {
  return service::FailedHook{"audit", name, failures, "boom", off};
}

// Plugin failures and the download row's address count are in the
// interface language, with the count's plural form.
TEST(NoticeTexts, FollowTheInterfaceLanguage) {
  const std::vector<std::string> three{"http://a.test/", "http://b.test/", "http://c.test/"};
  struct Case {
    const char* locale;
    service::FailedHook failed;
    std::string hook_text;
    std::string site;
  };
  // on_page failures are counted as pages and on_crawl_complete failures as calls. A single
  // failure names no count, and 1234 is grouped as 1,234 in English.
  const Case cases[] = {
      {"en", hook("on_page", 1, false), "plugin 'audit' hook 'on_page' failed: boom", "http://a.test/ (+2 more)"},
      {"en", hook("on_page", 1234, true),
       "plugin 'audit' hook 'on_page' failed on 1,234 pages (the plugin is now switched off), first: boom", ""},
      {"en", hook("on_crawl_complete", 2, false),
       "plugin 'audit' hook 'on_crawl_complete' failed on 2 calls, first: boom", ""},
      {"de", hook("on_page", 3, false),
       "Plugin „audit“: Hook „on_page“ ist auf 3 Seiten fehlgeschlagen, zuerst: boom", "http://a.test/ (+2 weitere)"},
      {"fr", hook("on_page", 1, true),
       "Plugin «\u00a0audit\u00a0»\u00a0: le hook «\u00a0on_page\u00a0» a échoué (le plugin est maintenant "
       "désactivé)\u00a0: boom",
       "http://a.test/ (+2 autres)"},
      {"es", hook("on_crawl_complete", 2, false),
       "Plugin «audit»: el hook «on_crawl_complete» falló en 2 llamadas, primer error: boom",
       "http://a.test/ (+2 más)"},
      {"it", hook("on_page", 1, false), "Plugin «audit»: l’hook «on_page» non è riuscito: boom",
       "http://a.test/ (+2 altri)"},
      {"pt-BR", hook("on_page", 5, false), "Plugin “audit”: o hook “on_page” falhou em 5 páginas, primeiro erro: boom",
       "http://a.test/ (+2 mais)"},
      {"pl", hook("on_page", 5, false), "Wtyczka „audit”: hook „on_page” nie powiódł się na 5 stronach, pierwszy błąd: boom",
       "http://a.test/ (+2 inne)"},
  };
  for (const auto& c : cases) {
    LocaleGuard guard(c.locale);
    EXPECT_EQ(failed_hook_notice(c.failed), c.hook_text) << c.locale;
    // An empty expectation skips this check. Three addresses give the first one and "+2".
    if (!c.site.empty()) EXPECT_EQ(site_with_others(three), c.site) << c.locale;
  }
  EXPECT_EQ(site_with_others({}), "");
  EXPECT_EQ(site_with_others({"http://a.test/"}), "http://a.test/");
}

}  // namespace
}  // namespace brinvalk::backend
