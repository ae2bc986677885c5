// The shared option widgets offscreen: links, drop-downs, switches, rows
// and the screen header.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "ui/choice_button.hpp"
#include "ui/elided_label.hpp"
#include "ui/guide_link.hpp"
#include "ui/literal_text.hpp"
#include "ui/screen_header.hpp"
#include "ui/setting_rows.hpp"

namespace brinvalk::desktop::ui {
namespace {

// Stands in for the desktop's browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // The handlers are registered for the whole process, and Qt calls the slot by its name, so
  // "record" must stay a slot with a QUrl parameter.
  UrlRecorder() {
    QDesktopServices::setUrlHandler("https", this, "record");
    QDesktopServices::setUrlHandler("http", this, "record");
  }
  // The registration does not belong to this object; left in place, it would send later links to a
  // recorder that is gone.
  ~UrlRecorder() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  QStringList urls;
 public Q_SLOTS:
  void record(const QUrl& url) { urls << url.toString(); }
};

TEST(GuideLink, OpensTheGuideInTheUiLanguage) {
  UrlRecorder browser;
  QWidget window;
  auto* link = new GuideLink("guide-first", "First site crawl", "first-site-crawl", &window);
  window.show();
  QApplication::setActiveWindow(&window);
  link->setFocus(Qt::TabFocusReason);

  // The locale changes after the link was made, so the address has to be built at each activation,
  // not in the constructor.
  i18n::set_current_locale("it");
  QTest::keyClick(link, Qt::Key_Return);
  ASSERT_EQ(browser.urls.size(), 1);
  EXPECT_TRUE(browser.urls[0].endsWith("/it/docs/guides/first-site-crawl")) << browser.urls[0].toStdString();
  // The part before the language is taken from the first address, so the checks below depend on
  // the path only and not on the host.
  const QString site = browser.urls[0].left(browser.urls[0].indexOf("/it/docs"));
  EXPECT_TRUE(site.startsWith("https://"));

  // English and the "xx-keys" locale have no language part in the path; the others use their code
  // in lower case, as in "pt-br".
  for (const char* english : {"xx-keys", "en"}) {
    i18n::set_current_locale(english);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(browser.urls.back(), site + "/docs/guides/first-site-crawl") << english;
  }
  i18n::set_current_locale("pt-BR");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(browser.urls.back(), site + "/pt-br/docs/guides/first-site-crawl");
  // One from Return, two from Space and one from the mouse.
  EXPECT_EQ(browser.urls.size(), 4);

  // Other keys open nothing.
  QTest::keyClick(link, Qt::Key_A);
  QTest::keyClick(link, Qt::Key_Tab);
  EXPECT_EQ(browser.urls.size(), 4);
  i18n::set_current_locale("en");
}

TEST(GuideLink, ActionFormRunsItsActionOnce) {
  // The action holds a reference to this counter, so it is declared before the window that owns
  // the link.
  int runs = 0;
  QWidget window;
  auto* link = new GuideLink("sc-bg-link", "Background service settings…", [&] { ++runs; }, &window);
  window.show();
  QSignalSpy activated(link, &GuideLink::activated);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(activated.size(), 1);
  EXPECT_NE(guide_link_colour(true), guide_link_colour(false));
  // The link blue of each theme, as on the start panel.
  EXPECT_EQ(guide_link_colour(true), QColor(0x4aa8ff));
  EXPECT_EQ(guide_link_colour(false), QColor(0x0a6577));
  window.resize(320, 40);
  // No layout manages the link, so it is given its preferred size by hand; otherwise its text
  // might be clipped in the picture.
  link->resize(link->sizeHint());
  const QImage drawn = link->grab().toImage();
  bool inked = false;
  // Antialiasing blends most edge pixels with the background, so a single pixel in the exact
  // colour is enough, and both loops stop there.
  for (int y = 0; y < drawn.height() && !inked; ++y)
    for (int x = 0; x < drawn.width() && !inked; ++x) inked = drawn.pixelColor(x, y) == guide_link_colour(false);
  EXPECT_TRUE(inked) << "no pixel of the link drawn in its colour";
}

// The two lists run in parallel: checked[i] belongs to texts[i].
struct MenuState {
  QStringList texts;
  std::vector<bool> checked;
};
// Sends the signal that a menu emits just before it opens, so the entries are read in the state a
// user would see, without a popup on screen.
MenuState open_menu(ChoiceButton& b) {
  Q_EMIT b.choice_menu()->aboutToShow();
  MenuState s;
  for (auto* a : b.choice_menu()->actions()) {
    s.texts << a->text();
    s.checked.push_back(a->isChecked());
  }
  return s;
}

// The fallback label stands for no choice at all and for an index that is not in the list: with
// three entries, 3 is the first such index, and with none even 0 is. In those cases nothing is
// checked.
TEST(ChoiceButton, IndexFormShowsTheChoiceOrTheFallback) {
  const QStringList crawls = {"example.com 1", "example.com 2", "example.com 3"};
  struct Case {
    std::optional<std::size_t> selected;
    QStringList entries;
    QString label;
    std::vector<bool> checked;
  } cases[] = {
      {std::nullopt, crawls, "Choose a crawl", {false, false, false}},
      {1, crawls, "example.com 2", {false, true, false}},
      {3, crawls, "Choose a crawl", {false, false, false}},  // past the end
      {0, {}, "Choose a crawl", {}},
  };
  for (const auto& c : cases) {
    ChoiceButton b("cmp-a", c.selected, "Choose a crawl", c.entries);
    EXPECT_EQ(b.objectName(), "cmp-a");
    EXPECT_EQ(b.text(), c.label);
    const auto menu = open_menu(b);
    EXPECT_EQ(menu.texts, c.entries);
    EXPECT_EQ(menu.checked, c.checked);
  }
}

// The current value is matched with its letter case, so "Weekly" checks the third entry and not
// "weekly".
TEST(ChoiceButton, ValueFormChecksExactMatchesAndReportsEveryChoice) {
  ChoiceButton b("sc-cad", "Weekly", {"daily", "Daily", "Weekly", "weekly"});
  EXPECT_EQ(b.text(), "Weekly");
  EXPECT_EQ(open_menu(b).checked, (std::vector<bool>{false, false, true, false}));
  b.set_current("Monthly");  // not an entry: shown, nothing checked
  EXPECT_EQ(b.text(), "Monthly");
  EXPECT_EQ(open_menu(b).checked, (std::vector<bool>{false, false, false, false}));
  b.set_current("Daily");
  // Brings the check marks up to date, so that "Daily" is the checked entry when it is picked
  // below.
  open_menu(b);
  QSignalSpy chosen(&b, &ChoiceButton::chosen);
  b.choice_menu()->actions()[1]->trigger();  // the checked entry still reports
  b.choice_menu()->actions()[3]->trigger();
  ASSERT_EQ(chosen.size(), 2);
  EXPECT_EQ(chosen[0][0].value<std::size_t>(), 1u);
  EXPECT_EQ(chosen[1][0].value<std::size_t>(), 3u);
  // Two picks were reported, yet the label has not moved: without an owner that calls set_current,
  // the button keeps its old value.
  EXPECT_EQ(b.text(), "Daily");  // the owner sets the choice, not the button
}

TEST(Switch, TogglesOncePerClickAndPerSpace) {
  QWidget window;
  auto* row = new SwitchRow("autosave", "Save crawls automatically", QString("Every 30 s"), false, &window);
  new QVBoxLayout(&window);
  window.layout()->addWidget(row);
  window.show();
  QApplication::setActiveWindow(&window);
  // The name given to the row ends up on the switch inside it, which is the widget that others
  // look for.
  auto* sw = window.findChild<Switch*>("autosave");
  ASSERT_EQ(sw, row->switch_button());
  // The switch draws no text of its own, so it takes the row's label as its accessible name.
  EXPECT_EQ(sw->accessibleName(), "Save crawls automatically");
  QSignalSpy toggled(sw, &Switch::toggled);
  QTest::mouseClick(sw, Qt::LeftButton);
  // One signal per action, and each carries the new state: on after the click, off again after
  // Space.
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_TRUE(toggled[0][0].toBool());
  sw->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sw, Qt::Key_Space);
  ASSERT_EQ(toggled.size(), 2);
  EXPECT_FALSE(toggled[1][0].toBool());
  EXPECT_FALSE(sw->isChecked());
}

