/*
 * Builds the widgets that the option form is made of: a collapsible group card, a row of option
 * text with its control, and a bordered notice. The card watches its own header through an event
 * filter and reports a click by signal; it opens or closes only when set_open is called. Colours
 * come from the current theme while a widget is built, and those written into style sheets stay as
 * they were until the widget is built again.
 */
#include "screens/download/option_widgets.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/icons.hpp"
#include "ui/literal_text.hpp"
#include "ui/screen_header.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

QColor role(const char* name) { return ui::current_theme().role(name); }

// Scales the alpha the colour already has instead of replacing it: 0.5 with a share of 0.5 becomes
// 0.25.
QColor with_alpha(QColor c, double share) {
  c.setAlphaF(c.alphaF() * share);
  return c;
}

// HexArgb keeps the alpha in the "#AARRGGBB" form that Qt style sheets read; the default name()
// would drop it.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Plain text format keeps Qt from reading tags in a text as rich text.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// Members are initialised in the order the class declares them, so header_ and body_ must be
// declared before the widgets that take them as parent. The card starts closed, with no badge and
// no texts until set_texts is called.
OptionGroupCard::OptionGroupCard(std::size_t index, QWidget* parent)
    : QFrame(parent), index_(index), header_(new QWidget(this)), chevron_(new QLabel(header_)),
      title_(new QLabel(header_)), summary_(new QLabel(header_)),
      badge_(new ui::Badge(QString(), role("primary.background"), header_)), body_(new QWidget(this)),
      body_layout_(new QVBoxLayout(body_)) {
  setObjectName(QString("group-%1").arg(index));
  // The rule selects by object name, so the border and background stay on the card and do not
  // spread to the widgets inside it. The name set above and the selector must match.
  setStyleSheet(QString("#group-%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                    .arg(index)
                    .arg(css(role("background")), css(role("border"))));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  header_->setObjectName(QString("section-%1").arg(index));
  header_->setCursor(Qt::PointingHandCursor);
  // Without this attribute Qt sends the header no hover events, and the highlight in eventFilter
  // would not appear.
  header_->setAttribute(Qt::WA_Hover);
  header_->installEventFilter(this);
  auto* h = new QHBoxLayout(header_);
  h->setContentsMargins(16, 12, 16, 12);
  h->setSpacing(12);
  chevron_->setFixedSize(16, 16);
  h->addWidget(chevron_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  QFont tf = title_->font();
  tf.setPixelSize(14);
  tf.setWeight(QFont::DemiBold);
  title_->setFont(tf);
  title_->setTextFormat(Qt::PlainText);
  QFont sf = summary_->font();
  sf.setPixelSize(12);
  summary_->setFont(sf);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  summary_->setStyleSheet(QString("color: %1;").arg(css(role("muted.foreground"))));
  texts->addWidget(title_);
  texts->addWidget(summary_);
  h->addLayout(texts, 1);
  badge_->hide();
  h->addWidget(badge_, 0, Qt::AlignVCenter);
  outer->addWidget(header_);

  body_->setObjectName(QString("group-body-%1").arg(index));
  body_->setStyleSheet(QString("#group-body-%1 { border-top: 1px solid %2; }").arg(index).arg(css(role("border"))));
  body_layout_->setContentsMargins(16, 12, 16, 16);
  body_layout_->setSpacing(12);
  outer->addWidget(body_);
  body_->hide();
  refresh_chevron();
}

void OptionGroupCard::set_texts(const QString& title, const QString& summary) {
  title_->setText(title);
  summary_->setText(summary);
}

// open_ must change before refresh_chevron, which picks the arrow from it. No signal is sent, so
// calling this from a header_clicked handler does not loop.
void OptionGroupCard::set_open(bool open) {
  open_ = open;
  body_->setVisible(open);
  refresh_chevron();
}

// An empty text hides the badge.
void OptionGroupCard::set_badge(const QString& text) {
  badge_->setText(text);
  badge_->setVisible(!text.isEmpty());
}

// isVisible() also depends on the parents, so this is empty while the card is not on screen, even
// if a badge text is set.
QString OptionGroupCard::badge_text() const { return badge_->isVisible() ? badge_->text() : QString(); }

void OptionGroupCard::refresh_chevron() {
  chevron_->setPixmap(
      ui::lucide_icon(open_ ? "chevron-down" : "chevron-right", role("muted.foreground"), 16).pixmap(16, 16));
}

bool OptionGroupCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_) {
    // A click counts on release of the left button inside the header, so dragging off before
    // letting go cancels it.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        header_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      Q_EMIT header_clicked(index_);
      return true;
    }
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
      const bool in = event->type() == QEvent::HoverEnter;
      // A plain child widget paints no background of its own; auto fill makes it paint the Window
      // colour set below. On leave the fill is switched off, so the colour left in the palette no
      // longer shows.
      header_->setAutoFillBackground(in);
      QPalette p = header_->palette();
      p.setColor(QPalette::Window, with_alpha(role("accent.background"), 0.5));
      header_->setPalette(p);
    }
  }
  return QFrame::eventFilter(watched, event);
}

