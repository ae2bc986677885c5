// The measure behind the language walk: a text counts as cut only when its
// widget is shown and narrower than the text and the style's frame need.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/cut_texts.hpp"

namespace brinvalk::desktop::app {
namespace {

// Small windows are built with widgets at chosen sizes, shown, and run through the event loop so
// that layout and visibility are settled before find_cut_texts measures them. The result is
// compared as an exact list: the path of object names, the text, the width needed against the room
// there is, and the reason. Texts that fit stand beside texts that don't, so the expected count
// catches a false report as well as a missed one. Changing a widget after the window is shown
// needs another pass of the event loop before measuring again.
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
  // A fixed width equal to the size hint keeps the column from stretching or squeezing a widget,
  // so the first measure sees exactly the natural widths.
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
  // The check box gets no object name on purpose: its path falls back to the class name,
  // "win/QCheckBox".
  check->setFixedWidth(check->sizeHint().width() - 10);
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  // The tool button, the short button and the rich label keep their natural width, so three of the
  // six widgets are expected, in the order they were created.
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[0].where, "win/narrow-label");
  EXPECT_EQ(cuts[0].text, kLong.toStdString());
  // The pixel numbers depend on font and style, so the test compares them with each other and
  // builds the expected line from them.
  EXPECT_GT(cuts[0].needed, cuts[0].room);
  EXPECT_EQ(cuts[1].where, "win/narrow-push");
  EXPECT_EQ(cuts[2].where, "win/QCheckBox");
  EXPECT_EQ(cut_text_line(cuts[0]), "cut win/narrow-label needs " + std::to_string(cuts[0].needed) + " has " +
                                        std::to_string(cuts[0].room) + ": " + kLong.toStdString());
}

TEST(CutTexts, HiddenAndEmptyWidgetsAreLeftOut) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* wrapped = new QLabel(kLong + " " + kLong, &window);
  wrapped->setWordWrap(true);
  // The text is far wider than 80 pixels, but it wraps and its height is left to the layout, so
  // nothing of it is lost.
  wrapped->setFixedWidth(80);
  auto* hidden = new QLabel(kLong, &window);
  hidden->setFixedWidth(20);
  hidden->hide();
  auto* icon_only = new QToolButton(&window);
  // Ten pixels would be too narrow for a text, but this button has none to cut.
  icon_only->setFixedWidth(10);
  for (QWidget* w : std::initializer_list<QWidget*>{wrapped, hidden, icon_only}) column->addWidget(w);
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(find_cut_texts(&window).empty());
}

// A wrapped label as tall as its lines need fits; one held lower is cut, and
// so is one whose single word is wider than its line.
TEST(CutTexts, WrappedLabelsLowerThanTheirLinesAreCut) {
  QWidget window;
  window.setObjectName("win");
  auto* column = new QVBoxLayout(&window);
  // Fixes the width at 120 and leaves the height to the layout, which gives a wrapped label the
  // height its lines need; a caller that wants a cut lowers the height afterwards.
  const auto wrapped = [&](const QString& text, const char* name) {
    auto* l = new QLabel(text, &window);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setFixedWidth(120);
    column->addWidget(l);
    return l;
  };
  wrapped(kLong + " " + kLong, "tall");
  auto* low = wrapped(kLong + " " + kLong, "low");
  // Room for two lines, while the doubled text needs more at a width of 120.
  low->setFixedHeight(low->fontMetrics().height() * 2);
  wrapped("Datenschutzgrundverordnungsbeauftragter", "long-word");
  wrapped(QString::fromUtf8("クロールが終わると、ここに結果が表示されます。"), "japanese");  // breaks between characters
  window.show();
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].where, "win/low");
  EXPECT_EQ(cuts[0].how, "high");
  EXPECT_GT(cuts[0].needed, cuts[0].room);
  EXPECT_EQ(cuts[1].where, "win/long-word");
  // The reason stays empty when the width is what falls short; "high" marks a lack of height.
  EXPECT_EQ(cuts[1].how, "");
}

