/*
 * Checks the tab strip in two layers: free functions that compute which tabs fit, how wide a label
 * is and what the menu says, then the TabStrip widget built on the same ideas. The widget tests
 * put a strip in a plain window, hand it tabs and an active index, set its geometry and read back
 * the fit, the tab widgets and the overflow menu. Picks from the menu, the keyboard or the mouse
 * are observed through the tab_selected signal, which carries a tab index. The locale is shared by
 * the whole process, so tests that compare counts or menu texts set it first.
 */
#include "ui/tab_strip.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "i18n/locale.hpp"
#include "labels/text_width.hpp"
#include "ui/icons.hpp"
#include "ui/text_measure.hpp"

namespace brinvalk::desktop::ui {
namespace {

// When the widths exceed the available space, the overflow reserve is taken off and tabs are added
// from the left until one does not fit. The active tab must stay in the result, so trailing tabs
// give way to it. With widths 50, 50, 50, 50, 80, active 4, 250 available and 108 reserved, the
// budget is 142: tabs 0 and 1 fit at 100, adding 80 gives 180, so tab 1 goes and 0 and 4 remain at
// 130.
TEST(TabStrip, FittingKeepsTheActiveTab) {
  struct Case {
    std::vector<float> widths;
    std::size_t active;
    float available, overflow;
    VisibleTabs expected;
  };
  const Case cases[] = {
      {{100, 100, 100}, 0, 250, 60, {{0}, true}},
      {{100, 100, 100}, 2, 250, 60, {{2}, true}},
      {{100, 300, 50}, 0, 200, 0, {{0}, true}},  // the third tab is not tried
      {{150, 150}, 1, 200, 100, {{1}, true}},
      {{100, 100}, 1, 500, 400, {{0, 1}, false}},
      {{}, 0, 0, 10, {{}, false}},
      {{100, 100, 100}, 7, 250, 60, {{0}, true}},  // no valid active tab
      // Every tab fits: the reserve is not taken off.
      {{100, 100, 100}, 1, 300, 108, {{0, 1, 2}, false}},
      // One pixel too few: the budget is 299 - 108, so two tabs move at once.
      {{100, 100, 100}, 0, 299, 108, {{0}, true}},
      // The active tab after the run displaces trailing tabs.
      {{50, 50, 50, 50, 80}, 4, 250, 108, {{0, 4}, true}},
      // Even the active tab alone exceeds the budget: it is the only one.
      {{50, 50, 500}, 2, 299, 108, {{2}, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_visible_tabs(c.widths, c.active, c.available, c.overflow), c.expected);
}

TEST(TabStrip, WidthAddsIconCountAndLabel) {
  QFont font("DejaVu Sans");
  QFont medium = font;
  medium.setWeight(QFont::Medium);
  // The title is measured at Medium weight although tab_label_width is given the regular font: the
  // expected width holds for the heavier text.
  const float title = measure_text_width("Issues", medium, 14);
  const QIcon icon = lucide_icon("table", Qt::black, 16);
  EXPECT_EQ(tab_label_width({"Issues", std::nullopt, {}, {}}, font, 14), std::ceil(16 + title + 2));
  // An icon adds 20 to the bare label, 15 + 5, and the sum is rounded up to a whole number.
  const float plain = tab_label_width({"Issues", std::nullopt, icon, {}}, font, 14);
  EXPECT_EQ(plain, std::ceil(15 + 5 + 16 + title + 2));
  EXPECT_GT(tab_label_width({"Issues", 1234, icon, {}}, font, 14), plain + 4);
}

TEST(TabStrip, ReserveAndWidthJitter) {
  i18n::set_current_locale("en");
  // The floor of 108 applies while the estimated label width stays under about 41.5, since 41.5 *
  // 1.06 + 64 is just below 108.
  for (float size : {12.0f, 13.0f, 14.0f})
    EXPECT_FLOAT_EQ(overflow_reserve(size), std::max(estimate_text_width("All tabs", size) * 1.06f + 64, 108.0f));
  // A difference of exactly 2 in either direction still counts as the same width; 2.5 does not.
  EXPECT_FALSE(width_changed(640, 642));
  EXPECT_FALSE(width_changed(640, 638));
  EXPECT_TRUE(width_changed(640, 642.5f));
  EXPECT_TRUE(width_changed(640, 637.5f));
}

TEST(TabStrip, MenuItemsGroupCountsForTheLocale) {
  // Two sizes of count are needed because Spanish and Polish leave four digits ungrouped but group
  // five. The tab without a count must show its bare label, with no empty brackets.
  const std::vector<TabItem> tabs = {{"Outlinks", 1234, {}, {}}, {"Images", std::nullopt, {}, {}},
                                     {"Pages", 12345, {}, {}}};
  struct Case {
    const char* locale;
    QString first, third;
  } cases[] = {
      {"en", "Outlinks  (1,234)", "Pages  (12,345)"},
      {"de", "Outlinks  (1.234)", "Pages  (12.345)"},
      {"fr", "Outlinks  (1\u00A0234)", "Pages  (12\u00A0345)"},
      {"es", "Outlinks  (1234)", "Pages  (12.345)"},
      {"pl", "Outlinks  (1234)", "Pages  (12\u00A0345)"},
  };
  for (const auto& c : cases) {
    i18n::set_current_locale(c.locale);
    const auto entries = tab_menu_entries(tabs, 1);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (TabMenuEntry{c.first, false})) << c.locale;
    EXPECT_EQ(entries[1], (TabMenuEntry{"Images", true})) << c.locale;
    EXPECT_EQ(entries[2], (TabMenuEntry{c.third, false})) << c.locale;
  }
  // Puts the shared locale back for the tests that follow.
  i18n::set_current_locale("en");
  for (const auto& e : tab_menu_entries(tabs, 3)) EXPECT_FALSE(e.checked);  // past the end: none
}

// Tab i is named "Tab i" and has the count i * 1000, so tab 0 carries a count of zero, which is
// not the same as having none.
std::vector<TabItem> named_tabs(int n) {
  std::vector<TabItem> tabs;
  for (int i = 0; i < n; ++i) tabs.push_back({"Tab " + std::to_string(i), std::uint64_t(i) * 1000, {}, {}});
  return tabs;
}

// Reads the tabs that are really on screen, to compare with the indices the strip computed.
// isVisible() is also false while a parent is hidden, so the result is empty until the window has
// been shown.
std::vector<std::size_t> shown(const TabStrip& strip) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < strip.tabs().size(); ++i)
    if (strip.tab_widget(i)->isVisible()) out.push_back(i);
  return out;
}

TEST(TabStrip, WidgetFitsItsWidthAndListsEveryTabInTheMenu) {
  i18n::set_current_locale("en");
  QWidget window;
  // The window owns the strip as its child and deletes it at the end of the test.
  auto* strip = new TabStrip("tabs", 13, 34, &window);
  strip->set_tabs(named_tabs(12), 9);
  window.resize(500, 60);
  // A hidden widget gets its resize event only when it is shown, so the fit is read after
  // window.show().
  strip->setGeometry(0, 0, 500, 34);
  window.show();
  EXPECT_EQ(strip->height(), 34);
  EXPECT_EQ(strip->fitted_width(), 500);
  ASSERT_TRUE(strip->visible().overflowed);
  EXPECT_EQ(shown(*strip), strip->visible().indices);
  // Tab 9 is active and lies beyond the run that fits from the left, so it comes last in the
  // ascending indices.
  EXPECT_EQ(strip->visible().indices.back(), 9u);
  // Tab widgets are named after the strip plus their index, the overflow button after the strip
  // plus 10000.
  auto* overflow = window.findChild<QToolButton*>("tabs-10000");
  ASSERT_EQ(overflow, strip->overflow_button());
  EXPECT_TRUE(overflow->isVisible());
  EXPECT_EQ(overflow->text(), "All tabs");
  EXPECT_LE(overflow->geometry().right(), 500 - 4);
  EXPECT_NE(window.findChild<QWidget*>("tabs-9"), nullptr);

  EXPECT_EQ(strip->overflow_menu()->minimumWidth(), 420);
  auto actions = strip->overflow_menu()->actions();
  // The menu lists hidden and shown tabs alike, in tab order, so an action's position is the index
  // that tab_selected reports.
  ASSERT_EQ(actions.size(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(actions[i]->isChecked(), i == 9);
  EXPECT_EQ(actions[3]->text(), "Tab 3  (3,000)");
  QSignalSpy picked(strip, &TabStrip::tab_selected);
  actions[4]->trigger();
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0][0].value<std::size_t>(), 4u);

  // A wide strip shows every tab and no overflow button.
  strip->setGeometry(0, 0, 4000, 34);
  // The strip is visible by now, so setGeometry delivers the resize at once and the fit can be
  // read without running the event loop.
  EXPECT_EQ(strip->visible().indices.size(), 12u);
  EXPECT_FALSE(overflow->isVisible());
}

TEST(TabStrip, TheOverflowButtonNeverCoversAnActiveTabWiderThanTheBudget) {
  i18n::set_current_locale("en");
  QWidget window;
  auto* strip = new TabStrip("ai-dock", 12, 32, &window);
  auto tabs = named_tabs(2);
  // Two tabs are enough: the long one is active and must be kept, the other has to move into the
  // menu, which brings up the button.
  tabs[1].label = "A tab whose name alone is wider than this narrow strip";
  strip->set_tabs(tabs, 1);
  window.resize(400, 60);
  strip->setGeometry(0, 0, 300, 34);
  window.show();
  ASSERT_EQ(strip->visible().indices, (std::vector<std::size_t>{1}));
  ASSERT_TRUE(strip->overflow_button()->isVisible());
  // The button may take the tab's empty 8 px end padding, never its text.
  const int text_end = strip->tab_widget(1)->geometry().right() - 8;
  EXPECT_GE(strip->overflow_button()->geometry().left(), text_end);
  // A resize within the jitter keeps the fit and moves only the button.
  strip->setGeometry(0, 0, 302, 34);
  // text_end was taken at width 300 and still holds, because 302 is within the jitter and the tab
  // has not moved.
  EXPECT_GE(strip->overflow_button()->geometry().left(), text_end);
}

TEST(TabStrip, JitterOfTwoPixelsKeepsTheFit) {
  QWidget window;
  auto* strip = new TabStrip("right-tabs", 12, 20, &window);
  EXPECT_EQ(strip->height(), 34);  // at least 34 px
  strip->set_tabs(named_tabs(8), 0);
  strip->setGeometry(0, 0, 400, 34);
  window.show();
  EXPECT_EQ(strip->fitted_width(), 400);
  strip->setGeometry(0, 0, 402, 34);
  // The jitter is measured from the width of the last fit, not from the last resize. 403 is only 1
  // more than 402 but 3 more than the fitted 400, so it causes a new fit; otherwise a slow drag in
  // small steps would never refit.
  EXPECT_EQ(strip->fitted_width(), 400);
  strip->setGeometry(0, 0, 403, 34);
  EXPECT_EQ(strip->fitted_width(), 403);
}

TEST(TabStrip, EmptyStripAndActivePastTheEnd) {
  QWidget window;
  auto* strip = new TabStrip("ai-dock", 12, 32, &window);
  strip->setGeometry(0, 0, 300, 34);
  window.show();
  EXPECT_TRUE(strip->visible().indices.empty());
  EXPECT_FALSE(strip->overflow_button()->isVisible());
  // With three tabs, index 3 is the first one past the end: all tabs are laid out as usual and no
  // menu entry is checked.
  strip->set_tabs(named_tabs(3), 3);
  EXPECT_EQ(strip->visible().indices, (std::vector<std::size_t>{0, 1, 2}));
  for (auto* a : strip->overflow_menu()->actions()) EXPECT_FALSE(a->isChecked());
}

TEST(TabStrip, EnterAndSpaceSelectTheFocusedTabAndTabOnlyMovesFocus) {
  QWidget window;
  auto* strip = new TabStrip("tab-groups", 14, 38, &window);
  strip->set_tabs(named_tabs(3), 0);
  strip->setGeometry(0, 0, 900, 38);
  window.show();
  // Focus checks need an active window, as hasFocus() stays false in an inactive one.
  QApplication::setActiveWindow(&window);
  QSignalSpy picked(strip, &TabStrip::tab_selected);
  // This is the widget of tab 1, hence the index 1 in every signal from the keyboard.
  auto* first = strip->tab_widget(1);
  first->setFocus(Qt::TabFocusReason);
  QTest::keyClick(first, Qt::Key_Return);
  // A modifier does not stop the key from selecting, and the keypad's Enter counts like Return.
  QTest::keyClick(first, Qt::Key_Space, Qt::ShiftModifier);
  QTest::keyClick(first, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(picked.size(), 3);
  for (const auto& call : picked) EXPECT_EQ(call[0].value<std::size_t>(), 1u);
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(picked.size(), 3);
  EXPECT_TRUE(strip->tab_widget(2)->hasFocus());
  QTest::mouseClick(strip->tab_widget(0), Qt::LeftButton);
  ASSERT_EQ(picked.size(), 4);
  EXPECT_EQ(picked[3][0].value<std::size_t>(), 0u);
}

// Owners hand the strip its tabs again on every pick (the counts may have
// changed): the tab picked from the keyboard keeps the focus, so Tab goes on
// from it, and a shorter list drops only the tabs past its end.
TEST(TabStrip, ATabPickedFromTheKeyboardKeepsTheFocusWhenTheOwnerSetsTheTabsAgain) {
  QWidget window;
  auto* strip = new TabStrip("ai-groups", 14, 38, &window);
  strip->set_tabs(named_tabs(3), 0);
  strip->setGeometry(0, 0, 900, 38);
  window.show();
  QApplication::setActiveWindow(&window);
  // The connection is direct, so set_tabs runs inside the emission, while the tab is still
  // handling its key press. The strip has to cope with being given new tabs at that moment.
  QObject::connect(strip, &TabStrip::tab_selected, strip, [strip](std::size_t i) { strip->set_tabs(named_tabs(3), i); });
  auto* second = strip->tab_widget(1);
  second->setFocus(Qt::TabFocusReason);
  QTest::keyClick(second, Qt::Key_Space);
  // The widget is fetched again, since set_tabs makes no promise here that the old pointer is
  // still the tab's widget.
  auto* picked = strip->tab_widget(1);
  EXPECT_TRUE(picked->hasFocus());
  EXPECT_EQ(picked->accessibleName(), "Tab 1");
  QTest::keyClick(picked, Qt::Key_Tab);
  EXPECT_TRUE(strip->tab_widget(2)->hasFocus());
  QTest::mouseClick(strip->tab_widget(0), Qt::LeftButton);
  strip->set_tabs(named_tabs(2), 0);
  EXPECT_EQ(strip->tab_widget(2), nullptr);
  // The dropped tab must be gone from the strip's children at once, not merely hidden.
  EXPECT_EQ(strip->findChild<QWidget*>("ai-groups-2"), nullptr);
  EXPECT_EQ(strip->visible().indices, (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace brinvalk::desktop::ui
