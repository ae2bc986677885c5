#pragma once
// The open crawl as a force-directed picture: the internal link graph or
// the folder tree, laid out on a worker thread, drawn on a canvas that pans
// and zooms, with a node's details on hover or click.
#include <QPointF>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/screens.hpp"
#include "layout/force_layout.hpp"

class QLabel;
class QPushButton;

namespace brinvalk::desktop::ui {
class ChoiceButton;
}

namespace brinvalk::desktop::screens::visualise {

class GraphCanvas;

enum class GraphMode : std::uint8_t { Links, Directories };
enum class ColourBy : std::uint8_t { Status, Depth };
inline constexpr std::uint64_t kNodeLimits[] = {500, 1500, 3000, 6000};

using Positions = std::vector<layout::Vec2>;

class VisualiseScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  VisualiseScreen(backend::BackendHandle backend, QWidget* parent);
  ~VisualiseScreen() override;

  void activated() override;
  // "vmode=dirs" or "vmode=links": the mode of the next load, nothing reloaded.
  bool stage(std::string_view key, std::string_view value) override;
  // The graph loads or lays out, or its last positions are still to be drawn.
  bool settling() const override { return running() || tick_.isActive(); }

  void relayout();
  void set_mode(GraphMode mode);       // reloads only when it changes
  void set_colour_by(ColourBy colour);
  void set_node_limit(std::size_t entry);
  // Installs a loaded graph unless a newer load was started since.
  void install(std::uint64_t generation, backend::GraphData graph);
  std::uint64_t generation() const { return generation_; }
  // Installs a graph at once, superseding any load in flight (tests, benchmarks).
  void show_graph(backend::GraphData graph) { install(++generation_, std::move(graph)); }

  void sync_positions();
  void zoom_in();
  void zoom_out();
  void fit_to_view();
  void wheel(QPointF pointer, float dy_pixels);
  void press(QPointF pointer);
  void move(QPointF pointer, bool left_held);
  void release();
  std::optional<std::size_t> node_at(QPointF pointer) const;

  // What the canvas draws.
  const backend::GraphData& graph() const { return *graph_; }
  const Positions& positions() const { return *positions_; }
  QPointF pan() const { return pan_; }
  float zoom() const { return zoom_; }
  bool auto_fit() const { return auto_fit_; }
  bool running() const { return running_->load(); }
  bool dragging() const { return dragging_; }
  GraphMode mode() const { return mode_; }
  ColourBy colour_by() const { return colour_by_; }
  std::uint64_t max_nodes() const { return max_nodes_; }
  std::optional<std::size_t> hovered() const { return hovered_; }
  std::optional<std::size_t> selected() const { return selected_; }
  float node_radius(std::size_t node) const { return node_radius(node, radius_scale()); }
  // The zoom's share of every radius, worked out once for a frame or a hit test.
  float radius_scale() const;
  float node_radius(std::size_t node, float radius_scale) const;
  QPointF node_centre(std::size_t node) const;  // in canvas pixels
  GraphCanvas* canvas() const { return canvas_; }
  QLabel* stats_label() const { return stats_; }
  std::uint64_t loads_started() const { return loads_started_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void stop_layout();
  void refresh_texts();
  void refresh_legend();
  void refresh_info();
  void retranslate();
  QWidget* build_toolbar();

  backend::BackendHandle backend_;
  std::shared_ptr<const backend::GraphData> graph_;
  std::shared_ptr<const Positions> positions_;
  std::shared_ptr<layout::SharedLayout> layout_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::jthread worker_;
  QTimer tick_;
  std::uint64_t generation_ = 0;
  std::uint64_t loads_started_ = 0;

  QPointF pan_;
  float zoom_ = 1.0f;
  bool auto_fit_ = true;
  bool dragging_ = false;
  QPointF drag_start_pointer_;
  QPointF drag_start_pan_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> selected_;
  GraphMode mode_ = GraphMode::Links;
  ColourBy colour_by_ = ColourBy::Status;
  std::uint64_t max_nodes_ = 1500;

  GraphCanvas* canvas_;
  QLabel* stats_;
  QPushButton* links_;
  QPushButton* dirs_;
  QPushButton* by_status_;
  QPushButton* by_depth_;
  ui::ChoiceButton* limit_;
  QLabel* colour_label_;
  QPushButton* zoom_in_;
  QPushButton* zoom_out_;
  QPushButton* fit_;
  QPushButton* relayout_;
  QWidget* info_;
  QLabel* info_title_;
  QLabel* info_lines_;
  QWidget* legend_;
  QWidget* empty_;
  QWidget* header_;
};

}  // namespace brinvalk::desktop::screens::visualise
