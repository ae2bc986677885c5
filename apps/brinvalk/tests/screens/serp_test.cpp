// The SERP screen on the demo backend: meters, the device switch, the
// crawled pages; the text rules and the page-row model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "app/theme.hpp"
#include "screen_fixture.hpp"
#include "screens/serp/length_meter.hpp"
#include "screens/serp/serp_model.hpp"
#include "screens/serp/serp_screen.hpp"
#include "screens/serp/serp_texts.hpp"
#include "labels/text_width.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::serp {
namespace {

using app::ScreenId;
using testing::wait_until;

TEST(SerpTexts, HostPathAndAddressLines) {
  EXPECT_EQ(host_line("https://shop.example/a/b"), "shop.example");
  // Without a scheme the text is not taken for a host, even if it looks like one: a fixed example
  // host stands in. A scheme with nothing after it gives an empty line instead.
  EXPECT_EQ(host_line("shop.example"), "www.example.com");
  EXPECT_EQ(host_line("https://"), "");
  // The first segment (the host) and the last (the page itself) are dropped, so of four segments
  // the middle two stay; a lone host leaves nothing.
  EXPECT_EQ(path_line("shop.example \u203a a \u203a b \u203a c"), "a \u203a b");
  EXPECT_EQ(path_line("shop.example"), "");
  // The address is shortened to path and query only if it has both a scheme and a slash after the
  // host. Otherwise it comes back whole, so that a row never shows an empty address.
  EXPECT_EQ(address_text("https://shop.example/p?q=1"), "/p?q=1");
  EXPECT_EQ(address_text("https://shop.example/"), "/");
  EXPECT_EQ(address_text("https://shop.example"), "https://shop.example");
  EXPECT_EQ(address_text("shop.example/x"), "shop.example/x");
  // Counts characters, not bytes: in UTF-8 this text takes 5 bytes for 3 characters.
  EXPECT_EQ(character_count("\u00e9t\u00e9"), 3u);
}

// Limits are inclusive: 561 still fits and 562 is over. An empty title is Danger, while an empty
// description is only a Warning.
TEST(SerpTexts, WidthTonesAtTheirEdges) {
  EXPECT_EQ(title_width_tone(561), Tone::Normal);
  EXPECT_EQ(title_width_tone(562), Tone::Danger);
  EXPECT_EQ(title_width_tone(199), Tone::Warning);
  EXPECT_EQ(title_width_tone(0), Tone::Danger);
  EXPECT_EQ(description_width_tone(0), Tone::Warning);
  EXPECT_EQ(description_width_tone(400), Tone::Normal);
  EXPECT_EQ(description_width_tone(986), Tone::Danger);
  EXPECT_EQ(meter_tone(561, 561), Tone::Success);
  EXPECT_EQ(meter_tone(562, 561), Tone::Danger);
  // The lower edge is a share of the limit: 344/985 is about 0.349 and 345/985 about 0.350, so the
  // tone changes at 35%.
  EXPECT_EQ(meter_tone(344, 985), Tone::Warning);
  EXPECT_EQ(meter_tone(345, 985), Tone::Success);
}

// A zero limit gives a full bar; only a width above it is over.
TEST(SerpTexts, MeterBarAtAZeroLimitAndRoundedNumbers) {
  // The fourth case shows that rounding is for the text alone: 599.6 reads as 600px, yet the fill
  // stays just under 1. The last one sits exactly on the 35% edge (210/600) and still counts as
  // Success.
  struct Case {
    float width, limit, fill;
    Tone tone;
    const char* v;
  } const cases[] = {
      {0, 0, 1.0f, Tone::Success, "0px of 0px"},
      {12, 0, 1.0f, Tone::Danger, "12px of 0px"},
      {600, 600, 1.0f, Tone::Success, "600px of 600px"},
      {599.6f, 600, 599.6f / 600, Tone::Success, "600px of 600px"},
      {210, 600, 0.35f, Tone::Success, "210px of 600px"},
  };
  for (const auto& c : cases) {
    LengthMeter m("Title");
    // The character count has four digits, so the check for "1234" below would also catch a
    // thousands separator in the text.
    m.set_value(1234, c.width, c.limit);
    EXPECT_FLOAT_EQ(m.fill_fraction(), c.fill) << c.width << "/" << c.limit;
    EXPECT_EQ(m.fill_tone(), c.tone) << c.width << "/" << c.limit;
    EXPECT_EQ(m.value_in_danger(), c.tone == Tone::Danger) << c.width << "/" << c.limit;
    EXPECT_TRUE(m.value_text().contains(c.v)) << m.value_text().toStdString();
    EXPECT_TRUE(m.value_text().contains("1234")) << m.value_text().toStdString();
  }
}

// The bar's painted height, read off the pixels of the meter's middle column
// below its text row.
int painted_bar_height(LengthMeter& m) {
  m.resize(300, m.sizeHint().height() + 10);
  QImage img(m.size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground leaves the widget's background out, so the image
  // stays transparent wherever the meter itself paints nothing. With the background drawn, every
  // row could count as bar.
  m.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  int rows = 0;
  // Starting 3 pixels above the track also catches a bar that is painted too high. Only fully
  // opaque pixels count, so a blurred edge row is left out.
  for (int y = static_cast<int>(m.track_rect().top()) - 3; y < img.height(); ++y)
    if (qAlpha(img.pixel(img.width() / 2, y)) == 255) ++rows;
  return rows;
}

TEST(SerpTexts, MeterBarHeights) {
  // 400 of 561 fills about 71% of the bar, which is past the sampled column at 50%.
  for (const float width : {0.0f, 400.0f}) {  // the track alone, and a fill across the middle
    LengthMeter screen_meter("Title");
    screen_meter.set_value(10, width, 561);
    EXPECT_EQ(painted_bar_height(screen_meter), 5) << width;
    LengthMeter panel_meter("Title");
    panel_meter.set_bar_height(4);
    panel_meter.set_value(10, width, 561);
    EXPECT_EQ(painted_bar_height(panel_meter), 4) << width;
  }
}

// A record without parsed data gives no row, so three records make two rows and rows[1] comes from
// records[2]. That record has no title and no stored widths: its title is empty and both widths
// are estimated.
TEST(SerpTexts, PageWidthRowsTakeStoredWidthsElseTheEstimate) {
  std::vector<core::PageRecord> records(3);
  records[0].url = "https://a.example/stored";
  records[0].data.emplace().titles = {"Short"};
  records[0].data->meta_descriptions = {"Words"};
  records[0].title_px = 312;
  records[0].desc_px = 640;
  records[1].url = "https://a.example/not-parsed";  // a PDF, say: no row
  records[2].url = "https://a.example/estimated";
  records[2].data.emplace().meta_descriptions = {"A description"};
  const auto rows = page_width_rows(records);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].url, "https://a.example/stored");
  EXPECT_EQ(rows[0].title_px, 312.0f);
  EXPECT_EQ(rows[0].desc_px, 640.0f);
  EXPECT_EQ(rows[1].url, "https://a.example/estimated");
  EXPECT_EQ(rows[1].title, "");
  EXPECT_EQ(rows[1].title_px, ui::estimate_text_width("", 20));
  EXPECT_EQ(rows[1].desc_px, ui::estimate_text_width("A description", 14));
}

