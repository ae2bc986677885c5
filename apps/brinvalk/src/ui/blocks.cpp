/*
 * Builds the small widgets that screens put together from labels, boxes and painted shapes. The
 * colours are worked out once, from the palette of the parent at the time of building, and written
 * into the labels and style sheets, so a box keeps the theme it was built under. Labels with text
 * come from plain_label, mostly through text_label, which takes sizes in rem. detail_list and
 * detail_grid both start from detail_row and rely on its layout being a QVBoxLayout. empty_state
 * names its labels and its extras column, and empty_state_extras and set_empty_state_texts find
 * them again by those names.
 */
#include "ui/blocks.hpp"

#include <QPainter>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "labels/detail_grid.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::ui {

namespace {
class Dot : public QWidget {
 public:
  // The size is fixed so that a layout cannot stretch the circle into an ellipse: paintEvent fills
  // the whole rectangle of the widget.
  Dot(const QColor& c, int size, QWidget* parent) : QWidget(parent), colour_(c) { setFixedSize(size, size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(rect());
  }

 private:
  QColor colour_;
};
}  // namespace

QWidget* dot(const QColor& colour, int size, QWidget* parent) { return new Dot(colour, size, parent); }

namespace {
// A tile of a stat strip; all but the last draw the divider at their right
// edge themselves: a border rule in the style sheet of a child frame is not
// drawn.
class StatTile : public QWidget {
 public:
  StatTile(std::optional<QColor> divider, QWidget* parent) : QWidget(parent), divider_(divider) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!divider_) return;
    QPainter p(this);
    // The last pixel column: x = 149 in a tile 150 px wide. The 16 px side margin that stat_strip
    // gives the tile keeps the labels off it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), *divider_);
  }

 private:
  std::optional<QColor> divider_;
};
}  // namespace

namespace {

// Pixels per rem: 0.75, 0.875 and 1.25 rem come out as 12, 14 and 20 px.
constexpr int kRem = 16;

// Changes one role in a copy of the widget's palette, so the other roles stay as they were. QLabel
// draws its text in WindowText.
void set_colour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

QLabel* text_label(const QString& text, double rem, int weight, QWidget* parent) {
  return plain_label(text, static_cast<int>(rem * kRem), weight, std::nullopt, parent);
}

// The label keeps its square even if the icon yields a smaller pixmap or none, so the text beside
// it does not shift.
QLabel* icon_label(const QIcon& icon, double rem, QWidget* parent) {
  auto* label = new QLabel(parent);
  int px = static_cast<int>(rem * kRem);
  label->setPixmap(icon.pixmap(px, px));
  label->setFixedSize(px, px);
  return label;
}

}  // namespace

QLabel* plain_label(const QString& text, int px, int weight, std::optional<QColor> colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  // QLabel guesses the format by default and would show a title such as "<b>x</b>" as a bold x.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont f = label->font();
  f.setPixelSize(px);
  if (weight) f.setWeight(QFont::Weight(weight));
  label->setFont(f);
  if (colour) set_colour(label, *colour);
  return label;
}

QLabel* status_code_cell(std::uint16_t code, QWidget* parent) {
  auto theme = theme_colours(parent ? parent->palette() : QPalette());
  auto* cell = text_label(code == 0 ? QStringLiteral("\u2013") : QString::number(code), 0.875, 0, parent);
  struct Look {
    QColor colour;
    QFont::Weight weight;
  };
  // The first match wins, so 0 has to be tested ahead of the ranges. 204 gives success, 301 info,
  // 404 warning in medium weight; whatever is left, such as 503 but also 101, ends in danger.
  Look look = code == 0                    ? Look{theme.muted_foreground, QFont::Normal}
              : code >= 200 && code < 300 ? Look{theme.success, QFont::Normal}
              : code >= 300 && code < 400 ? Look{theme.info, QFont::Normal}
              : code >= 400 && code < 500 ? Look{theme.warning, QFont::Medium}
                                          : Look{theme.danger, QFont::DemiBold};
  QFont f = tabular_numbers_style(cell->font());
  // Set after the digit font is chosen, so the weight holds whichever family came back.
  f.setWeight(look.weight);
  cell->setFont(f);
  set_colour(cell, look.colour);
  return cell;
}

