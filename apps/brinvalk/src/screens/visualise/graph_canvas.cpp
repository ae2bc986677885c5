#include "screens/visualise/graph_canvas.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <vector>

#include "screens/visualise/visualise_screen.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::visualise {

QColor status_colour(unsigned status) {
  const auto& t = ui::current_theme();
  if (status >= 200 && status < 300) return t.role("success.background");
  if (status >= 300 && status < 400) return t.role("info.background");
  if (status != 0) return t.role("danger.background");
  return t.role("muted.foreground");
}

QColor depth_colour(unsigned depth) {
  return ui::current_theme().role("chart." + std::to_string(std::min(depth, 4u) + 1));
}

GraphCanvas::GraphCanvas(VisualiseScreen* screen, QWidget* parent) : QWidget(parent), screen_(screen) {
  setObjectName("viz-canvas");
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphCanvas::paintEvent(QPaintEvent*) {
  const auto& t = ui::current_theme();
  QPainter p(this);
  p.fillRect(rect(), t.role("background"));
  const auto& graph = screen_->graph();
  const auto& pos = screen_->positions();
  lines_drawn_ = 0;
  nodes_drawn_ = 0;
  if (pos.size() == graph.nodes.size() && !graph.edges.empty()) {
    const std::size_t stride = std::max<std::size_t>(1, graph.edges.size() / 9000);
    std::vector<QLineF> lines;
    lines.reserve(graph.edges.size() / stride + 1);
    for (std::size_t i = 0; i < graph.edges.size(); i += stride) {
      const auto [a, b] = graph.edges[i];
      lines.emplace_back(screen_->node_centre(a), screen_->node_centre(b));
    }
    QColor edge = t.role("muted.foreground");
    edge.setAlphaF(edge.alphaF() * 0.28f);
    p.setPen(QPen(edge, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    lines_drawn_ = lines.size();
  }
  p.setRenderHint(QPainter::Antialiasing);
  const std::size_t n = std::min(graph.nodes.size(), pos.size());
  const QRectF area = rect();
  const QPen outline(t.role("foreground"), 2);
  // The few colours once per frame, not a theme lookup per node.
  const bool by_status = screen_->colour_by() == ColourBy::Status;
  const QBrush status_brushes[] = {status_colour(200), status_colour(301), status_colour(404), status_colour(0)};
  const QBrush depth_brushes[] = {depth_colour(0), depth_colour(1), depth_colour(2), depth_colour(3), depth_colour(4)};
  const auto brush_of = [&](const backend::GraphNode& node) -> const QBrush& {
    if (!by_status) return depth_brushes[std::min(node.depth, 4u)];
    if (node.status >= 200 && node.status < 300) return status_brushes[0];
    if (node.status >= 300 && node.status < 400) return status_brushes[1];
    return node.status != 0 ? status_brushes[2] : status_brushes[3];
  };
  p.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF c = screen_->node_centre(i);
    const float r = screen_->node_radius(i);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    if (!box.intersects(area)) continue;
    const bool marked = screen_->hovered() == i || screen_->selected() == i;
    if (marked) p.setPen(outline);
    p.setBrush(brush_of(graph.nodes[i]));
    p.drawEllipse(box);
    if (marked) p.setPen(Qt::NoPen);
    ++nodes_drawn_;
  }
}

void GraphCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) screen_->press(event->position());
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* event) {
  screen_->move(event->position(), (event->buttons() & Qt::LeftButton) != 0);
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) screen_->release();
}

void GraphCanvas::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  const float dy = !pixels.isNull() ? static_cast<float>(pixels.y())
                                    : static_cast<float>(event->angleDelta().y()) / 120.0f * 16.0f;
  screen_->wheel(event->position(), dy);
  event->accept();
}

}  // namespace brinvalk::desktop::screens::visualise