// What a parent clips is cut; a scroll area hides only what it cannot scroll
// to, and a page that takes its width must fit it sideways.
TEST(CutTexts, TextsTheirParentOrAScrollAreaClipsAreCut) {
  QWidget window;
  window.setObjectName("win");
  window.resize(600, 400);
  auto* card = new QWidget(&window);
  card->setObjectName("card");
  // The card has no layout, so its children keep the geometry given here and may reach past its
  // edge.
  card->setGeometry(0, 0, 100, 40);
  auto* inside = new QLabel("Short", card);
  inside->move(0, 0);
  auto* outside = new QLabel(kLong, card);
  outside->setObjectName("runs-out");
  // The label has its full natural size and would fit by its own measure; the card's right edge at
  // 100 is what cuts it, hence the expected room of 100.
  outside->setGeometry(0, 20, outside->sizeHint().width(), outside->sizeHint().height());

  const auto area = [&](const char* name, int y, bool resizable) {
    auto* a = new QScrollArea(&window);
    a->setObjectName(name);
    a->setGeometry(0, y, 150, 80);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (int i = 0; i < 8; ++i) rows->addWidget(new QLabel(QString("Row %1").arg(i), page));
    rows->addWidget(new QLabel(kLong + " " + kLong, page));
    // The rows are in the page before the area takes it, because a page that isn't resizable gets
    // its size from its size hint at this moment. The area also becomes the page's owner.
    a->setWidget(page);
    a->setWidgetResizable(resizable);
    return a;
  };
  area("scrolls", 60, false);  // longer and wider than the area: both scroll
  area("follows", 160, true);  // a page of the area's width: the long row runs out
  auto* code = new QScrollArea(&window);  // one text that scrolls sideways
  code->setGeometry(200, 60, 150, 80);
  code->setWidgetResizable(true);
  code->setWidget(new QLabel(kLong + " " + kLong));
  window.show();
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].where, "win/card/runs-out");
  EXPECT_EQ(cuts[0].how, "clipped by win/card");
  EXPECT_EQ(cuts[0].room, 100);
  // The same doubled text sits in all three scroll areas, so the text alone doesn't tell which one
  // was reported; the reason on the next line does.
  EXPECT_EQ(cuts[1].text, (kLong + " " + kLong).toStdString());
  EXPECT_TRUE(cuts[1].how.starts_with("clipped by win/follows")) << cuts[1].how;
}

TEST(CutTexts, TextsDrawnOverASiblingAreCut) {
  QWidget window;
  window.setObjectName("win");
  window.resize(400, 200);
  auto* first = new QLabel("First label", &window);
  first->setObjectName("first");
  first->setGeometry(10, 10, first->sizeHint().width(), first->sizeHint().height());
  auto* second = new QPushButton("Second", &window);
  second->setObjectName("second");
  // The button starts at x 30 on the same height as the label that starts at x 10, so it covers
  // the label from its 20th pixel on. Being created later, it lies on top.
  second->setGeometry(30, 10, second->sizeHint().width(), second->sizeHint().height());
  auto* apart = new QLabel("Apart", &window);
  apart->setGeometry(10, 120, apart->sizeHint().width(), apart->sizeHint().height());
  window.show();
  QApplication::processEvents();
  const auto cuts = find_cut_texts(&window);
  // The overlapping pair gives one entry, under the covered label, and the label at y 120 touches
  // neither.
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].where, "win/first");
  EXPECT_EQ(cuts[0].how, "over win/second");
  EXPECT_EQ(cut_text_line(cuts[0]), "cut win/first needs " + std::to_string(cuts[0].needed) + " has " +
                                        std::to_string(cuts[0].room) + " over win/second: First label");
}

TEST(CutTexts, TabsNarrowerThanTheirTextAreCut) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* roomy = new QTabBar(&window);
  roomy->addTab("Overview");
  roomy->addTab(kLong);
  auto* narrow = new QTabBar(&window);
  narrow->setObjectName("tabs");
  // With eliding on, a tab that lacks room shows a shortened text with dots, which is the loss to
  // be found.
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
  // The window has no object name here, and the path then starts at the tab bar instead of with
  // the window's class.
  EXPECT_EQ(cuts[0].where, "tabs");
  EXPECT_EQ(cuts[0].text, kLong.toStdString());
}

}  // namespace
}  // namespace brinvalk::desktop::app
