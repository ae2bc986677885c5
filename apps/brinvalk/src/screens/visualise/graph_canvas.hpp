#pragma once
// Paints the graph with QPainter: edges in one drawLines batch (every s-th
// edge, s = max(1, E / 9000)), nodes as filled circles culled outside the
// canvas, copied from cached sprites. Pointer input goes to the screen.
#include <QColor>
#include <QLineF>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "screens/visualise/disc_sprites.hpp"

namespace brinvalk::desktop::screens::visualise {

class VisualiseScreen;

// The node colour for a status code or a depth.
QColor status_colour(unsigned status);
QColor depth_colour(unsigned depth);

class GraphCanvas final : public QWidget {
 public:
  GraphCanvas(VisualiseScreen* screen, QWidget* parent);
  // Test hooks: what the last paint drew.
  std::size_t lines_drawn() const { return lines_drawn_; }
  std::size_t nodes_drawn() const { return nodes_drawn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  VisualiseScreen* screen_;
  DiscSprites sprites_;
  std::vector<QLineF> lines_;  // kept between frames for its capacity
  std::size_t lines_drawn_ = 0;
  std::size_t nodes_drawn_ = 0;
};

}  // namespace brinvalk::desktop::screens::visualise
