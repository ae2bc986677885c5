// List-row renderers and form pieces offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "ui/form_rows.hpp"
#include "ui/list_rows.hpp"

namespace brinvalk::desktop::ui {
namespace {

// Positions run from 0 to 22. Anything beyond gets the last label, as 23 shows, so a wrong
// position gives a wrong label and not a crash.
TEST(ListRows, ThresholdLabelsByPosition) {
  i18n::set_current_locale("en");
  EXPECT_EQ(threshold_label_key(0), "config.preferences.title_min_chars.label");
  EXPECT_EQ(threshold_label_key(21), "config.preferences.geo_toc_min_words.label");
  EXPECT_EQ(threshold_label_key(22), "config.preferences.geo_stale_days.label");
  EXPECT_EQ(threshold_label_key(23), "config.preferences.geo_stale_days.label");
  // Each of the 23 keys must translate to something other than the key itself, which catches a
  // misspelt or missing entry.
  for (std::size_t i = 0; i < 23; ++i) EXPECT_NE(i18n::translate_key(threshold_label_key(i)), threshold_label_key(i));
  QWidget parent;
  auto* row = threshold_row(16, new QLineEdit("2000"), &parent);
  EXPECT_EQ(row->label()->text(), "Slow response (ms)");
}

TEST(ListRows, LogFormatsAndWarnings) {
  i18n::set_current_locale("en");
  EXPECT_EQ(log_format_name("combined"), "Combined");
  EXPECT_EQ(log_format_name("w3c"), "W3C Extended");
  // Names are matched by case: "w3c" is known and gets its display name, while "W3C" is not and
  // comes back unchanged.
  EXPECT_EQ(log_format_name("W3C"), "W3C");
  QWidget parent;
  EXPECT_EQ(log_file_format_line("access.log", "w3c", &parent)->text(), "access.log \u2014 W3C Extended");
  EXPECT_EQ(download_warning_key(1), "download.warn.insecure_tls_short");
  EXPECT_EQ(download_warning_key(3), "download.warn.hammering_short");
  // 0 and 9 lie on either side of the numbers with a warning of their own, and both fall back to
  // the same key.
  EXPECT_EQ(download_warning_key(0), "download.warn.very_large_short");
  EXPECT_EQ(download_warning_key(9), "download.warn.very_large_short");
}

// The header and the row are separate widgets with a layout each, so nothing but equal stretch and
// cell widths keeps their columns in line. The second title, 80 letters in a table 300 pixels
// wide, is there to push the columns apart if it is not cut.
TEST(ListRows, PluginCellsLineUpAndCut) {
  QWidget table;
  auto* col = new QVBoxLayout(&table);
  auto* header = new QWidget;
  auto* header_row = new QHBoxLayout(header);
  auto* row = new QWidget;
  auto* cells = new QHBoxLayout(row);
  const QStringList titles = {"URL", QString(80, 'x'), "Score"};
  for (const auto& t : titles) header_row->addWidget(plugin_table_header_cell(t), 1);
  // The row has two values for three columns. The third cell must still be made, empty, or the
  // first two would spread over the whole width.
  for (std::size_t c = 0; c < 3; ++c) cells->addWidget(plugin_table_cell({"https://a.example/", "7"}, c), 1);
  col->addWidget(header);
  col->addWidget(row);
  table.resize(300, 80);
  table.show();
  QApplication::processEvents();
  auto* long_title = static_cast<QLabel*>(header_row->itemAt(1)->widget());
  EXPECT_GE(long_title->width(), 80);
  // The label's own text ends in an ellipsis, so the cut is made in the string and not just by
  // clipping at the edge.
  EXPECT_TRUE(long_title->text().endsWith(QChar(0x2026)));
  auto* last = static_cast<QLabel*>(cells->itemAt(2)->widget());
  EXPECT_EQ(last->text(), "");
  // x() is relative to the parent, and header and row start at the same left edge, so equal values
  // mean aligned columns.
  EXPECT_EQ(last->x(), header_row->itemAt(2)->widget()->x());
}

// The two labels differ greatly in length but the counts must start at the same x: a label column
// of 250 and a gap of 12 give 262. Name and value rows do the same with 180 + 8 = 188.
TEST(ListRows, CountsAndValuesStartInOneColumn) {
  i18n::set_current_locale("en");
  QWidget list;
  auto* col = new QVBoxLayout(&list);
  auto* a = count_row("Lines read", 1234567);
  auto* b = count_row("A much longer label for the lines that were skipped", 0);
  auto* h1 = name_value_row("content-type", "text/html");
  auto* h2 = name_value_row("x", "1");
  for (auto* w : {a, b, h1, h2}) col->addWidget(w);
  list.resize(700, 200);
  list.show();
  QApplication::processEvents();
  auto* ca = a->findChild<QLabel*>("count");
  auto* cb = b->findChild<QLabel*>("count");
  EXPECT_EQ(ca->text(), "1,234,567");
  EXPECT_EQ(cb->text(), "0");
  EXPECT_EQ(ca->x(), 250 + 12);
  EXPECT_EQ(cb->x(), ca->x());
  EXPECT_EQ(h1->findChild<QLabel*>("value")->x(), 180 + 8);
  EXPECT_EQ(h2->findChild<QLabel*>("value")->x(), 180 + 8);
  auto* group = shortcut_group_block("Navigation", {{"Find", "Ctrl+F"}, {"Go back", "Alt+Left"}});
  // One heading and two shortcuts make three items.
  EXPECT_EQ(group->layout()->count(), 3);
  // Made without a parent and never put into a layout, so it is deleted by hand; the four rows
  // above belong to the list.
  delete group;
}

TEST(FormRows, InputsSectionsLogoAndColours) {
  QWidget parent;
  auto* narrow = narrow_form_row("Depth", std::nullopt, new QLineEdit("3"), &parent);
  // The limit of 120 sits on the box around the input, not on the input itself.
  EXPECT_EQ(narrow->control()->findChild<QLineEdit*>()->parentWidget()->maximumWidth(), 120);
  EXPECT_EQ(narrow->description(), nullptr);
  auto* area = text_area_row("Start URLs", QString("One a line"), new QPlainTextEdit, 90, &parent);
  EXPECT_EQ(area->control()->height(), 90);
  // Height and minimum are both checked, as a height alone could be squeezed by a layout later.
  EXPECT_EQ(area->control()->minimumHeight(), 90);
  EXPECT_EQ(area->description()->text(), "One a line");

  Section bare("Crawl defaults", std::nullopt, &parent);
  // A section without a description has only its title label in the heading, not a second, empty
  // one.
  EXPECT_EQ(bare.heading()->findChildren<QLabel*>().size(), 1);
  Section described("MCP Server", QString("Let AI agents read your crawls"), &parent);
  EXPECT_EQ(described.heading()->findChildren<QLabel*>().size(), 2);

  Logo logo(30, &parent);
  EXPECT_EQ(logo.width(), 29);  // 30 × 68 / 71 = 28.73
  EXPECT_EQ(logo.height(), 30);
  // Same proportions as the widget: 256 × 68 / 71 = 245.18, cut to 245.
  EXPECT_EQ(logo_image(false).size(), QSize(245, 256));
  // Compares addresses, so both calls must return the same stored image and not two equal ones.
  EXPECT_EQ(&logo_image(true), &logo_image(true));  // drawn once
  EXPECT_NE(logo_image(true), logo_image(false));

  EXPECT_EQ(hex_color(0xFFFFFF).lightnessF(), 1.0f);
  EXPECT_EQ(hex_color(0xFFFFFF).hslSaturationF(), 0.0f);
  EXPECT_EQ(hex_color(0).lightnessF(), 0.0f);
  // One byte for each channel, red highest: FF, 7A, 45. The number has no alpha byte, so the
  // colour must come out opaque, as checked below.
  EXPECT_EQ(hex_color(0xFF7A45), QColor(0xFF, 0x7A, 0x45));
  EXPECT_EQ(hex_color(0xFF7A45).alphaF(), 1.0f);
}

}  // namespace
}  // namespace brinvalk::desktop::ui
