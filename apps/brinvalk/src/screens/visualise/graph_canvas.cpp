/*
 * Paints the link graph and hands mouse input to the screen object, which holds the graph,
 * positions, hover, selection and zoom. A paint fills the background, strokes the edges in one
 * call, then draws the nodes over them, mostly as cached disc images. Nothing of the graph is
 * stored here; the line buffer is kept only to reuse its memory, and the two counters tell what
 * the last paint drew.
 */
#include "screens/visualise/graph_canvas.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <vector>

#include "screens/visualise/visualise_screen.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::visualise {

// 404, 500 and also 100 give the danger colour; 0 gives the muted one. paintEvent repeats these
// ranges in fill_of, so change both together.
QColor status_colour(unsigned status) {
  const auto& t = ui::current_theme();
  if (status >= 200 && status < 300) return t.role("success.background");
  if (status >= 300 && status < 400) return t.role("info.background");
  if (status != 0) return t.role("danger.background");
  return t.role("muted.foreground");
}

// Depth 0 takes "chart.1", depth 3 "chart.4", and 4 or deeper "chart.5".
QColor depth_colour(unsigned depth) {
  return ui::current_theme().role("chart." + std::to_string(std::min(depth, 4u) + 1));
}

GraphCanvas::GraphCanvas(VisualiseScreen* screen, QWidget* parent) : QWidget(parent), screen_(screen) {
  setObjectName("viz-canvas");
  // Without tracking, Qt sends moves only while a button is held, and hovering would go unnoticed.
  setMouseTracking(true);
  // Qt no longer clears the widget first, so paintEvent must fill the whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

// `top` painted over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
  // With an alpha of 0.28, a channel of 1 over 0 gives 0.28, and 0.5 over 1 gives 0.86.
  const float a = top.alphaF();
  const auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
  return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                          mix(top.blueF(), bottom.blueF()));
}

}  // namespace

void GraphCanvas::paintEvent(QPaintEvent*) {
  const auto& t = ui::current_theme();
  QPainter p(this);
  const QColor background = t.role("background");
  p.fillRect(rect(), background);
  const auto& graph = screen_->graph();
  const auto& pos = screen_->positions();
  lines_drawn_ = 0;
  nodes_drawn_ = 0;
  // While positions and nodes differ in number, an edge could point past the positions, so no
  // edges are drawn.
  if (pos.size() == graph.nodes.size() && !graph.edges.empty()) {
    // Thins out large graphs by whole steps: 17,999 edges are all drawn, 18,000 give every second
    // one (9,000 lines), and 30,000 every third (10,000).
    const std::size_t stride = std::max<std::size_t>(1, graph.edges.size() / 9000);
    lines_.clear();
    lines_.reserve(graph.edges.size() / stride + 1);
    for (std::size_t i = 0; i < graph.edges.size(); i += stride) {
      const auto [a, b] = graph.edges[i];
      lines_.emplace_back(screen_->node_centre(a), screen_->node_centre(b));
    }
    // The edges are one stroke over the bare background, so crossings do not
    // darken and the translucent edge colour is one opaque colour. An opaque
    // pen also keeps Qt's line stroker off its blending path, which hands
    // every few hundred pixels to a thread pool.
    QColor edge = t.role("muted.foreground");
    edge.setAlphaF(edge.alphaF() * 0.28f);
    p.setPen(QPen(over(edge, background), 1));
    p.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    lines_drawn_ = lines_.size();
  }
  const std::size_t n = std::min(graph.nodes.size(), pos.size());
  const QRectF area = rect();
  const QPen outline(t.role("foreground"), 2);
  // The few colours once per frame, not a theme lookup per node.
  const bool by_status = screen_->colour_by() == ColourBy::Status;
  // One sample status for each colour group; fill_of relies on this order.
  const QRgb status_fills[] = {status_colour(200).rgba(), status_colour(301).rgba(), status_colour(404).rgba(),
                               status_colour(0).rgba()};
  const QRgb depth_fills[] = {depth_colour(0).rgba(), depth_colour(1).rgba(), depth_colour(2).rgba(),
                              depth_colour(3).rgba(), depth_colour(4).rgba()};
  const auto fill_of = [&](const backend::GraphNode& node) {
    if (!by_status) return depth_fills[std::min(node.depth, 4u)];
    if (node.status >= 200 && node.status < 300) return status_fills[0];
    if (node.status >= 300 && node.status < 400) return status_fills[1];
    return node.status != 0 ? status_fills[2] : status_fills[3];
  };
  const float scale = screen_->radius_scale();
  const qreal dpr = devicePixelRatioF();
  p.setRenderHint(QPainter::Antialiasing);
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF c = screen_->node_centre(i);
    const float r = screen_->node_radius(i, scale);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Nodes wholly outside the widget are skipped and not counted.
    if (!box.intersects(area)) continue;
    ++nodes_drawn_;
    if (screen_->hovered() == i || screen_->selected() == i) {
      // At most two ringed nodes, drawn as they are.
      p.setPen(outline);
      p.setBrush(QColor::fromRgba(fill_of(graph.nodes[i])));
      p.drawEllipse(box);
      continue;
    }
    sprites_.draw(p, c, r, fill_of(graph.nodes[i]), dpr);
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
  // Pixel deltas are used as they are when present. Otherwise a wheel notch, 120 units, counts as
  // 16 pixels, and a half notch of 60 as 8.
  const float dy = !pixels.isNull() ? static_cast<float>(pixels.y())
                                    : static_cast<float>(event->angleDelta().y()) / 120.0f * 16.0f;
  screen_->wheel(event->position(), dy);
  event->accept();
}

}  // namespace brinvalk::desktop::screens::visualise