// The outer row is named "row-RECURSIVE" and the text block "RECURSIVE", so each can be found
// separately. The tooltip covers the block, not the control. A null control gives a row with texts
// only.
QWidget* option_row(const DownloadOptionText& option, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  // A string_view need not end in a null character, so the length is passed along.
  row->setObjectName(QString("row-") + QString::fromUtf8(option.id.data(), int(option.id.size())));
  auto* v = new QVBoxLayout(row);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(6);
  auto* block = new QWidget(row);
  block->setObjectName(QString::fromUtf8(option.id.data(), int(option.id.size())));
  block->setToolTip(ui::literal_tooltip(QString::fromStdString(option.tip())));
  auto* b = new QVBoxLayout(block);
  b->setContentsMargins(0, 0, 0, 0);
  b->setSpacing(2);
  auto* label = plain_label(QString::fromStdString(option.label()), block);
  QFont lf = label->font();
  lf.setPixelSize(14);
  label->setFont(lf);
  auto* hint = plain_label(QString::fromStdString(option.hint()), block);
  QFont hf = hint->font();
  hf.setPixelSize(12);
  hint->setFont(hf);
  hint->setStyleSheet(QString("color: %1;").arg(css(role("muted.foreground"))));
  b->addWidget(label);
  b->addWidget(hint);
  v->addWidget(block);
  if (control) {
    // From here the row owns the control and deletes it with itself.
    control->setParent(row);
    v->addWidget(control);
  }
  return row;
}

QWidget* notice_line(const QString& text, bool warning, QWidget* parent) {
  const QColor colour = warning ? role("warning.background") : role("muted.foreground");
  auto* box = new QFrame(parent);
  box->setObjectName(warning ? "notice-warning" : "notice-info");
  // The selector repeats the object name, which keeps the frame off the labels inside: QLabel is a
  // QFrame too. An opaque colour gives a border at 35% and a fill at 10%.
  box->setStyleSheet(QString("QFrame#%1 { border: 1px solid %2; border-radius: 6px; background: %3; }")
                         .arg(box->objectName(), css(with_alpha(colour, 0.35)), css(with_alpha(colour, 0.10))));
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(8, 8, 8, 8);
  h->setSpacing(8);
  auto* icon = new QLabel(box);
  icon->setPixmap(ui::lucide_icon(warning ? "triangle-alert" : "info", colour, 16).pixmap(16, 16));
  // Two pixels on top move the icon down towards the middle of the first text line, since both
  // start at the top when the text wraps.
  icon->setContentsMargins(0, 2, 0, 0);
  h->addWidget(icon, 0, Qt::AlignTop);
  auto* label = plain_label(text, box);
  label->setObjectName("notice-text");
  QFont f = label->font();
  f.setPixelSize(12);
  label->setFont(f);
  h->addWidget(label, 1);
  return box;
}

}  // namespace brinvalk::desktop::screens::download
