// A keyboard user opens a dialog, closes it with Escape and carries on where
// they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>

#include "shell_fixture.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

TEST(KeyboardDialogs, EscapeClosesAndTheFocusStaysWhereItWas) {
  auto w = demo_window();
  QApplication::setActiveWindow(w.get());
  auto* start = w->findChild<QWidget*>("sidebar-History");
  ASSERT_NE(start, nullptr);
  const std::function<void()> openers[] = {
      [&] { QTest::keyClick(start, Qt::Key_Slash, Qt::ControlModifier); },  // the shortcuts
      [&] { w->dispatch(AppAction::ShowAbout); },
  };
  for (const auto& open : openers) {
    start->setFocus(Qt::TabFocusReason);
    open();
    QTest::qWait(100);
    auto* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal, Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Offscreen, no window manager hands the activation back: the window's
    // own focus is what it gets back.
    EXPECT_EQ(w->focusWidget(), start) << (w->focusWidget() ? w->focusWidget()->objectName().toStdString() : "none");
    QApplication::setActiveWindow(w.get());
  }
}

}  // namespace
}  // namespace brinvalk::desktop::app::testing
