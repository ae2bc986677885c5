// The built-in palettes, theme files and what the application ends up with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/theme.hpp"

namespace brinvalk::desktop::app {
namespace {

TEST(Theme, PaletteRolesAndTheirAlphas) {
  const auto light = palette_roles(light_palette_record());
  const auto dark = palette_roles(dark_palette_record());
  EXPECT_EQ(light.role("background"), QColor(0xfb, 0xf9, 0xf4));
  EXPECT_EQ(dark.role("sidebar.background"), QColor(0x26, 0x26, 0x26));
  // The sidebar's accent text is the mode's warm accent, not a chart colour.
  EXPECT_EQ(light.role("sidebar.accent.foreground"), QColor(0xe0, 0x5b, 0x26));
  EXPECT_EQ(dark.role("sidebar.accent.foreground"), QColor(0xff, 0xc8, 0x57));
  for (const auto* t : {&light, &dark}) {
    EXPECT_EQ(t->role("scrollbar.background").alpha(), 0);
    EXPECT_EQ(t->role("tab.background").alpha(), 0);
    EXPECT_NEAR(t->role("list.even.background").alphaF(), 0.55, 0.01);
    EXPECT_NEAR(t->role("list.active.background").alphaF(), 0.14, 0.01);
  }
  EXPECT_NEAR(light.role("table.even.background").alphaF(), 0.7, 0.01);
  EXPECT_NEAR(dark.role("table.even.background").alphaF(), 0.55, 0.01);
  EXPECT_NEAR(light.role("table.active.background").alphaF(), 0.12, 0.01);
  EXPECT_NEAR(dark.role("table.active.background").alphaF(), 0.16, 0.01);
  EXPECT_EQ(light.role("switch.thumb.background"), QColor(Qt::white));
  EXPECT_EQ(dark.role("switch.thumb.background"), dark.role("background"));
}

TEST(Theme, ChoicesReachTheApplicationPalette) {
  apply_theme(ThemeChoice::Dark, std::nullopt);
  EXPECT_TRUE(current_theme_is_dark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x1e, 0x1e, 0x1e));
  apply_theme(ThemeChoice::Light, std::nullopt);
  EXPECT_FALSE(current_theme_is_dark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xfb, 0xf9, 0xf4));
  apply_theme(ThemeChoice::System, std::nullopt);  // no portal here: light
  EXPECT_FALSE(current_theme_is_dark());
}

TEST(Theme, CustomFilesAddThemesOrFallBackToPlainDark) {
  const auto dir = std::filesystem::temp_directory_path() / ("brinvalk-theme-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "brinvalk-theme.json").string();
  std::ofstream(file) << R"({"name": "My Brinvalk theme", "themes": [{"name": "My Dark", "mode": "dark",
      "colors": {"background": "#0c1d21", "foreground": "#e9f1ef"}}]})";
  apply_theme(ThemeChoice::Custom, file);
  EXPECT_TRUE(current_theme_is_dark());
  EXPECT_EQ(current_theme().role("background"), QColor(0x0c, 0x1d, 0x21));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x0c, 0x1d, 0x21));

  const auto plain_dark = [] {
    EXPECT_TRUE(current_theme_is_dark());
    EXPECT_NE(current_theme().role("background"), QColor(0x0c, 0x1d, 0x21));
    // Qt's dark colours, without the program palette.
    EXPECT_NE(current_theme().role("sidebar.background"),
              palette_roles(dark_palette_record()).role("sidebar.background"));
  };
  std::ofstream(dir / "broken.json") << "{ not json";
  apply_theme(ThemeChoice::Custom, (dir / "broken.json").string());
  plain_dark();
  apply_theme(ThemeChoice::Custom, std::nullopt);
  plain_dark();
  std::filesystem::remove_all(dir);
  apply_theme(ThemeChoice::Light, std::nullopt);
}

// The path is the settings file's bytes, and only a regular file is read: a
// folder named in another encoding still gives its theme, and a pipe in the
// file's place held the start-up until something wrote to it.
TEST(Theme, CustomFilesAreReadByTheirBytesAndOnlyWhenRegular) {
  const auto dir = std::filesystem::temp_directory_path() / ("brinvalk-th\xe9me-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "theme.json").string();
  std::ofstream(file) << R"({"themes": [{"name": "Latin-1 Dark", "mode": "dark", "colors": {"background": "#102030"}}]})";
  apply_theme(ThemeChoice::Custom, file);
  EXPECT_EQ(current_theme().role("background"), QColor(0x10, 0x20, 0x30));

  const auto fifo = std::filesystem::temp_directory_path() / ("brinvalk-theme-pipe-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> returned = false, unblocked = false;
  std::thread writer([&] {
    for (int i = 0; i < 30 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (returned) return;
    unblocked = true;  // a reader is stuck on the pipe: let it go
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
  });
  apply_theme(ThemeChoice::Custom, fifo.string());
  returned = true;
  writer.join();
  EXPECT_FALSE(unblocked);
  EXPECT_TRUE(current_theme_is_dark());
  std::filesystem::remove(fifo);
  std::filesystem::remove_all(dir);
  apply_theme(ThemeChoice::Light, std::nullopt);
}

}  // namespace
}  // namespace brinvalk::desktop::app
