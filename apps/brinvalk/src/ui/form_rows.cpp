/*
 * Draws the logo and wraps inputs in holder widgets that form the control side of a SettingRow.
 * The row functions differ in the holder they build: full_width for line edits, with a stretch
 * beside it for narrow ones, and sized_input for text areas. Logo scales a shared image and swaps
 * it when the theme turns between light and dark.
 */
#include "ui/form_rows.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {
namespace {

QImage draw_logo(bool dark) {
  QImage image(245, 256, QImage::Format_RGBA8888);
  // Keeps the area outside the rounded tile clear; a new image is uninitialised.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tile = dark ? QColor(0xffc857) : QColor(0x0e3b43);
  const QColor mark = dark ? QColor(0x1e1e1e) : QColor(0xfbf9f4);
  QPainterPath path;
  path.addRoundedRect(QRectF(4, 8, 237, 240), 52, 52);
  p.fillPath(path, tile);
  // Centres the 160 px icon: (256 - 160) / 2 = 48 down and (245 - 160) / 2 = 42 across, rounded
  // down.
  p.drawPixmap(42, 48, lucide_icon("bug", mark, 160).pixmap(160, 160));
  return image;
}

// Putting the input in the layout makes it a child of the holder. A width of 0 leaves the holder
// free to stretch.
QWidget* full_width(QWidget* input, int width) {
  auto* holder = new QWidget;
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(input);
  if (width > 0) holder->setFixedWidth(width);
  return holder;
}

}  // namespace

// The first call draws both variants, whichever is asked for; the reference stays valid as the
// images are static.
const QImage& logo_image(bool dark) {
  static const QImage light = draw_logo(false);
  static const QImage dark_image = draw_logo(true);
  return dark ? dark_image : light;
}

Logo::Logo(float height, QWidget* parent) : QLabel(parent), height_(height) {
  setObjectName("logo");
  setScaledContents(true);
  // A height of 32 gives 30.6, rounded to 31 px wide.
  setFixedSize(static_cast<int>(std::round(height * 68 / 71)), static_cast<int>(std::round(height)));
  refresh();
}

void Logo::refresh() {
  dark_ = current_theme().dark;
  setPixmap(QPixmap::fromImage(logo_image(dark_)));
}

void Logo::changeEvent(QEvent* event) {
  // A palette change that keeps the theme's darkness needs no new pixmap.
  if (event->type() == QEvent::PaletteChange && current_theme().dark != dark_) refresh();
  QLabel::changeEvent(event);
}

Section::Section(const QString& title, const std::optional<QString>& description, QWidget* parent)
    : QWidget(parent), heading_(new QWidget(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 16);
  col->setSpacing(8);
  auto* heading = new QVBoxLayout(heading_);
  heading->setContentsMargins(0, 0, 0, 0);
  heading->setSpacing(2);
  auto* t = new QLabel(title, heading_);
  t->setTextFormat(Qt::PlainText);
  t->setObjectName("section-title");
  QFont f = t->font();
  f.setPixelSize(14);
  f.setWeight(QFont::DemiBold);
  t->setFont(f);
  heading->addWidget(t);
  if (description) heading->addWidget(muted_line(*description, heading_));
  col->addWidget(heading_);
}

// Appends below the heading, using the column set up in the constructor.
void Section::add(QWidget* row) { layout()->addWidget(row); }

SettingRow* form_row(const QString& label, const std::optional<QString>& description, QLineEdit* input,
                     QWidget* parent) {
  return new SettingRow(label, description, full_width(input, 0), parent);
}

SettingRow* narrow_form_row(const QString& label, const std::optional<QString>& description, QLineEdit* input,
                            QWidget* parent) {
  auto* holder = new QWidget;
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(full_width(input, 120));
  // Takes the rest of the row, so the 120 px input stays at its start.
  l->addStretch(1);
  return new SettingRow(label, description, holder, parent);
}

SettingRow* text_area_row(const QString& label, const std::optional<QString>& description, QPlainTextEdit* input,
                          int height, QWidget* parent) {
  return new SettingRow(label, description, sized_input(input, height), parent);
}

QWidget* sized_input(QWidget* input, int height, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName("sized-input");
  holder->setFixedHeight(height);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  QFont f = input->font();
  f.setPixelSize(14);
  input->setFont(f);
  // Lets the input fill the holder, which alone fixes the height.
  input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  l->addWidget(input);
  return holder;
}

// 0xffc857 gives 255, 200 and 87; the masks drop bits above the lowest 24.
QColor hex_color(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                static_cast<int>(rgb & 0xff));
}

}  // namespace brinvalk::desktop::ui