TEST(SerpModelTest, ShowsThe300FirstOfMoreAndPassesTheTester) {
  SerpModel model;
  // In Fatal mode the tester aborts the run on any broken model rule. It is declared after the
  // model, so it is destroyed first.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // A title width of 562 is one over the limit, which is what makes the cell's text colour Danger
  // below.
  std::vector<SerpRow> rows(400, SerpRow{"https://a.example/x", "T", 562, 500});
  model.set_rows(rows);
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.total_rows(), 400u);
  EXPECT_EQ(model.index(0, SerpModel::ColAddress).data().toString(), "/x");
  EXPECT_EQ(model.index(0, SerpModel::ColTitlePx).data(Qt::ForegroundRole).value<QBrush>().color(),
            tone_colour(Tone::Danger));
  // Emptying a filled model lets the tester check the change back to no rows as well.
  model.set_rows({});
}

// Opens a demo window on the SERP screen for each test. The fatal assertion in SetUp keeps the
// test body from running with a null screen_, which is borrowed from window_.
class SerpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = app::testing::demo_window();
    window_->show_screen(ScreenId::Serp);
    screen_ = dynamic_cast<SerpScreen*>(window_->screen(ScreenId::Serp));
    ASSERT_NE(screen_, nullptr);
  }
  std::unique_ptr<app::BrinvalkApp> window_;
  SerpScreen* screen_ = nullptr;
};

