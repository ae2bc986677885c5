// The measure behind the language walk: a text counts as cut only when its
// widget is shown and narrower than the text and the style's frame need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/cut_texts.hpp"

namespace brinvalk::desktop::app {
namespace {

const QString kLong = "A rather long text that needs room";

TEST(CutTexts, WidgetsAtTheirNaturalWidthFitAndNarrowOnesAreCut) {
  QWidget window;
  window.setObjectName("win");
  auto* column = new QVBoxLayout(&window);
  auto* label = new QLabel(kLong, &window);
  auto* push = new QPushButton("&Save " + kLong, &window);
  auto* tool = new QToolButton(&window);
  tool->setText(kLong);
  auto* check = new QCheckBox(kLong, &window);
  auto* short_push = new QPushButton("OK", &window);  // the style's smallest button is wider than its text
  auto* rich = new QLabel("<b>Bold</b> and <i>more</i> words", &window);
  for (QWidget* w : std::initializer_list<QWidget*>{label, push, tool, check, short_push, rich}) {
    w->setFixedWidth(w->sizeHint().width());
    column->addWidget(w);
  }
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(find_cut_texts(&window).empty());

  label->setObjectName("narrow-label");
  label->setFixedWidth(label->sizeHint().width() - 10);
  push->setObjectName("narrow-push");
  push->setFixedWidth(push->sizeHint().width() - 10);
  check->setFixedWidth(check->sizeHint().width() - 10);
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[0].where, "win/narrow-label");
  EXPECT_EQ(cuts[0].text, kLong.toStdString());
  EXPECT_GT(cuts[0].needed, cuts[0].room);
  EXPECT_EQ(cuts[1].where, "win/narrow-push");
  EXPECT_EQ(cuts[2].where, "win/QCheckBox");
  EXPECT_EQ(cut_text_line(cuts[0]), "cut win/narrow-label needs " + std::to_string(cuts[0].needed) + " has " +
                                        std::to_string(cuts[0].room) + ": " + kLong.toStdString());
}

TEST(CutTexts, WrappedHiddenAndEmptyWidgetsAreLeftOut) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* wrapped = new QLabel(kLong + " " + kLong, &window);
  wrapped->setWordWrap(true);
  wrapped->setFixedWidth(80);
  auto* hidden = new QLabel(kLong, &window);
  hidden->setFixedWidth(20);
  hidden->hide();
  auto* icon_only = new QToolButton(&window);
  icon_only->setFixedWidth(10);
  for (QWidget* w : std::initializer_list<QWidget*>{wrapped, hidden, icon_only}) column->addWidget(w);
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(find_cut_texts(&window).empty());
}

TEST(CutTexts, TabsNarrowerThanTheirTextAreCut) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* roomy = new QTabBar(&window);
  roomy->addTab("Overview");
  roomy->addTab(kLong);
  auto* narrow = new QTabBar(&window);
  narrow->setObjectName("tabs");
  narrow->setElideMode(Qt::ElideRight);
  narrow->addTab(kLong);
  narrow->setFixedWidth(100);
  column->addWidget(roomy);
  column->addWidget(narrow);
  window.resize(900, 100);
  window.show();
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].where, "tabs");
  EXPECT_EQ(cuts[0].text, kLong.toStdString());
}

}  // namespace
}  // namespace brinvalk::desktop::app
