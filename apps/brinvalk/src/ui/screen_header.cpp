/*
 * Builds the header bar and the status pill out of plain widgets and paints what the layouts can't
 * give: the bottom border and the pill's background. Both header constructors assemble a title
 * block of their own and then hand it to build_bar, which puts it beside the actions. The pill
 * keeps its colour twice, in the palette for the text and in a field for the background.
 */
#include "ui/screen_header.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/flow_layout.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {
namespace {

QLabel* text_line(const QString& text, int px, QFont::Weight weight, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(px);
  f.setWeight(weight);
  l->setFont(f);
  // Long texts shrink the title block instead of widening the bar.
  l->setMinimumWidth(0);
  // Ignored makes the layout disregard the text's width, so the label takes whatever is left over.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

QWidget* title_block(QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  block->setMinimumWidth(0);
  return block;
}

}  // namespace

ScreenHeader::ScreenHeader(const QString& title, const QString& subtitle, QWidget* actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
  auto* block = title_block(this);
  block->setObjectName("hdr-drag");
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  title_ = text_line(title, 18, QFont::DemiBold, block);
  subtitle_ = text_line(subtitle, 14, QFont::Normal, block);
  // A subtitle longer than the bar (a translation, a narrow window) goes on
  // to a second line; the bar grows with it.
  subtitle_->setWordWrap(true);
  col->addWidget(title_);
  col->addWidget(subtitle_);
  build_bar(block);
}

// Only the title sits inside "hdr-drag" here; the subtitle row is a sibling of it, so `extra` is
// not a child of the drag area.
ScreenHeader::ScreenHeader(const QString& title, const QString& subtitle, QWidget* extra, QWidget* action,
                           QWidget* parent)
    : QWidget(parent), actions_(action) {
  auto* block = title_block(this);
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  auto* drag = new QWidget(block);
  drag->setObjectName("hdr-drag");
  drag->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* drag_layout = new QVBoxLayout(drag);
  drag_layout->setContentsMargins(0, 0, 0, 0);
  title_ = text_line(title, 18, QFont::DemiBold, drag);
  drag_layout->addWidget(title_);
  col->addWidget(drag);
  auto* row = new QWidget(block);
  row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* flow = new FlowLayout(row, 6);
  subtitle_ = text_line(subtitle, 14, QFont::Normal, row);
  subtitle_->setObjectName("hdr-drag-sub");
  // Undoes the Ignored policy from text_line: in the flow row the subtitle has to ask for its
  // natural width, or it would have none to be placed by.
  subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  flow->addWidget(subtitle_);
  if (extra) flow->addWidget(extra);
  auto* fill = new QWidget(row);
  fill->setObjectName("hdr-drag-fill");
  fill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  flow->addWidget(fill);
  col->addWidget(row);
  build_bar(block);
}

// Has to come last in a constructor: it reads actions_ and, through apply_colours, subtitle_.
void ScreenHeader::build_bar(QWidget* title_block) {
  setMinimumHeight(64);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(20, 12, 20, 12 + 1);  // the last pixel is the border
  bar->setSpacing(16);
  // The stretch of 1 against 0 for the actions gives all spare width to the title block.
  bar->addWidget(title_block, 1, Qt::AlignVCenter);
  if (actions_) {
    actions_->setParent(this);
    // Fixed holds the actions at their hinted width; the vertical policy they came with is kept.
    actions_->setSizePolicy(QSizePolicy::Fixed, actions_->sizePolicy().verticalPolicy());
    bar->addWidget(actions_, 0, Qt::AlignVCenter);
  }
  apply_colours();
}

void ScreenHeader::set_title(const QString& title) { title_->setText(title); }
void ScreenHeader::set_subtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

// The palette's muted text colour, so it follows a change of theme.
void ScreenHeader::apply_colours() { subtitle_->setForegroundRole(QPalette::PlaceholderText); }

void ScreenHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fills the lowest pixel row, y = 63 in a bar 64 high, which the extra pixel of bottom margin
  // keeps free of children.
  p.fillRect(QRect(0, height() - 1, width(), 1), current_theme().role("border"));
}

Badge::Badge(const QString& text, const QColor& colour, QWidget* parent) : QLabel(text, parent), colour_(colour) {
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setPixelSize(12);
  f.setWeight(QFont::Medium);
  setFont(f);
  // These margins count in the label's size hint, so the pill is 16 px wider and 4 px higher than
  // its text.
  setContentsMargins(8, 2, 8, 2);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  set_colour(colour);
}

QColor Badge::tint(const QColor& colour) {
  QColor c = colour;
  // Multiplies instead of setting the alpha, so a colour that is already half transparent ends at
  // 0.08, not 0.16.
  c.setAlphaF(colour.alphaF() * 0.16f);
  return c;
}

void Badge::set_colour(const QColor& colour) {
  colour_ = colour;
  QPalette p = palette();
  // QLabel draws its text in WindowText; the background comes from colour_, so both have to change
  // together.
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
  update();
}

void Badge::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own on the same widget. The pill
    // goes first so that the text lands on top of it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // Half the height as radius makes the ends semicircles: 10 px for a pill 20 px high.
    const qreal r = height() / 2.0;
    pill.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(pill, tint(colour_));
  }
  QLabel::paintEvent(event);
}

}  // namespace brinvalk::desktop::ui
