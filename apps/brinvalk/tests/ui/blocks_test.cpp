/*
 * Builds the small blocks that screens are put together from and checks their texts, colours,
 * fonts and sizes, mostly on widgets that are never shown. Expected colours come from
 * theme_colours() on the same palette the block is given, so the tests hold for whatever palette
 * is in use. Column widths are compared with small_label_width() of the translated title, which
 * ties them to the current locale and font. Tests that compare English texts therefore set the
 * locale to "en" first. The stat strip is the exception that needs pixels: it is shown, laid out
 * and rendered into an image.
 */
#include "ui/blocks.hpp"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "labels/label_mappers.hpp"
#include "ui/icons.hpp"
#include "ui/import_rows.hpp"
#include "ui/text_measure.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::ui {
namespace {

TEST(Blocks, StatusCodeCellColoursAndWeights) {
  QWidget parent;
  auto theme = theme_colours(parent.palette());
  // One code for each class, plus the two edges: 0 stands for no code and shows a muted dash, and
  // 101 lies below the 2xx range yet is coloured and weighted like 503. Weight rises with
  // severity: normal up to 3xx, medium for 4xx, semi-bold for the danger colour.
  struct Case {
    std::uint16_t code;
    QString text;
    QColor colour;
    QFont::Weight weight;
  } cases[] = {
      {0, "\u2013", theme.muted_foreground, QFont::Normal}, {204, "204", theme.success, QFont::Normal},
      {301, "301", theme.info, QFont::Normal},              {404, "404", theme.warning, QFont::Medium},
      {503, "503", theme.danger, QFont::DemiBold},          {101, "101", theme.danger, QFont::DemiBold},
  };
  for (const auto& c : cases) {
    auto* cell = status_code_cell(c.code, &parent);
    EXPECT_EQ(cell->text(), c.text);
    EXPECT_EQ(cell->palette().color(QPalette::WindowText), c.colour) << c.code;
    EXPECT_EQ(cell->font().weight(), c.weight) << c.code;
  }
}

// Counts only direct children named "item", the name the test's own factory gives, so the header
// label and the notice are left out.
int rows_of(QWidget* grid) {
  int n = 0;
  for (auto* w : grid->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) n += w->objectName() == "item";
  return n;
}

TEST(Blocks, DetailGridCapsAt400Rows) {
  i18n::set_current_locale("en");
  auto make = [](std::size_t i) {
    auto* l = new QLabel(QString::number(i));
    l->setObjectName("item");
    return l;
  };
  QWidget parent;
  // Exactly at the cap: all 400 rows are built and, with a total of 400, there is no notice.
  auto* exact = detail_grid(new QLabel("Header"), 400, 400, make, &parent);
  EXPECT_EQ(rows_of(exact), 400);
  EXPECT_EQ(exact->findChild<QLabel*>("detail-grid-notice"), nullptr);
  // One row over the cap: 401 are on offer, 400 are built, and the notice quotes the total of
  // 12,345, not the 401.
  auto* over = detail_grid(new QLabel("Header"), 401, 12345, make, &parent);
  EXPECT_EQ(rows_of(over), 400);
  auto* notice = over->findChild<QLabel*>("detail-grid-notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Showing first 400 of 12,345 rows");
}

TEST(Blocks, IconsWidthsAndTrimmedInput) {
  for (const char* name : {"x", "layers", "file-text", "map", "link", "server", "app-window", "code-xml", "sparkles",
                           "search", "upload", "triangle-alert", "globe-check", "file-code", "image-down",
                           "refresh-cw-off", "maximize-2", "palette", "plug-2", "square-text", "hard-drive-download",
                           "monitor-check", "sun-dim", "moon-star", "plug"})
    EXPECT_FALSE(lucide_icon(name, Qt::red, 16).isNull()) << name;
  // An unknown name gives a null image, which is what makes the isNull() checks above tell a
  // missing icon from a drawn one.
  EXPECT_TRUE(lucide_icon("no-such-icon", Qt::red, 16).isNull());

  QWidget window;
  EXPECT_EQ(measure_text_width("", window.font(), 14), 0);
  // Both strings have three characters, so a width worked out from the length alone would come out
  // equal and fail.
  float narrow = measure_text_width("iii", window.font(), 14), wide = measure_text_width("WWW", window.font(), 14);
  EXPECT_GT(wide, narrow);
  EXPECT_GT(narrow, 0);
  EXPECT_GE(small_label_width("Label", window), 37 + 1);

  QLineEdit input;
  input.setText("  https://site.test/ \t");
  EXPECT_EQ(input_text_trimmed(input), "https://site.test/");
}

// Compares the advance of 1 to 9 with that of 0. Advances are fractional, hence the tolerance of
// 0.01 pixel in place of equality.
bool digits_share_one_width(const QFont& f) {
  const QFontMetricsF m(f);
  for (char d = '1'; d <= '9'; ++d)
    if (std::abs(m.horizontalAdvance(QLatin1Char(d)) - m.horizontalAdvance(QLatin1Char('0'))) > 0.01) return false;
  return true;
}

TEST(Blocks, TabularFiguresForEveryInstalledFamily) {
  // A couple of the installed URW families have proportional digits.
  for (const QString& family : QFontDatabase::families()) {
    QFont base(family);
    base.setPixelSize(15);
    const QFont tabular = tabular_numbers_style(base);
    EXPECT_TRUE(digits_share_one_width(tabular)) << family.toStdString();
    EXPECT_EQ(tabular.pixelSize(), 15);
    // A family whose digits already line up must come back as an equal font; only the others may
    // be altered, and the pixel size stays 15 for both.
    if (digits_share_one_width(base)) {
      EXPECT_EQ(tabular, base);
    }
  }
  QFont dejavu(QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(tabular_numbers_style(dejavu), dejavu);  // already tabular: kept
}

TEST(Blocks, LinkTableColumnWidthsFollowTheirHeaders) {
  i18n::set_current_locale("en");
  QWidget window;
  EXPECT_EQ(screens::crawl::broken::translate_column_title(1), "Broken link");
  // An index past the last column falls back to a title instead of failing. For the opportunities
  // table below, 6 is one past its six columns (0 to 5) and gives the title of column 0.
  EXPECT_EQ(screens::crawl::broken::translate_column_title(42), "Source page");
  EXPECT_EQ(screens::crawl::opportunities::translate_column_title(0), "Page to link to");
  EXPECT_EQ(screens::crawl::opportunities::translate_column_title(6), "Page to link to");
  for (std::size_t c = 0; c < 9; ++c)
    EXPECT_EQ(screens::crawl::broken::column_width(c, window),
              small_label_width(screens::crawl::broken::translate_column_title(c), window));
  for (std::size_t c = 0; c < 6; ++c)
    EXPECT_EQ(screens::crawl::opportunities::column_width(c, window),
              small_label_width(screens::crawl::opportunities::translate_column_title(c), window));
  // "Already linked via redirect" is wider than "Keyword".
  EXPECT_GT(screens::crawl::opportunities::column_width(4, window), screens::crawl::opportunities::column_width(1, window));
}

TEST(Blocks, ImportDialogRows) {
  i18n::set_current_locale("en");
  QWidget parent;
  // The tags are part of the sample on purpose: the label is plain text, so a heading from an
  // imported file shows its tags as typed instead of being rendered as bold.
  auto* row = screens::crawl::import::summary_row("<b>URL column</b>", new QLabel("address"), &parent);
  auto labels = row->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
  // The row has not been shown, so the 260 must be set on the label itself and not result from a
  // layout pass.
  EXPECT_EQ(labels[0]->width(), 260);
  auto* notice = qobject_cast<QLabel*>(screens::crawl::import::no_url_column_notice(&parent));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().startsWith("No URL column was recognised."));
}

// Each tile but the last has a right border; the texts inside carry none.
TEST(Blocks, StatStripBordersOnlyBetweenTiles) {
  QWidget parent;
  parent.resize(600, 120);
  auto* strip = stat_strip({{"Left", "1", false, {}}, {"Right", "2", false, {}}}, &parent);
  strip->resize(600, 80);
  parent.show();
  auto theme = theme_colours(parent.palette());
  // Starts fully transparent, so that a pixel nobody painted cannot pass for a border:
  // QColor::rgb() has an alpha of 255, an untouched pixel has 0.
  QImage image(strip->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  strip->render(&image);
  const auto is_border = [&](QPoint p) { return image.pixel(p) == theme.border.rgb(); };
  const auto labels = strip->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 4);
  for (auto* label : labels) {
    // The label's rectangle in the strip's coordinates, which are also the image's. QRect::right()
    // is left + width - 1, the last column that still belongs to the label.
    const QRect r(label->mapTo(strip, QPoint(0, 0)), label->size());
    EXPECT_FALSE(is_border({r.right(), r.center().y()})) << label->text().toStdString();
  }
  // Each tile holds two labels, so 0 and 2 are the first label of the left and the right tile, and
  // their parents are the tiles. Only the left tile may show the border colour in its last column.
  for (auto* label : {labels[0], labels[2]}) {
    auto* tile = label->parentWidget();
    const QRect r(tile->mapTo(strip, QPoint(0, 0)), tile->size());
    EXPECT_EQ(is_border({r.right(), r.center().y()}), label == labels[0]) << label->text().toStdString();
  }
}

}  // namespace
}  // namespace brinvalk::desktop::ui
