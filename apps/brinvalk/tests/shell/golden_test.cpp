// Shots of the crawl screen on the demo backend, drawn with DejaVu at 96 dpi
// on a fixed date, against the PNGs in tests/golden.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "golden_compare.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

TEST(Golden, CrawlScreenLightDarkAndCollapsed) {
  app::expect_shots("theme=light;wait=300;shot=crawl-light;theme=dark;wait=300;shot=crawl-dark;sidebar;wait=500;"
                    "shot=crawl-dark-collapsed",
                   {"crawl-light", "crawl-dark", "crawl-dark-collapsed"});
}

}  // namespace
}  // namespace brinvalk::desktop::app
