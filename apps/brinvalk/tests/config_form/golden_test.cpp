// Screenshot mode on the demo backend: the crawl defaults at three pages,
// drawn with DejaVu at 96 dpi on a fixed date, against tests/golden.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "../shell/golden_compare.hpp"

namespace brinvalk::desktop::screens::config::testing {
namespace {

namespace fs = std::filesystem;

TEST(ConfigGolden, ScopeFindAndExtractAndAuthentication) {
  app::expect_shots("theme=light;config=0;wait=500;shot=config-0;config=8;wait=300;shot=config-8;config=10;"
                    "wait=300;shot=config-10",
                   {"config-0", "config-8", "config-10"});
}

}  // namespace
}  // namespace brinvalk::desktop::screens::config::testing
