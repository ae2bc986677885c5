/*
 * Lays out option rows, a text column beside a control, and draws the switch that some of them
 * hold. SettingRow and ToggleRow share text_column for the label and the optional description.
 * SettingRow also finds the input inside its control and passes the label on to it for screen
 * readers, while SwitchRow gives the label straight to the switch it creates. Controls are
 * reparented into the row, which then owns them.
 */
#include "ui/setting_rows.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {
namespace {

// Dynamic property set on an input whose accessible text came from a row. It lets a later row tell
// such a text, which it may replace, from one set by other code, which it must leave alone.
constexpr const char* kNamedByRow = "accessible-name-from-row";

QLabel* line(const QString& text, int px, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(px);
  l->setFont(f);
  return l;
}

// Always sets label_out, but leaves description_out untouched when there is no description, so the
// caller's pointer must already be null. The layout is returned so that a caller can append to it,
// as SettingRow does with its stretch.
QVBoxLayout* text_column(QWidget* column, const QString& label, const std::optional<QString>& description,
                         QLabel*& label_out, QLabel*& description_out) {
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  label_out = line(label, 14, column);
  col->addWidget(label_out);
  if (description) {
    description_out = muted_line(*description, column);
    col->addWidget(description_out);
  }
  return col;
}

}  // namespace

QLabel* muted_line(const QString& text, QWidget* parent) {
  auto* l = line(text, 12, parent);
  // The palette's muted text colour, so it follows a change of theme.
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

Switch::Switch(const QString& id, const QString& accessible_name, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(id);
  setAccessibleName(accessible_name);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const { return {36, 20}; }

void Switch::focusInEvent(QFocusEvent* event) {
  // Remembers how the focus came: a mouse click focuses the switch too, but only focus from the
  // keyboard draws the ring.
  keyboard_focus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                    event->reason() == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
}

void Switch::focusOutEvent(QFocusEvent* event) {
  keyboard_focus_ = false;
  QAbstractButton::focusOutEvent(event);
}

void Switch::paintEvent(QPaintEvent*) {
  const auto& theme = current_theme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = sizeHint();
  // Centres the track, should the widget be given more room than its hint.
  const QRectF track((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
  QPainterPath path;
  path.addRoundedRect(track, track.height() / 2, track.height() / 2);
  QColor fill = isChecked() ? theme.role("primary.background") : theme.role("switch.background");
  // Halves the fill's own alpha when disabled, so a translucent theme colour stays in proportion.
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
  p.fillPath(path, fill);
  if (keyboard_focus_ && hasFocus()) {
    p.setPen(QPen(theme.role("ring"), 2));
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
  }
  const qreal d = track.height() - 4;
  // The thumb keeps 2 px from the track on every side. With the 36 by 20 track d is 16, so it
  // starts 2 px from the left edge when off and 18 px when on.
  const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  p.setPen(Qt::NoPen);
  p.setBrush(theme.role("switch.thumb.background"));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// A null control is allowed and leaves the right column empty. name_control runs last, as it needs
// both the label and the control in place.
SettingRow::SettingRow(const QString& label, const std::optional<QString>& description, QWidget* control,
                       QWidget* parent)
    : QWidget(parent), control_(control) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  // Both columns keep their content at the top, so a tall control and a
  // two-line label line up.
  auto* column = new QWidget(this);
  column->setFixedWidth(210);
  text_column(column, label, description, label_, description_)->addStretch(1);
  row->addWidget(column);
  auto* control_column = new QWidget(this);
  control_column->setMinimumWidth(0);
  // Ignored stops a wide control from widening the whole row; the column gets what the 210 px
  // label column leaves.
  control_column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* controls = new QVBoxLayout(control_column);
  controls->setContentsMargins(0, 0, 0, 0);
  if (control_) {
    control_->setParent(control_column);
    control_->setMinimumWidth(0);
    controls->addWidget(control_);
  }
  controls->addStretch(1);
  row->addWidget(control_column, 1);
  name_control();
}

// The label sits in a column of its own, out of reach of Qt's buddy names:
// the input (the control, or the first input it holds) is named after it.
// A button that shows its own text (a choice) keeps saying that text.
void SettingRow::name_control() {
  if (!control_) return;
  // The control itself comes first if Tab can reach it; otherwise the first reachable descendant
  // is used. A control with neither stays unnamed.
  QWidget* input = control_->focusPolicy() & Qt::TabFocus ? control_ : nullptr;
  if (!input)
    for (auto* w : control_->findChildren<QWidget*>())
      if (w->focusPolicy() & Qt::TabFocus) {
        input = w;
        break;
      }
  if (!input) return;
  const bool ours = input->property(kNamedByRow).toBool();
  // A choice says what is chosen; the label, as its description, tells what
  // the choice is of.
  if (auto* b = qobject_cast<QAbstractButton*>(input); b && !b->text().isEmpty()) {
    // A tooltip counts as a description here, since Qt offers it to screen readers when no
    // description is set; writing one would hide it.
    if (ours || (b->accessibleDescription().isEmpty() && b->toolTip().isEmpty())) {
      described_ = b;
      described_->setAccessibleDescription(label_->text());
      described_->setProperty(kNamedByRow, true);
    }
    return;
  }
  // An input moved into a new row (a section drawn anew) takes that row's
  // label; a name given by anyone else stays.
  if (!ours && !input->accessibleName().isEmpty()) return;
  named_ = input;
  named_->setAccessibleName(label_->text());
  named_->setProperty(kNamedByRow, true);
}

void SettingRow::set_label(const QString& text) {
  label_->setText(text);
  // At most one of the two pointers is set, because name_control returns after describing a
  // button. With neither set, only the visible label changes.
  if (named_) named_->setAccessibleName(text);
  if (described_) described_->setAccessibleDescription(text);
}

QWidget* SettingRow::with_note(const QString& label, const std::optional<QString>& note, QWidget* control,
                               QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(4);
  auto* row = new SettingRow(label, std::nullopt, control, block);
  // The block already has the 4 px margins; keeping the row's own as well would double the space
  // above it and push the note further down.
  row->layout()->setContentsMargins(0, 0, 0, 0);
  col->addWidget(row);
  if (note) col->addWidget(muted_line(*note, block));
  return block;
}

// Unlike SettingRow, this doesn't name the toggle: the caller must give it its accessible name.
ToggleRow::ToggleRow(const QString& label, const std::optional<QString>& description, QWidget* toggle,
                     QWidget* parent)
    : QWidget(parent), toggle_(toggle) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  auto* column = new QWidget(this);
  column->setMinimumWidth(0);
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  text_column(column, label, description, label_, description_);
  row->addWidget(column, 1, Qt::AlignVCenter);
  if (toggle_) {
    toggle_->setParent(this);
    toggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
  }
}

SwitchRow::SwitchRow(const QString& id, const QString& label, const std::optional<QString>& description,
                     bool checked, QWidget* parent)
    : ToggleRow(label, description, new Switch(id, label), parent),
      switch_(static_cast<Switch*>(toggle())) {
  // Done before any caller can connect, so the initial state is not reported as a change.
  switch_->setChecked(checked);
}

}  // namespace brinvalk::desktop::ui
