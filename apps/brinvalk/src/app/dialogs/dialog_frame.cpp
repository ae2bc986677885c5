/*
 * Builds the parts the dialogs share: frame_dialog installs an outer column that holds the body
 * column, callers fill the body, and add_footer then appends the button row to that same outer
 * column.
 */
#include "app/dialogs/dialog_frame.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "i18n/translate.hpp"
#include "ui/window_height.hpp"

namespace brinvalk::desktop::app::dialogs {

QString tr_text(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

QVBoxLayout* frame_dialog(QDialog* dialog, const QString& title, int width, int spacing) {
  dialog->setWindowTitle(title);
  dialog->setFixedWidth(width);
  ui::follow_height_for_width(dialog);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(20, 16, 20, 16);
  outer->setSpacing(16);
  auto* body = new QVBoxLayout();
  body->setSpacing(spacing);
  outer->addLayout(body);
  return body;
}

void add_footer(QDialog* dialog, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  for (auto* b : buttons) row->addWidget(b);
  // The cast relies on frame_dialog having run first, since that is what makes a QVBoxLayout the
  // dialog's layout.
  static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
}

QPushButton* footer_button(QDialog* dialog, const char* id, const QString& label, bool confirming) {
  auto* b = new QPushButton(label, dialog);
  b->setObjectName(id);
  // Qt makes push buttons in a QDialog auto-default, which lets Enter follow the focus; with that
  // off, Enter goes to the confirming button.
  b->setAutoDefault(false);
  b->setDefault(confirming);
  return b;
}

QWidget* body_text(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(14);
  l->setFont(f);
  return l;
}

}  // namespace brinvalk::desktop::app::dialogs
