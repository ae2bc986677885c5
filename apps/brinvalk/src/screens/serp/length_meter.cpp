/*
 * Draws one line of text and, under it, a bar filled by the share of a limit that a width takes
 * up. The setters store new state and ask for a repaint; painting then derives the value text, the
 * fill and the colours from that state. The page table's model takes its text colours from the
 * same tone_colour, which reads the current theme when called.
 */
#include "screens/serp/length_meter.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "i18n/translate.hpp"
#include "screens/browse/screen_kit.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::serp {

QColor tone_colour(Tone tone) {
  const auto& t = ui::current_theme();
  switch (tone) {
    case Tone::Danger: return t.role("danger.background");
    case Tone::Warning: return t.role("warning.background");
    case Tone::Success: return t.role("success.background");
    case Tone::Normal: break;
  }
  return t.role("foreground");
}

LengthMeter::LengthMeter(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

LengthMeter::LengthMeter(const QString& label, ValueText value_text, QWidget* parent) : LengthMeter(label, parent) {
  value_text_ = std::move(value_text);
}

void LengthMeter::set_label(const QString& label) {
  label_ = label;
  update();
}

// The bar height is part of sizeHint and the vertical policy is Fixed, so the layout has to be
// told too. With update() alone the widget would keep its old height.
void LengthMeter::set_bar_height(int px) {
  bar_height_ = px;
  updateGeometry();
  update();
}

void LengthMeter::set_value(std::size_t characters, float width, float limit) {
  characters_ = characters;
  width_ = width;
  limit_ = limit;
  update();
}

QString LengthMeter::value_text() const {
  if (value_text_) return value_text_(characters_, width_, limit_);
  // Rounded for display, while the danger test uses the raw floats: 561.3 against 561 shows 561
  // for both and is still drawn in the danger colour.
  const auto whole = [](float x) { return std::to_string(static_cast<long long>(std::lround(x))); };
  const auto chars = i18n::translate_with_args("serp.characters", characters_, {{"n", std::to_string(characters_)}});
  return qs(i18n::translate_key("serp.meter.value", std::nullopt,
                                {{"v", whole(width_)}, {"lim", whole(limit_)}, {"chars", chars}}));
}

// A limit of 0 or less gives a full bar instead of a division by zero. Otherwise 280.5 of 561
// gives 0.5, and 600 of 561 is capped at 1 so that the fill stays inside the track.
float LengthMeter::fill_fraction() const { return limit_ > 0 ? std::min(width_ / limit_, 1.0f) : 1.0f; }

static QFont meter_font(QFont f) {
  f.setPixelSize(12);
  return f;
}

// Has to measure with the same 12 px font as paintEvent, or the bar would not start 4 px below the
// text.
QRectF LengthMeter::track_rect() const {
  return {0, static_cast<qreal>(QFontMetrics(meter_font(font())).height() + 4), static_cast<qreal>(width()),
          static_cast<qreal>(bar_height_)};
}

QSize LengthMeter::sizeHint() const { return {300, fontMetrics().height() + 7 + bar_height_}; }

void LengthMeter::paintEvent(QPaintEvent*) {
  const auto& t = ui::current_theme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont f = meter_font(font());
  p.setFont(f);
  const int text_h = QFontMetrics(f).height();
  p.setPen(t.role("muted.foreground"));
  p.drawText(QRect(0, 0, width(), text_h), Qt::AlignLeft | Qt::AlignVCenter, label_);
  p.setPen(value_in_danger() ? t.role("danger.background") : t.role("foreground"));
  p.drawText(QRect(0, 0, width(), text_h), Qt::AlignRight | Qt::AlignVCenter, value_text());
  const QRectF track = track_rect();
  const qreal radius = track.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(t.role("muted.background"));
  p.drawRoundedRect(track, radius, radius);
  const double fill = track.width() * fill_fraction();
  if (fill > 0) {
    p.setBrush(tone_colour(fill_tone()));
    p.drawRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), radius, radius);
  }
}

}  // namespace brinvalk::desktop::screens::serp
