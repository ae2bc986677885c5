// The action set, its key bindings and the menus built from a state.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/actions.hpp"
#include "app/keys.hpp"
#include "app/menus.hpp"

namespace brinvalk::desktop::app {
namespace {

// The round trip from action to name and back shows that each name resolves to its own action. The
// set drops duplicates, so its final size of 100 means that no two actions share a name.
TEST(Actions, HundredDistinctNamesThatResolveBack) {
  ASSERT_EQ(all_actions().size(), 100u);
  std::set<std::string> names;
  for (auto a : all_actions()) {
    const auto name = std::string(action_name(a));
    EXPECT_TRUE(name.starts_with("brinvalk::")) << name;
    EXPECT_EQ(action_by_name(name), a);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(action_name(AppAction::StartCrawl), "brinvalk::StartCrawl");
  EXPECT_FALSE(action_by_name("brinvalk::Nope"));
  // Two failed lookups would compare equal, so this also fails if neither name resolves.
  EXPECT_NE(action_by_name("brinvalk::ModeList"), action_by_name("brinvalk::GoList"));
}

TEST(Actions, ThirtyFourDistinctKeystrokes) {
  std::set<std::string_view> keys;
  for (const auto& b : key_bindings()) keys.insert(b.keystroke);
  // The first count includes repeats and the second does not, so a keystroke bound twice would
  // leave the set smaller than the table.
  EXPECT_EQ(key_bindings().size(), 34u);
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(action_for_keystroke("ctrl-6"), AppAction::GoDownload);
  EXPECT_EQ(action_for_keystroke("ctrl-7"), AppAction::GoHistory);
  EXPECT_FALSE(keystroke_for(AppAction::GoAiPages));
}

TEST(Keys, ComposedFromKeyAndModifiersOnAnyLayout) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
  };
  // Shift stays in the text even when the layout already reports the shifted symbol, so Period and
  // Greater with Ctrl+Shift both give "ctrl-shift-.". The keypad modifier leaves no trace in
  // "ctrl-enter".
  const Case cases[] = {
      {Qt::Key_N, Qt::ControlModifier, "ctrl-n"},
      {Qt::Key_Period, Qt::ControlModifier, "ctrl-."},
      {Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-."},
      {Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-."},  // shifted on a US layout
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "ctrl-enter"},
      {Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, "ctrl-alt-r"},
      {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-backspace"},
      {Qt::Key_BracketRight, Qt::ControlModifier, "ctrl-]"},
  };
  for (const auto& c : cases) EXPECT_EQ(keystroke_text(c.key, c.mods), c.text) << c.text;
  // A key with no keystroke text gives an empty result, even with Ctrl held.
  EXPECT_FALSE(keystroke_text(Qt::Key_F5, Qt::ControlModifier));
}

// The reference points into `menus`, so it is valid only until that vector is reassigned or
// destroyed. A wrong index throws through at() and fails the test.
const MenuItem& item(const std::vector<Menu>& menus, std::size_t menu, std::size_t index) {
  return menus.at(menu).items.at(index);
}

TEST(Menus, EightMenusAndTheRecentSubmenu) {
  MenuState s;
  auto menus = build_app_menus(s);
  ASSERT_EQ(menus.size(), 8u);
  EXPECT_EQ(menus[0].name, "File");
  EXPECT_EQ(menus[7].name, "Help");
  const auto& recent = item(menus, 0, 2);
  ASSERT_EQ(recent.items.size(), 1u);
  EXPECT_EQ(recent.items[0].label, "No Recent Crawls");
  EXPECT_TRUE(recent.items[0].disabled);

  s.recent = {"https://a/", "https://b/", "https://c/", "https://d/", "https://e/", "https://f/", "https://g/"};
  // This assignment ends the life of the items behind `recent`, so the submenu is fetched again
  // below.
  menus = build_app_menus(s);
  const auto& five = item(menus, 0, 2).items;
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[4].label, "https://e/");
  // Recent actions count from zero: the fifth row carries OpenRecent4. std::get throws if the
  // command holds another type.
  EXPECT_EQ(std::get<AppAction>(five[4].command), AppAction::OpenRecent4);
}

TEST(Menus, CrawlItemsFollowTheCrawlState) {
  struct Case {
    const char* name;
    MenuState state;
    bool start_disabled, pause_disabled, stop_disabled;
    const char* pause_label;
  };
  MenuState idle, running, paused, analysing;
  running.crawl_running = true;
  paused.crawl_paused = true;
  analysing.crawl_analysing = true;
  // Pausing keeps the second item enabled but relabels it "Resume", while analysing disables all
  // three.
  const Case cases[] = {
      {"idle", idle, false, true, true, "Pause"},
      {"running", running, true, false, false, "Pause"},
      {"paused", paused, true, false, true, "Resume"},
      {"analysing", analysing, true, true, true, "Pause"},
  };
  for (const auto& c : cases) {
    auto menus = build_app_menus(c.state);
    EXPECT_EQ(item(menus, 3, 0).disabled, c.start_disabled) << c.name;
    EXPECT_EQ(item(menus, 3, 1).disabled, c.pause_disabled) << c.name;
    EXPECT_EQ(item(menus, 3, 1).label, c.pause_label) << c.name;
    EXPECT_EQ(item(menus, 3, 2).disabled, c.stop_disabled) << c.name;
  }
}

TEST(Menus, CrawlScreenItemsAndUpdateCheck) {
  MenuState s;
  auto menus = build_app_menus(s);
  for (std::size_t i : {1u, 2u, 4u, 5u}) EXPECT_TRUE(item(menus, 2, i).disabled) << i;
  // The check mark needs the crawl screen active and list mode off; here list mode is off but the
  // screen is inactive.
  EXPECT_FALSE(item(menus, 3, 4).items[0].checked);
  EXPECT_TRUE(item(menus, 7, 4).disabled);  // no updater
  s.crawl_screen_active = true;
  s.update_check_allowed = true;
  menus = build_app_menus(s);
  for (std::size_t i : {1u, 2u, 4u, 5u}) EXPECT_FALSE(item(menus, 2, i).disabled) << i;
  EXPECT_TRUE(item(menus, 3, 4).items[0].checked);
  EXPECT_FALSE(item(menus, 7, 4).disabled);
  s.list_mode = true;
  // The temporary menus live until the end of the full expression, long enough to read `checked`.
  EXPECT_FALSE(item(build_app_menus(s), 3, 4).items[0].checked);
}

}  // namespace
}  // namespace brinvalk::desktop::app