TEST_F(SerpScreenTest, AnEmptyTitleMeasuresZeroAndALongOneIsInDanger) {
  screen_->title_input()->clear();
  EXPECT_EQ(screen_->title_meter()->value_text(), "0px of 561px \u00b7 0 characters");
  EXPECT_EQ(screen_->title_meter()->fill_fraction(), 0.0f);
  // 80 letters pass 561px as soon as each is wider than about 7px. The fill stops at 1.0 however
  // far the text runs over.
  screen_->title_input()->setText(QString(80, 'W'));
  EXPECT_TRUE(screen_->title_meter()->value_in_danger());
  EXPECT_EQ(screen_->title_meter()->fill_tone(), Tone::Danger);
  EXPECT_EQ(screen_->title_meter()->fill_fraction(), 1.0f);
}

TEST_F(SerpScreenTest, MobileSwitchesLimitsAndNarrowsTheCard) {
  EXPECT_EQ(screen_->card()->maximumWidth(), 660);
  // The click takes effect before it returns, so the checks follow without running the event loop.
  window_->findChild<QPushButton*>("sp-m")->click();
  EXPECT_TRUE(screen_->mobile());
  EXPECT_EQ(screen_->title_meter()->limit(), 580.0f);
  EXPECT_EQ(screen_->description_meter()->limit(), 680.0f);
  EXPECT_EQ(screen_->card()->maximumWidth(), 390);
  EXPECT_TRUE(window_->findChild<QPushButton*>("sp-m")->isChecked());
  window_->findChild<QPushButton*>("sp-d")->click();
  EXPECT_EQ(screen_->title_meter()->limit(), 561.0f);
}

// A theme chosen while the program runs reaches the field labels, the
// snippet and the card, with what was typed kept.
TEST_F(SerpScreenTest, AThemeChangeRecoloursTheSnippetAndTheFields) {
  // Starting from a known theme makes the later comparison independent of whatever was applied
  // before.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
  screen_->title_input()->setText("Typed title");
  const auto text_colour = [&](const char* name) {
    return screen_->findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
  };
  // A copy of the colour, so it still holds the light value after the theme is switched.
  const QColor light_link = ui::current_theme().role("link");
  EXPECT_EQ(text_colour("serp-shown-title"), light_link);
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  QApplication::processEvents();
  const auto& dark = ui::current_theme();
  // If both themes had the same link colour, the next check would pass without any recolouring.
  ASSERT_NE(dark.role("link"), light_link);
  EXPECT_EQ(text_colour("serp-shown-title"), dark.role("link"));
  EXPECT_EQ(text_colour("serp-heading"), dark.role("foreground"));
  EXPECT_EQ(text_colour("serp-path"), dark.role("muted.foreground"));
  EXPECT_TRUE(screen_->card()->styleSheet().contains(dark.role("border").name()));
  EXPECT_EQ(screen_->title_input()->text(), "Typed title");
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

TEST_F(SerpScreenTest, ListsTheCrawledHtmlPages) {
  // The pages are loaded in the background, so the list may still be empty when the screen is
  // first shown.
  ASSERT_TRUE(wait_until([&] { return screen_->model()->total_rows() > 0; }));
  EXPECT_LE(screen_->model()->rowCount(), 300);
  EXPECT_TRUE(screen_->heading()->text().startsWith("Crawled pages ("));
}

}  // namespace
}  // namespace brinvalk::desktop::screens::serp
