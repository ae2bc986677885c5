// Shots of the crawl screen on the demo backend, drawn with DejaVu at 96 dpi
// on a fixed date, against the PNGs in tests/golden.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "golden_compare.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

TEST(Golden, CrawlScreenLightDarkAndCollapsed) {
  app::expect_shots("theme=light;wait=300;shot=crawl-light;theme=dark;wait=300;shot=crawl-dark;sidebar;wait=500;"
                    "shot=crawl-dark-collapsed",
                   {"crawl-light", "crawl-dark", "crawl-dark-collapsed"});
}

// The longest texts (de) and the CJK font (ja) on the crawl and settings screens.
TEST(Golden, CrawlAndSettingsInGermanAndJapanese) {
  for (const std::string lang : {"de", "ja"}) {
    SCOPED_TRACE(lang);
    app::expect_shots("theme=light;wait=300;shot=crawl-" + lang + ";screen=settings;ssec=appearance;wait=500;shot=settings-" +
                          lang,
                      {"crawl-" + lang, "settings-" + lang}, [lang](QProcessEnvironment& env, const fs::path&) {
                        env.insert("BRINVALK_LANG", QString::fromStdString(lang));
                        env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts-cjk.conf");
                      });
  }
}

}  // namespace
}  // namespace brinvalk::desktop::app
