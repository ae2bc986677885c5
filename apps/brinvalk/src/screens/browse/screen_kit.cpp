/*
 * Looks texts up by key, sends notices and actions to the window a widget sits in, and builds the
 * buttons and painted badges shared by the screens. A keyed widget carries its key in the "tr-key"
 * property, which retranslate_keyed reads back when the language changes. The button helpers read
 * the theme once, while building, so a button keeps its first colours until its owner restyles or
 * rebuilds it. badge_width and paint_badge go through one font helper, which keeps the measured
 * and the painted width equal.
 */
#include "screens/browse/screen_kit.hpp"

#include <QAbstractButton>
#include <QBrush>
#include <QFont>
#include <QLabel>

#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"
#include "ui/icons.hpp"
#include "ui/literal_text.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// Widgets without the property are passed over, so texts set in other ways survive. A keyed widget
// that is neither a label nor a button is left alone too.
void retranslate_keyed(QWidget* root) {
  auto apply = [](QWidget* w) {
    const auto key = w->property("tr-key");
    if (!key.isValid()) return;
    const auto text = tr_key(key.toString().toStdString());
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
  };
  apply(root);
  for (auto* w : root->findChildren<QWidget*>()) apply(w);
}

// The signals carry index ranges from 0 to count - 1. An empty model would give -1 as the last
// index, hence the two guards.
void retranslate_model(QAbstractItemModel* model) {
  const int columns = model->columnCount(), rows = model->rowCount();
  if (columns > 0) Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, columns - 1);
  if (rows > 0 && columns > 0) Q_EMIT model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
}

void notify(QWidget* from, ui::NotificationKind kind, const QString& text) {
  if (from != nullptr) ui::push_notification(from->window(), kind, text);
}

bool dispatch_in_window(QWidget* from, app::AppAction action) {
  // window() answers the widget itself when it has no parent, so a screen outside the main window
  // fails the cast and the caller gets false.
  auto* app = from == nullptr ? nullptr : qobject_cast<app::BrinvalkApp*>(from->window());
  if (app == nullptr) return false;
  app->dispatch(action);
  return true;
}

QPushButton* make_button(const QString& id, const QString& text, ButtonStyle style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  const auto& t = ui::current_theme();
  // Plain gets no style sheet and keeps the application's own button look.
  if (style == ButtonStyle::Main)
    b->setStyleSheet(QString("QPushButton{background:%1;color:%2;border:none;border-radius:6px;padding:6px 14px;"
                             "font-weight:500}QPushButton:disabled{background:%3;color:%4}")
                         .arg(t.role("primary.background").name(), t.role("primary.foreground").name(),
                              t.role("muted.background").name(), t.role("muted.foreground").name()));
  else if (style == ButtonStyle::Destructive)
    b->setStyleSheet(QString("QPushButton{color:%1;border:1px solid %1;border-radius:6px;padding:5px 12px;"
                             "background:transparent}")
                         .arg(t.role("danger.background").name()));
  return b;
}

QPushButton* icon_button(const QString& id, std::string_view icon, const QString& tooltip, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(id);
  b->setIcon(ui::lucide_icon(icon, ui::current_theme().role("muted.foreground"), 16));
  b->setToolTip(plain_tooltip(tooltip));
  b->setFlat(true);
  b->setFixedSize(28, 28);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QString plain_tooltip(const QString& text) { return ui::literal_tooltip(text); }

QVariant small_table_header_look(int role) {
  if (role == Qt::FontRole) {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
  }
  if (role == Qt::ForegroundRole) return QBrush(ui::current_theme().role("muted.foreground"));
  return {};
}

}  // namespace brinvalk::desktop::screens

#include <QPainter>
#include "ui/screen_header.hpp"

namespace brinvalk::desktop::screens {

namespace {
QFont badge_font(QFont f) {
  f.setPixelSize(12);
  f.setWeight(QFont::Medium);
  return f;
}
}  // namespace

int badge_width(const QFont& base, const QString& text) {
  return QFontMetrics(badge_font(base)).horizontalAdvance(text) + 16;
}

int paint_badge(QPainter* painter, const QRect& rect, const QString& text, const QColor& colour) {
  const QFont f = badge_font(painter->font());
  const QFontMetrics fm(f);
  // badge_width is given the painter's own font, not f. Both end in the same font because
  // badge_font sets size and weight outright.
  const int w = badge_width(painter->font(), text), h = fm.height() + 4;
  // The pill is centred on the row: with a font height of 15, h is 19, and in a rect from y 0 with
  // height 26 the centre is 12 and the pill starts at 12 - 9 = 3.
  const QRect pill(rect.left(), rect.center().y() - h / 2, w, h);
  // A delegate goes on painting with the same painter, so font, pen, brush and render hint are put
  // back at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(ui::Badge::tint(colour));
  painter->drawRoundedRect(pill, h / 2.0, h / 2.0);
  painter->setFont(f);
  painter->setPen(colour);
  painter->drawText(pill, Qt::AlignCenter, text);
  painter->restore();
  return w;
}

}  // namespace brinvalk::desktop::screens