TEST(SettingRows, LabelColumnKeepsItsWidthAndTheSwitchItsSize) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* control = new QPushButton("Choose…");
  auto* setting = new SettingRow("A label far longer than two hundred and ten pixels can hold on one line",
                                 std::nullopt, control);
  // 200 letters without a space offer no place to wrap, the hardest case for keeping the switch at
  // its size and inside the row.
  auto* toggle = new SwitchRow("c-css", QString(200, 'w'), std::nullopt, true);
  layout->addWidget(setting);
  layout->addWidget(toggle);
  window.resize(420, 300);
  window.show();
  // Runs the pending layout, without which the widths and positions below would not be final.
  QApplication::processEvents();
  EXPECT_EQ(setting->label()->parentWidget()->width(), 210);
  EXPECT_TRUE(setting->label()->wordWrap());
  // The position is mapped to the row, as the control need not be its direct child. It begins
  // after the 210 pixel label column and a gap of 16, at 226.
  EXPECT_EQ(control->mapTo(setting, QPoint(0, 0)).x(), 210 + 16);
  EXPECT_GT(control->width(), 100);  // the rest of the row
  EXPECT_EQ(setting->description(), nullptr);
  EXPECT_EQ(toggle->switch_button()->size(), toggle->switch_button()->sizeHint());
  EXPECT_LE(toggle->switch_button()->geometry().right(), toggle->width());

  auto* noted = SettingRow::with_note("Port", QString("Restart to apply"), new QPushButton("3000"), &window);
  // The note is the second item in the row's layout; without one there is no empty placeholder
  // left behind.
  EXPECT_EQ(noted->layout()->count(), 2);
  auto* bare = SettingRow::with_note("Port", std::nullopt, new QPushButton("3000"), &window);
  EXPECT_EQ(bare->layout()->count(), 1);
}

