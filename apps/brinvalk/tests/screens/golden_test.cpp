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

// Runs the program with `script` and compares each named shot.
void expect_shots(const std::string& script, std::initializer_list<const char*> names) {
  if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
  auto templ = (fs::temp_directory_path() / "brinvalk-golden-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FONT_DPI", "96");
  env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts.conf");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.string()));
  env.insert("BRINVALK_BACKEND", "mock");
  env.insert("BRINVALK_SCREENSHOT", QString::fromStdString((dir / "shots").string()));
  env.insert("BRINVALK_SCRIPT", QString::fromStdString(script + ";quit"));
  for (const char* name : {"BRINVALK_SHOT_SIZE", "BRINVALK_SHOT_MAXIMIZED", "BRINVALK_LANG", "LANGUAGE", "LC_ALL"})
    env.remove(name);
  env.insert("LANG", "C.UTF-8");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start("faketime", {"2026-01-15 10:00:00", BRINVALK_DESKTOP});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  for (const char* name : names) {
    const auto shot = QString::fromStdString((dir / "shots" / (std::string(name) + ".png")).string());
    const auto failure = compare_shot(QString(BRINVALK_GOLDEN "/") + name + ".png", shot);
    EXPECT_TRUE(failure.empty()) << name << ": " << failure << " (new shot: " << shot.toStdString() << ")";
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look at otherwise
}

TEST(BrowseGolden, History) { expect_shots("screen=history;wait=400;shot=history", {"history"}); }
TEST(BrowseGolden, Compare) { expect_shots("screen=compare;compare=1,0;wait=500;shot=compare", {"compare"}); }
TEST(BrowseGolden, Plugins) { expect_shots("screen=plugins;wait=400;shot=plugins", {"plugins"}); }
TEST(BrowseGolden, Serp) { expect_shots("screen=serp;wait=500;shot=serp", {"serp"}); }
TEST(BrowseGolden, List) { expect_shots("screen=list;wait=300;shot=list", {"list"}); }
TEST(BrowseGolden, Visualise) {
  expect_shots("screen=visualise;wait=5000;shot=visualise;vmode=dirs;screen=visualise;wait=4000;shot=visualise-dirs",
               {"visualise", "visualise-dirs"});
}

}  // namespace
}  // namespace brinvalk::desktop::app
