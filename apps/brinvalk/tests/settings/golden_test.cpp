// Screenshot mode on the demo backend: four settings sections and three
// dialogs, drawn with DejaVu at 96 dpi on a fixed date, against tests/golden.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "../shell/golden_compare.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

namespace fs = std::filesystem;

TEST(SettingsGolden, SectionsAndDialogs) {
  if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
  auto templ = (fs::temp_directory_path() / "brinvalk-settings-golden-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FONT_DPI", "96");
  env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts.conf");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.string()));
  env.insert("BRINVALK_BACKEND", "mock");
  env.insert("BRINVALK_SCREENSHOT", QString::fromStdString((dir / "shots").string()));
  env.insert("BRINVALK_SCRIPT",
             "theme=light;screen=settings;ssec=appearance;wait=500;shot=settings-appearance;ssec=mcp;mcpclient=3;"
             "wait=300;shot=settings-mcp;ssec=background;wait=800;shot=settings-background;ssec=about;wait=300;"
             "shot=settings-about;dialog=about;wait=300;shot=dialog-about;closedialog;dialog=export;wait=300;"
             "shot=dialog-export;closedialog;dialog=shortcuts;wait=300;shot=dialog-shortcuts;closedialog;quit");
  env.remove("BRINVALK_SHOT_SIZE");
  env.remove("BRINVALK_SHOT_MAXIMIZED");
  env.remove("BRINVALK_LANG");
  env.insert("LANG", "C.UTF-8");
  env.remove("LANGUAGE");
  env.remove("LC_ALL");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start("faketime", {"2026-01-15 10:00:00", BRINVALK_DESKTOP});
  ASSERT_TRUE(p.waitForFinished(90000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  for (const char* name : {"settings-appearance", "settings-mcp", "settings-background", "settings-about",
                           "dialog-about", "dialog-export", "dialog-shortcuts"}) {
    const auto shot = QString::fromStdString((dir / "shots" / (std::string(name) + ".png")).string());
    const auto failure = app::compare_shot(QString(BRINVALK_GOLDEN "/") + name + ".png", shot);
    EXPECT_TRUE(failure.empty()) << name << ": " << failure << " (new shot: " << shot.toStdString() << ")";
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look at otherwise
}

}  // namespace
}  // namespace brinvalk::desktop::screens::settings
