/*
 * Builds the label-and-value row and the warning line of an import summary, both through
 * small_text, which sets a label's text format, pixel size and colour. The colours are read once
 * from the parent's palette, or from a default one without a parent, so existing rows keep them
 * until they are rebuilt.
 */
#include "ui/import_rows.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "i18n/translate.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::import {

namespace {

QLabel* small_text(const QString& text, int px, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // file and column names come from the imported file
  label->setText(text);
  QFont f = label->font();
  f.setPixelSize(px);
  label->setFont(f);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

}  // namespace

QWidget* summary_row(const QString& label, QWidget* value, QWidget* parent) {
  auto theme = ui::theme_colours(parent ? parent->palette() : QPalette());
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* name = small_text(label, 14, theme.muted_foreground, row);
  name->setFixedWidth(260);
  // A label longer than its cell takes a second line, not a cut.
  name->setWordWrap(true);
  layout->addWidget(name, 0, Qt::AlignTop);
  // The row takes ownership of the value, which must not be null. With stretch 1 it gets what the
  // name leaves: in a row 600 wide, 600 - 260 - 12 = 328 pixels.
  value->setParent(row);
  layout->addWidget(value, 1, Qt::AlignTop);
  return row;
}

QWidget* no_url_column_notice(QWidget* parent) {
  auto theme = ui::theme_colours(parent ? parent->palette() : QPalette());
  auto* notice = small_text(QString::fromStdString(i18n::translate_key("crawl.import.no_url_column")), 12,
                            theme.warning, parent);
  notice->setWordWrap(true);
  return notice;
}

}  // namespace brinvalk::desktop::screens::crawl::import
