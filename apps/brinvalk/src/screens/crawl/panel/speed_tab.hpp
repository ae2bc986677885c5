#pragma once
// The Speed tab: the response-time chart, painted by hand (twelve bars do
// not need a chart library), between its heading and two totals.
#include <QWidget>
#include <optional>
#include <vector>

#include "backend/records.hpp"

class QLabel;
class QStackedLayout;

namespace brinvalk::desktop::screens::crawl {

// One bar per bucket in list order, the label under it, the count as its
// height from 0; a tooltip with the label and the count over a bar.
class SpeedChart : public QWidget {
  Q_OBJECT
 public:
  explicit SpeedChart(QWidget* parent = nullptr);
  void set_buckets(std::vector<backend::ResponseBucket> buckets);
  const std::vector<backend::ResponseBucket>& buckets() const { return buckets_; }
  // The bar under a point of the widget, if any.
  std::optional<std::size_t> bar_at(QPoint p) const;
  QRectF bar_rect(std::size_t i) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRectF plot_rect() const;
  double axis_top() const;
  // The texts: 11 px; the widest bucket label, and whether the labels stand
  // slanted because a band is too narrow for it.
  QFont text_font() const;
  double axis_width() const;
  double widest_label() const;
  bool slanted() const;

  std::vector<backend::ResponseBucket> buckets_;
  std::optional<std::size_t> hovered_;
};

class SpeedTab : public QWidget {
  Q_OBJECT
 public:
  explicit SpeedTab(QWidget* parent = nullptr);
  void update_from(const std::vector<backend::ResponseBucket>& buckets);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void redraw();

  std::vector<backend::ResponseBucket> buckets_;
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* chart_page_ = nullptr;
  QLabel* heading_ = nullptr;
  SpeedChart* chart_ = nullptr;
  QLabel* stats_[2][2] = {};
};

}  // namespace brinvalk::desktop::screens::crawl
