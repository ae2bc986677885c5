// A keyboard user tabs through a screen's controls and comes back round to
// the sidebar: no table and no text box keeps the Tab key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "app/brinvalk_app.hpp"
#include "screens/ai_pages/register.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "shell/shell_fixture.hpp"

namespace brinvalk::desktop::screens {
namespace {

using app::ScreenId;

// Climbs from w itself through its parents, so a named container matches for focus anywhere within
// it. A null w gives false.
bool inside(QWidget* w, const char* name) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p->objectName() == name) return true;
  return false;
}

TEST(KeyboardWalk, TabGoesThroughEveryScreenAndBackToTheSidebar) {
  auto& factories = app::screen_factories();
  // The factory table is shared by the whole test process, so the two entries replaced here are
  // kept and put back. The window has to be built in between, while the registered screens are in
  // the table.
  const auto saved_crawl = factories[std::size_t(ScreenId::Crawl)];
  const auto saved_ai = factories[std::size_t(ScreenId::AiPages)];
  crawl::register_crawl_screen();
  ai_pages::register_screen();
  auto w = app::testing::demo_window();
  factories[std::size_t(ScreenId::Crawl)] = saved_crawl;
  factories[std::size_t(ScreenId::AiPages)] = saved_ai;
  // QApplication::focusWidget() is null while no window of the application is active, and the walk
  // depends on it.
  QApplication::setActiveWindow(w.get());
  // Starting from the sidebar's last entry makes the first Tab leave the sidebar. From an earlier
  // entry, back would turn true at once, with the screen never entered.
  auto* last_of_sidebar = w->findChild<QWidget*>("sidebar-Settings");
  ASSERT_NE(last_of_sidebar, nullptr);

  const struct {
    ScreenId screen;
    const char* reached;  // a control past the screen's first table or text box
  } cases[] = {
      {ScreenId::Crawl, "right-panel"}, {ScreenId::List, "l-urls"},      {ScreenId::Serp, "serp-pages"},
      {ScreenId::AiPages, "ai-search"}, {ScreenId::Compare, "cmp-go"}, {ScreenId::Plugins, "pl-list"},
      {ScreenId::History, "h-del"},
  };
  for (const auto& c : cases) {
    w->show_screen(c.screen);
    QTest::qWait(200);
    last_of_sidebar->setFocus(Qt::TabFocusReason);
    bool reached = false, back = false;
    // A control that keeps Tab holds the focus until the 600 presses run out, which leaves back
    // false.
    for (int i = 0; i < 600 && !back; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* f = QApplication::focusWidget();
      ASSERT_NE(f, nullptr);
      // Once set, reached stays set, as the focus moves on past that control before the round
      // ends.
      reached = reached || inside(f, c.reached);
      back = inside(f, "brinvalk-sidebar");
    }
    EXPECT_TRUE(back) << static_cast<int>(c.screen) << " holds the focus in "
                      << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_TRUE(reached) << static_cast<int>(c.screen);
  }
}

}  // namespace
}  // namespace brinvalk::desktop::screens