QWidget* empty_state(const QIcon& icon, const QString& title, const QString& body, QWidget* parent, int body_width) {
  auto theme = theme_colours(parent ? parent->palette() : QPalette());
  auto* box = new QWidget(parent);
  // Centred by stretches, not by aligning the layout: an aligned layout is
  // given its size hint, so a body wrapped to fewer lines than its width
  // allows there loses its last lines.
  auto* column = new QVBoxLayout(box);
  column->setSpacing(kRem / 2);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch(1);
  auto* picture = new QLabel(box);
  picture->setObjectName(QStringLiteral("empty-icon"));
  const int px = 2 * kRem;
  // A painter cannot work on a null pixmap, so an icon without an image leaves the label blank at
  // its 32 px.
  if (const QPixmap drawn = icon.pixmap(px, px); !drawn.isNull()) {
    QPixmap faded(drawn.size());
    // At a ratio of 2 the icon may come as 64 × 64 device pixels for 32 logical ones. Without the
    // same ratio on the copy it would be drawn into the top left quarter.
    faded.setDevicePixelRatio(drawn.devicePixelRatio());
    // A new pixmap has undefined content; the fill must come before painting.
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(0.7);
    p.drawPixmap(0, 0, drawn);
    // The painter is still in scope here, so it is ended by hand before the pixmap it paints on is
    // passed on.
    p.end();
    picture->setPixmap(faded);
  }
  picture->setFixedSize(px, px);
  column->addWidget(picture, 0, Qt::AlignHCenter);
  auto* heading = text_label(title, 0.875, QFont::DemiBold, box);
  heading->setObjectName(QStringLiteral("empty-title"));
  column->addWidget(heading, 0, Qt::AlignHCenter);
  auto* text = text_label(body, 0.75, 0, box);
  text->setObjectName(QStringLiteral("empty-body"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter);
  text->setMaximumWidth(body_width);
  set_colour(text, theme.muted_foreground);
  // A row works out the body's height at the width it gets.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // With 100 parts against 1 on either side the text gets nearly the whole width until it reaches
  // `body_width`; the stretches then share the rest and centre it.
  row->addWidget(text, 100);
  row->addStretch(1);
  column->addLayout(row);
  auto* extras = new QVBoxLayout;
  extras->setObjectName(QStringLiteral("empty-extras"));
  extras->setSpacing(kRem / 2);
  column->addLayout(extras);
  column->addStretch(1);
  return box;
}

// Searches from the layout, whose nested layouts are its child objects. Gives null for a null box,
// one without a layout, or one that has no such column.
QVBoxLayout* empty_state_extras(QWidget* box) {
  return box && box->layout() ? box->layout()->findChild<QVBoxLayout*>(QStringLiteral("empty-extras")) : nullptr;
}

// Looks at direct children alone, so a label of the same name inside a nested widget keeps its
// text. A label that is not found is skipped.
void set_empty_state_texts(QWidget* box, const QString& title, const QString& body) {
  if (!box) return;
  if (auto* l = box->findChild<QLabel*>(QStringLiteral("empty-title"), Qt::FindDirectChildrenOnly)) l->setText(title);
  if (auto* l = box->findChild<QLabel*>(QStringLiteral("empty-body"), Qt::FindDirectChildrenOnly)) l->setText(body);
}

QWidget* titled_note(const QIcon& icon, const QString& title, const QString& body, QWidget* parent) {
  auto theme = theme_colours(parent ? parent->palette() : QPalette());
  auto* box = new QWidget(parent);
  // Not an aligned layout: that is given its size hint, and a body wrapped
  // into a narrower place would lose its last lines.
  auto* row = new QHBoxLayout(box);
  row->setSpacing(12);
  row->setContentsMargins(16, 12, 16, 12);
  row->addWidget(icon_label(icon, 1.25, box), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* heading = text_label(title, 0.875, QFont::DemiBold, box);
  heading->setWordWrap(true);  // a narrow dock
  column->addWidget(heading);
  auto* text = text_label(body, 0.875, 0, box);
  text->setWordWrap(true);
  set_colour(text, theme.muted_foreground);
  column->addWidget(text);
  // Takes up spare height, which would otherwise pull the title and the body apart.
  column->addStretch(1);
  row->addLayout(column, 1);
  return box;
}

QWidget* stat_strip(const std::vector<StatItem>& items, QWidget* parent) {
  auto theme = theme_colours(parent ? parent->palette() : QPalette());
  auto* strip = new QFrame(parent);
  strip->setObjectName(QStringLiteral("stat-strip"));
  // The id selector keeps the border and background from passing down to the tiles and labels.
  // HexArgb is needed for the half-transparent background, as the default name() drops the alpha.
  strip->setStyleSheet(QStringLiteral("#stat-strip { border: 1px solid %1; border-radius: 6px; background: %2; }")
                           .arg(theme.border.name(), with_alpha(theme.muted, 0.5).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(strip);
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Of three items, 0 and 1 get a divider and 2 gets none. Comparing i + 1 avoids size() - 1,
    // which would wrap round for an empty list.
    auto* cell = new StatTile(i + 1 < items.size() ? std::optional(theme.border) : std::nullopt, strip);
    cell->setMinimumWidth(150);
    auto* column = new QVBoxLayout(cell);
    column->setSpacing(2);
    column->setContentsMargins(16, 8, 16, 8);
    auto* label = text_label(items[i].label, 0.75, 0, cell);
    set_colour(label, theme.muted_foreground);
    auto* value = text_label(items[i].value, 1.25, QFont::DemiBold, cell);
    // Starts from the label's own font, so the 20 px size and the weight set just before are kept.
    value->setFont(tabular_numbers_style(value->font()));
    set_colour(value, items[i].has_colour ? items[i].colour : theme.foreground);
    column->addWidget(label);
    column->addWidget(value);
    // Equal stretch shares the width evenly, down to 150 px a tile: four items need at least 600
    // px.
    row->addWidget(cell, 1);
  }
  return strip;
}

// Callers cast this box's layout to QVBoxLayout without a check, so another layout type here would
// break them.
QWidget* detail_row(QWidget* parent) {
  auto theme = theme_colours(parent ? parent->palette() : QPalette());
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("detail-row"));
  box->setStyleSheet(QStringLiteral("#detail-row { border: 1px solid %1; background: %2; }")
                         .arg(theme.border.name(), theme.dark ? QStringLiteral("#2B2B2B") : QStringLiteral("#EFE6F3")));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);
  return box;
}

QWidget* detail_list(const QIcon& icon, const QString& title, QWidget* parent) {
  auto* box = detail_row(parent);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(icon_label(icon, 0.875, box));
  header->addWidget(text_label(title, 0.75, QFont::DemiBold, box), 1);
  static_cast<QVBoxLayout*>(box->layout())->addLayout(header);
  return box;
}

// The plan decides how many rows are shown, and `row` is called in order for 0 up to that count,
// so rows left out are never built. A null header is skipped.
QWidget* detail_grid(QWidget* header, std::size_t items, std::size_t total,
                     const std::function<QWidget*(std::size_t)>& row, QWidget* parent) {
  auto plan = plan_detail_grid(items, total);
  auto* box = detail_row(parent);
  auto* column = static_cast<QVBoxLayout*>(box->layout());
  if (header) column->addWidget(header);
  // The layout moves the widget into the box, which then owns it.
  for (std::size_t i = 0; i < plan.shown; ++i) column->addWidget(row(i));
  if (plan.notice) {
    auto* notice = text_label(QString::fromStdString(*plan.notice), 0.75, 0, box);
    notice->setObjectName(QStringLiteral("detail-grid-notice"));
    set_colour(notice, theme_colours(box->palette()).muted_foreground);
    column->addWidget(notice);
  }
  return box;
}

// Measures the advances of 1 to 9 against that of 0 and gives up at the first that differs by more
// than 0.01 px, a margin for rounding in fractional widths.
QFont tabular_numbers_style(const QFont& base) {
  const auto tabular = [](const QFont& f) {
    const QFontMetricsF metrics(f);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char d = '1'; d <= '9'; ++d)
      if (std::abs(metrics.horizontalAdvance(QLatin1Char(d)) - zero) > 0.01) return false;
    return true;
  };
  if (tabular(base)) return base;
  QFont f = base;
  f.setFamilies({QStringLiteral("DejaVu Sans")});
  return f;
}

// Passes on the family alone; the size of the system's fixed font is dropped.
QString mono_font_family() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

QString input_text_trimmed(const QLineEdit& input) { return input.text().trimmed(); }

}  // namespace brinvalk::desktop::ui
