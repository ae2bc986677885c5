// Shots of the browse screens on the demo backend, drawn with DejaVu at 96
// dpi on a fixed date, against the PNGs in tests/golden.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "shell/golden_compare.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

// The script is a row of steps split by semicolons. Each shot= name in it also stands in the list
// beside it, in the same order, so a new shot is added in both places.
TEST(BrowseGolden, History) { expect_shots("screen=history;wait=400;shot=history", {"history"}); }
TEST(BrowseGolden, Compare) { expect_shots("screen=compare;compare=1,0;wait=500;shot=compare", {"compare"}); }
TEST(BrowseGolden, Plugins) { expect_shots("screen=plugins;wait=400;shot=plugins", {"plugins"}); }
TEST(BrowseGolden, Serp) { expect_shots("screen=serp;wait=500;shot=serp", {"serp"}); }
TEST(BrowseGolden, List) { expect_shots("screen=list;wait=300;shot=list", {"list"}); }
// One script visits four tabs in turn; every rtab step has its own wait before the shot that
// follows it.
TEST(CrawlPanelGolden, SummaryFindingsFoldersSpeed) {
  expect_shots("wait=400;fitright;rtab=overview;wait=500;shot=crawl-summary;rtab=issues;wait=500;shot=crawl-findings;"
               "rtab=structure;wait=500;shot=crawl-folders;rtab=times;wait=500;shot=crawl-speed",
               {"crawl-summary", "crawl-findings", "crawl-folders", "crawl-speed"});
}
// The screen is shown a second time after vmode=dirs, so the second shot comes from a fresh
// showing in that mode.
TEST(BrowseGolden, Visualise) {
  expect_shots("screen=visualise;shot=visualise;vmode=dirs;screen=visualise;shot=visualise-dirs",
               {"visualise", "visualise-dirs"});
}

TEST(AiPagesGolden, CardsTestsAndCompare) {
  expect_shots("screen=ai_pages;ai=cards:0;wait=600;shot=ai-cards;ai=tests:0;wait=500;shot=ai-tests;ai=tests:2;"
               "wait=400;shot=ai-compare",
               {"ai-cards", "ai-tests", "ai-compare"});
}

}  // namespace
}  // namespace brinvalk::desktop::app
