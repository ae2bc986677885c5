// The built-in palettes, theme files and what the application ends up with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace brinvalk::desktop::app
