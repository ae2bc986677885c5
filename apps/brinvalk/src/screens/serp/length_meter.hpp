#pragma once
// How much of its pixel limit a title or description uses: the label and
// its value text above a fully rounded bar (5 px high unless set otherwise).
#include <QString>
#include <QWidget>
#include <functional>

#include "screens/serp/serp_texts.hpp"

namespace brinvalk::desktop::screens::serp {

class LengthMeter final : public QWidget {
 public:
  // The value's words, for a screen that words it differently.
  using ValueText = std::function<QString(std::size_t characters, float width, float limit)>;
  explicit LengthMeter(const QString& label, QWidget* parent = nullptr);
  LengthMeter(const QString& label, ValueText value_text, QWidget* parent = nullptr);
  void set_value(std::size_t characters, float width, float limit);
  void set_label(const QString& label);
  // The URL detail panel's meter draws a thinner bar than the SERP screen's.
  void set_bar_height(int px);

  QString value_text() const;
  Tone fill_tone() const { return meter_tone(width_, limit_); }
  bool value_in_danger() const { return width_ > limit_; }
  float fill_fraction() const;
  float limit() const { return limit_; }
  QRectF track_rect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  ValueText value_text_;
  std::size_t characters_ = 0;
  float width_ = 0;
  float limit_ = 1;
  int bar_height_ = 5;
};

QColor tone_colour(Tone tone);

}  // namespace brinvalk::desktop::screens::serp