TEST(ScreenHeader, LongTitleKeepsTheActionsVisible) {
  QWidget window;
  auto* actions = new QPushButton("New task");
  // The title is far wider than the 360 pixels of the header, so something has to give way, and it
  // must not be the button.
  auto* header = new ScreenHeader(QString(300, 'T'), QString(), actions, &window);
  header->setGeometry(0, 0, 360, header->sizeHint().height());
  window.resize(360, 100);
  window.show();
  QApplication::processEvents();
  EXPECT_GE(header->height(), 64);
  EXPECT_GE(header->minimumHeight(), 64);
  EXPECT_TRUE(actions->isVisible());
  // The button keeps the full width it asks for and ends at 340 at the latest.
  EXPECT_EQ(actions->width(), actions->sizeHint().width());
  EXPECT_LE(actions->geometry().right(), 360 - 20);
  EXPECT_EQ(header->subtitle_label()->text(), "");
  EXPECT_NE(window.findChild<QWidget*>("hdr-drag"), nullptr);
}

TEST(ScreenHeader, ExtraFormHoldsSubtitleExtraAndFiller) {
  QWidget window;
  auto* link = new GuideLink("sc-bg-link", "Background service settings…", [] {});
  // The header is a local with a parent: declared after the window, it is destroyed first and
  // takes itself off the window's children, so it is not deleted a second time.
  ScreenHeader header("Scheduler", "Crawls that run on their own", link, new QPushButton("New task"), &window);
  EXPECT_EQ(header.findChild<QLabel*>("hdr-drag-sub")->text(), "Crawls that run on their own");
  EXPECT_NE(header.findChild<QWidget*>("hdr-drag-fill"), nullptr);
  // The link was created without a parent; being found here shows that the header has adopted it.
  EXPECT_EQ(header.findChild<GuideLink*>("sc-bg-link"), link);
}

TEST(Badge, TintsItsColour) {
  // The tint scales the alpha that the colour already has: an opaque colour gets 0.16, and one at
  // 0.5 gets 0.5 * 0.16 = 0.08.
  EXPECT_NEAR(Badge::tint(QColor(10, 20, 30)).alphaF(), 0.16, 0.004);  // alpha is kept in 16 bits
  QColor half(10, 20, 30);
  half.setAlphaF(0.5f);
  EXPECT_NEAR(Badge::tint(half).alphaF(), 0.08, 0.004);
  Badge badge("Weekly", half);
  // The text keeps the colour as given, its own alpha included; the tint is not applied to it.
  EXPECT_EQ(badge.palette().color(QPalette::WindowText), half);
  EXPECT_EQ(badge.font().pixelSize(), 12);
  EXPECT_EQ(badge.textFormat(), Qt::PlainText);
}


// Qt takes a tooltip for markup when it looks like markup, else shows it as
// it stands: either way the text reads as written.
// Given the width it asks for, a label shows its whole text, whatever the
// fractions of its glyphs' advances; narrower, it is cut.
TEST(ElidedLabel, ShowsItsWholeTextAtTheWidthItAsksFor) {
  for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans"})
    for (int pixels : {11, 12, 13})
      for (const char* text : {"Seitentitel", "page title", "Meta-Description", "ページタイトル", "Übersicht – iii"}) {
        ElidedLabel label(QString::fromUtf8(text), nullptr);
        QFont font(family);
        font.setPixelSize(pixels);
        // The font is set after the text, so the size hint must follow the new font and not the
        // one from construction.
        label.setFont(font);
        label.show();  // a shown label gets its resizes at once
        // Widget sizes are whole pixels while glyph advances may be fractions, so a hint rounded
        // down would cut the text by itself.
        label.resize(label.sizeHint());
        EXPECT_EQ(label.text(), QString::fromUtf8(text)) << family << " " << pixels;
        label.resize(label.sizeHint().width() / 2, label.height());
        // text() returns what is drawn, so a cut label ends in the ellipsis character and no
        // longer holds the full string.
        EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << text;
      }
}

// The samples cover plain text, tags, a lone "<" with a line break, and an entity that must not be
// decoded. In markup a bare line break would turn into a space, so it has to be preserved too.
TEST(LiteralTooltip, ReadsAsWritten) {
  for (const char* text : {"", "a=1&b=2", "Use the \"No limit\" switch", "<b>bold</b> & more", "1 < 2\nline two",
                           "x &lt; y"}) {
    const QString tip = literal_tooltip(QString::fromUtf8(text));
    // Makes the same choice as Qt's tooltip: text that looks like markup is rendered and read back
    // as plain text, anything else is taken as it stands.
    const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    EXPECT_EQ(shown.toStdString(), text);
  }
}
}  // namespace
}  // namespace brinvalk::desktop::ui

#include "widgets_test.moc"
