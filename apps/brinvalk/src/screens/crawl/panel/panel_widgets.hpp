#pragma once
// Small pieces the right panel's tabs share: sized labels, a clickable row
// with a hover background, a round dot and a proportional bar.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "ui/blocks.hpp"

namespace brinvalk::desktop::screens::crawl::panel {

// Plain text at `px` pixels; weight 0 keeps the font's.
QFont text_label_font(QFont f, double px, int weight);
QLabel* text_label(const QString& text, double px, int weight, QWidget* parent);
QLabel* muted_label(const QString& text, double px, QWidget* parent);
// One line cut with "…" to the width it gets, whole in its tooltip; may shrink to nothing.
QLabel* elided_label(const QString& text, double px, int weight, QWidget* parent);
void set_text_colour(QWidget* w, const QColor& c);

// A right-hand column of numbers in `font` is `least` wide, or wider where its
// longest text needs it: a count of 1,000,001 does not fit 52 px.
int right_column_width(const QFont& font, const QStringList& texts, int least);
// The same for a column of counts whose largest is `largest`.
int count_column_width(const QFont& font, std::uint64_t largest, int least);

// A row that reports a click anywhere on it and highlights under the pointer.
class ClickRow : public QFrame {
  Q_OBJECT
 public:
  explicit ClickRow(QWidget* parent = nullptr);
  void set_selected(bool selected);
  bool selected() const { return selected_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool hovered_ = false;
  bool selected_ = false;
};

using ui::dot;

// A rounded track filled from the left to `fraction` (0 to 1).
class MeterBar : public QWidget {
  Q_OBJECT
 public:
  MeterBar(int width, int height, double fraction, QColor fill, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  void set_fraction(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  QColor fill_;
};

// A small rounded pill of text in a colour.
QLabel* pill(const QString& text, const QColor& colour, QWidget* parent);

}  // namespace brinvalk::desktop::screens::crawl::panel
