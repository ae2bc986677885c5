/*
 * Loads a graph in the background, lays it out on a worker thread and keeps the view state that
 * the canvas paints from. A load passes from relayout through install, which starts the worker. A
 * timer then calls sync_positions to copy the worker's positions under a lock, refit the view and
 * ask for a repaint. The graph, its positions and the running flag are shared pointers that are
 * replaced as a whole, and a generation number decides which load may still be installed. The
 * worker has to be stopped before its layout is replaced.
 */
#include "screens/visualise/visualise_screen.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/visualise/graph_canvas.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::visualise {
namespace {

// A fit stops at 12 while the buttons and the wheel go on to 20, so a graph of a few close nodes
// is not blown up to the limit by itself.
constexpr float kMinZoom = 0.02f, kMaxZoom = 20.0f, kMaxFitZoom = 12.0f;

QString limit_label(std::uint64_t n) {
  return qs(i18n::translate_key("visualise.max_nodes", std::nullopt, {{"n", i18n::format_count(n)}}));
}

QStringList limit_labels() {
  QStringList out;
  for (auto n : kNodeLimits) out << limit_label(n);
  return out;
}

QLabel* small_label(int px, const QColor& colour, QWidget* parent) {
  return ui::plain_label(QString(), px, 0, colour, parent);  // labels are crawled addresses
}

// The buttons of a pair are not in an exclusive group: a click flips just the one clicked, and
// refresh_texts sets both again from the state.
QPushButton* toggle_button(const QString& id, const QString& text, std::string_view icon, QWidget* parent) {
  auto* b = make_button(id, text, ButtonStyle::Plain, parent);
  b->setCheckable(true);
  if (!icon.empty()) b->setIcon(ui::lucide_icon(icon, ui::current_theme().role("foreground"), 14));
  return b;
}

// The graph as installed: edges with an end out of range are dropped.
backend::GraphData checked(backend::GraphData graph) {
  const auto n = graph.nodes.size();
  // With 3 nodes the valid indexes are 0 to 2, so an edge (1, 3) goes and (0, 2) stays. The nodes
  // are left alone, so labels and depths keep their indexes.
  std::erase_if(graph.edges, [n](const auto& e) { return e.first >= n || e.second >= n; });
  return graph;
}

}  // namespace

// The base class is initialised before the members, so it gets its copy of the handle before the
// move into backend_. The graph, the positions and the flag start as empty objects rather than
// null, because graph(), positions() and running() dereference them unchecked and refresh_texts
// below already reads them.
VisualiseScreen::VisualiseScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Visualise, backend, parent),
      backend_(std::move(backend)),
      graph_(std::make_shared<const backend::GraphData>()),
      positions_(std::make_shared<const Positions>()),
      running_(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName("screen-Visualise");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new ui::ScreenHeader({}, {}, nullptr, this);
  layout->addWidget(header_);
  layout->addWidget(build_toolbar());

  auto* stage = new QWidget(this);
  stage->setObjectName("viz-stage");
  canvas_ = new GraphCanvas(this, stage);
  const auto& t = ui::current_theme();
  const QString card = QString("background:%1;border:1px solid %2;border-radius:8px")
                           .arg(t.role("popover.background").name(), t.role("border").name());
  info_ = new QFrame(stage);
  info_->setObjectName("viz-info");
  info_->setStyleSheet(QString("#viz-info{%1}").arg(card));
  info_->setFixedWidth(300);
  auto* info = new QVBoxLayout(info_);
  info->setContentsMargins(12, 12, 12, 12);
  info->setSpacing(4);
  info_title_ = small_label(14, t.role("foreground"), info_);
  QFont tf = info_title_->font();
  tf.setWeight(QFont::DemiBold);
  info_title_->setFont(tf);
  info_title_->setWordWrap(true);
  info_lines_ = small_label(12, t.role("muted.foreground"), info_);
  info->addWidget(info_title_);
  info->addWidget(info_lines_);
  info_->hide();
  legend_ = new QFrame(stage);
  legend_->setObjectName("viz-legend");
  legend_->setStyleSheet(QString("#viz-legend{%1}").arg(card));
  new QHBoxLayout(legend_);
  empty_ = ui::empty_state(ui::lucide_icon("waypoints", t.role("muted.foreground"), 32), tr_key("visualise.empty.title"),
                           tr_key("visualise.empty.body"), stage);
  empty_->setObjectName("viz-empty");
  layout->addWidget(stage, 1);
  // The stage has no layout of its own: eventFilter places its children on each resize. It uses
  // the canvas, legend, info box and empty state without a null check, so the filter goes in after
  // they are made.
  stage->installEventFilter(this);

  tick_.setInterval(33);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // The flag is read before the positions are copied. If it drops between the two, still is true
    // and one more tick fetches the end result; in the other order the timer could stop on older
    // positions.
    const bool still = running_->load();
    sync_positions();
    if (!still) tick_.stop();  // the last pull after the layout settled
  });
  refresh_texts();
  refresh_legend();
}

// The worker's function takes no stop token, so the join in jthread's own destructor would not end
// the loop early. The flag has to be cleared first.
VisualiseScreen::~VisualiseScreen() { stop_layout(); }

QWidget* VisualiseScreen::build_toolbar() {
  const auto& t = ui::current_theme();
  auto* bar = new QFrame(this);
  bar->setObjectName("viz-toolbar");
  bar->setStyleSheet(QString("#viz-toolbar{border-bottom:1px solid %1}").arg(t.role("border").name()));
  // Two groups that share a row while it is wide enough; in a longer
  // language the statistics and view buttons move to a second row.
  auto* row = new ui::FlowLayout(bar, 4);
  row->setContentsMargins(20, 8, 20, 8);
  auto* choices = new QWidget(bar);
  choices->setObjectName("viz-choices");
  auto* left = new QHBoxLayout(choices);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(4);
  auto* view = new QWidget(bar);
  view->setObjectName("viz-view");
  auto* right = new QHBoxLayout(view);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(4);
  links_ = toggle_button("vz-links", tr_key("visualise.mode.links"), "waypoints", choices);
  dirs_ = toggle_button("vz-dirs", tr_key("visualise.mode.directories"), "folder-tree", choices);
  by_status_ = toggle_button("vz-status", tr_key("visualise.colour.status"), {}, choices);
  by_depth_ = toggle_button("vz-depth", tr_key("visualise.colour.depth"), {}, choices);
  // Entry 1 is kNodeLimits[1], 1500, the value max_nodes_ starts with; the two have to change
  // together.
  limit_ = new ui::ChoiceButton("vz-max", std::size_t{1}, limit_label(max_nodes_), limit_labels(), choices);
  stats_ = small_label(12, t.role("muted.foreground"), view);
  stats_->setObjectName("viz-stats");
  stats_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* in = zoom_in_ = icon_button("vz-in", "zoom-in", tr_key("visualise.zoom_in"), view);
  auto* out = zoom_out_ = icon_button("vz-out", "zoom-out", tr_key("visualise.zoom_out"), view);
  auto* fit = fit_ = icon_button("vz-fit", "maximize-2", tr_key("visualise.fit"), view);
  auto* again = relayout_ = make_button("vz-relayout", tr_key("visualise.relayout"), ButtonStyle::Plain, view);
  again->setIcon(ui::lucide_icon("refresh-cw", t.role("foreground"), 14));
  auto* colour_label = colour_label_ = small_label(14, t.role("muted.foreground"), choices);
  colour_label->setText(tr_key("visualise.colour_by"));
  left->addWidget(links_);
  left->addWidget(dirs_);
  left->addSpacing(12);
  left->addWidget(colour_label);
  left->addWidget(by_status_);
  left->addWidget(by_depth_);
  left->addWidget(limit_);
  right->addWidget(stats_);
  right->addWidget(in);
  right->addWidget(out);
  right->addWidget(fit);
  right->addWidget(again);
  row->addWidget(choices);
  row->addWidget(view);
  row->setAlignment(choices, Qt::AlignVCenter);
  row->setAlignment(view, Qt::AlignRight | Qt::AlignVCenter);
  connect(links_, &QPushButton::clicked, this, [this] { set_mode(GraphMode::Links); });
  connect(dirs_, &QPushButton::clicked, this, [this] { set_mode(GraphMode::Directories); });
  connect(by_status_, &QPushButton::clicked, this, [this] { set_colour_by(ColourBy::Status); });
  connect(by_depth_, &QPushButton::clicked, this, [this] { set_colour_by(ColourBy::Depth); });
  connect(limit_, &ui::ChoiceButton::chosen, this, &VisualiseScreen::set_node_limit);
  connect(in, &QPushButton::clicked, this, &VisualiseScreen::zoom_in);
  connect(out, &QPushButton::clicked, this, &VisualiseScreen::zoom_out);
  connect(fit, &QPushButton::clicked, this, &VisualiseScreen::fit_to_view);
  connect(again, &QPushButton::clicked, this, &VisualiseScreen::relayout);
  return bar;
}

bool VisualiseScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == canvas_->parentWidget()) {
    const QRect area = canvas_->parentWidget()->rect();
    // The canvas gets its new size before the fit below, which works from the canvas width and
    // height.
    canvas_->setGeometry(area);
    empty_->setGeometry(area);
    legend_->adjustSize();
    // Twelve pixels in from the bottom left corner: a legend 40 high on a stage 600 high goes to y
    // = 548.
    legend_->move(12, area.height() - legend_->height() - 12);
    legend_->raise();
    if (!info_->isHidden()) info_->move(area.width() - info_->width() - 12, 12);
    // A view the user has panned or zoomed keeps its pan and zoom through a resize; just a fitted
    // one is worked out again.
    if (auto_fit_) sync_positions();
  }
  return ScreenPage::eventFilter(watched, event);
}

// Loads afresh at each activation, which is how a mode staged while hidden takes effect. Hover,
// selection and the user's own pan and zoom are given up.
void VisualiseScreen::activated() { relayout(); }

void VisualiseScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  ScreenPage::changeEvent(event);
}

// Controls whose text was set once at construction are set again here. The header and the
// statistics come from refresh_texts, and the legend is rebuilt because one of its labels is
// translated.
void VisualiseScreen::retranslate() {
  links_->setText(tr_key("visualise.mode.links"));
  dirs_->setText(tr_key("visualise.mode.directories"));
  by_status_->setText(tr_key("visualise.colour.status"));
  by_depth_->setText(tr_key("visualise.colour.depth"));
  colour_label_->setText(tr_key("visualise.colour_by"));
  limit_->set_entries(limit_labels());
  limit_->set_fallback(limit_label(max_nodes_));
  zoom_in_->setToolTip(plain_tooltip(tr_key("visualise.zoom_in")));
  zoom_out_->setToolTip(plain_tooltip(tr_key("visualise.zoom_out")));
  fit_->setToolTip(plain_tooltip(tr_key("visualise.fit")));
  relayout_->setText(tr_key("visualise.relayout"));
  ui::set_empty_state_texts(empty_, tr_key("visualise.empty.title"), tr_key("visualise.empty.body"));
  refresh_texts();
  refresh_legend();
  // The screen may be hidden behind the settings screen: ask whether the box itself is hidden.
  if (!info_->isHidden()) refresh_info();
}

bool VisualiseScreen::stage(std::string_view key, std::string_view value) {
  if (key != "vmode") return false;
  // Any value other than "dirs" means the link graph, and the key still counts as handled.
  const GraphMode mode = value == "dirs" ? GraphMode::Directories : GraphMode::Links;
  // On the screen the graph follows the mode at once, as the mode buttons do;
  // hidden, it loads when the screen is shown.
  if (isVisible()) return set_mode(mode), true;
  mode_ = mode;
  refresh_texts();
  return true;
}

void VisualiseScreen::stop_layout() {
  // The flag has to drop before the join, or the join would wait until the layout settled by
  // itself. After the join no worker touches layout_->state, so the caller may replace it. Without
  // a worker this just clears the flag and stops the timer.
  running_->store(false);
  if (worker_.joinable()) worker_.join();  // at most one pass of two steps
  tick_.stop();
}

void VisualiseScreen::relayout() {
  stop_layout();
  hovered_.reset();
  selected_.reset();
  auto_fit_ = true;
  // True from here on although no worker exists yet: running() and settling() so cover the load as
  // well as the layout. A new flag object is made instead of setting the old one again.
  running_ = std::make_shared<std::atomic<bool>>(true);
  // The number travels with the load. If loads 4 and 5 are both under way and 4 arrives last,
  // install compares 4 with 5 and drops it.
  const std::uint64_t generation = ++generation_;
  ++loads_started_;
  auto b = backend_;
  const auto limit = max_nodes_;
  const bool dirs = mode_ == GraphMode::Directories;
  // The background part holds copies of the handle, the limit and the mode, and does not touch the
  // screen. The screen's members are used in the second function, which hands the result to
  // install.
  app::run_in_background(
      this, [b, limit, dirs] { return dirs ? b->structure_graph(limit) : b->link_graph(limit); },
      [this, generation](backend::GraphData graph) { install(generation, std::move(graph)); });
  refresh_texts();
}

void VisualiseScreen::install(std::uint64_t generation, backend::GraphData loaded) {
  if (generation != generation_) return;  // a newer load is on its way
  // After relayout the worker is already gone, but show_graph can come in the middle of a layout.
  // Assigning worker_ below would then wait for the old loop with its flag still set.
  stop_layout();
  auto graph = std::make_shared<const backend::GraphData>(checked(std::move(loaded)));
  std::vector<std::uint32_t> depths;
  depths.reserve(graph->nodes.size());
  for (const auto& n : graph->nodes) depths.push_back(n.depth);
  layout_ = std::make_shared<layout::SharedLayout>();
  layout_->state = layout::initial_state(depths, graph->edges);
  // Moved last, after the depths and edges have been read through the local pointer. The graph and
  // the positions are replaced together, so that one index means the same node in both.
  graph_ = std::move(graph);
  // No lock is needed here, as the worker for this layout has not started.
  positions_ = std::make_shared<const Positions>(layout_->state.positions);
  // A layout that counts as settled from the start gets no thread and no timer; the sync_positions
  // at the end shows it as it is.
  running_ = std::make_shared<std::atomic<bool>>(!layout::settled(layout_->state));
  if (running_->load()) {
    // The thread holds its own references to the flag and the layout, so both outlive a
    // replacement of the members, and it needs no pointer to the screen.
    worker_ = std::jthread([running = running_, shared = layout_] { layout::run_layout_loop(*running, *shared); });
    tick_.start();
  }
  sync_positions();
}

void VisualiseScreen::set_mode(GraphMode mode) {
  // A click on the mode shown unchecks its button: it is checked again.
  if (mode == mode_) return refresh_texts();
  mode_ = mode;
  relayout();
}

// Colour does not affect the layout, so the graph and its positions stay and a repaint is enough.
void VisualiseScreen::set_colour_by(ColourBy colour) {
  colour_by_ = colour;
  refresh_texts();
  refresh_legend();
  canvas_->update();
}

void VisualiseScreen::set_node_limit(std::size_t entry) {
  // The argument is an index into kNodeLimits, not a count: 2 gives 3000, and anything above 3
  // gives 6000.
  max_nodes_ = kNodeLimits[std::min<std::size_t>(entry, 3)];
  relayout();
}

void VisualiseScreen::sync_positions() {
  if (layout_) {
    // The worker writes the same state, so the copy is made under its mutex. Painting and hit
    // tests then read the copy without a lock.
    std::lock_guard lock(layout_->mu);
    positions_ = std::make_shared<const Positions>(layout_->state.positions);
  }
  if (auto_fit_) {
    // The bounds start inside out, so the first number sets both ends. NaN coordinates are
    // skipped, and with no usable point the minimum stays above the maximum and the range -1 to 1
    // is taken.
    float minx = std::numeric_limits<float>::infinity(), maxx = -minx, miny = minx, maxy = -minx;
    for (const auto& p : *positions_) {
      if (!std::isnan(p.x)) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
      if (!std::isnan(p.y)) miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    if (!(minx <= maxx)) minx = -1, maxx = 1;
    if (!(miny <= maxy)) miny = -1, maxy = 1;
    const float w = static_cast<float>(canvas_->width()), h = static_cast<float>(canvas_->height());
    // Leaves 40 pixels free on each side. A canvas 880 wide and x from -100 to 300 give 800 / 400
    // = 2. The lower bound of 1 on the span avoids a division by zero when the nodes share one
    // coordinate.
    const float zx = (std::max(w, 100.0f) - 80) / std::max(maxx - minx, 1.0f);
    const float zy = (std::max(h, 100.0f) - 80) / std::max(maxy - miny, 1.0f);
    zoom_ = std::clamp(std::min(zx, zy), kMinZoom, kMaxFitZoom);
    // Brings the middle of the bounds to the middle of the canvas. In the example above the pan is
    // -200, so x = 300 lands at 440 - 200 + 600 = 840, 40 from the right edge.
    pan_ = QPointF(-(minx + maxx) / 2 * zoom_, -(miny + maxy) / 2 * zoom_);
  }
  refresh_texts();
  canvas_->update();
}

// Radii grow more slowly than distances: at zoom 10 the factor is about 2.24, so nodes move apart
// as one zooms in.
float VisualiseScreen::radius_scale() const { return std::pow(zoom_, 0.35f); }

// A weight of 25 at scale 1 gives 5 * 1.1 + 2 = 7.5 pixels; 400 would give 24 and is cut to 14. A
// negative weight counts as 0, since its square root would be NaN.
float VisualiseScreen::node_radius(std::size_t node, float radius_scale) const {
  const float weight = std::max(graph_->nodes[node].size, 0.0f);
  return std::clamp((std::sqrt(weight) * 1.1f + 2) * radius_scale, 1.6f, 14.0f);
}

// The pan is in canvas pixels and is not multiplied by the zoom, which is why each zoom change has
// to adjust it. The index must be within the positions; it is not checked here.
QPointF VisualiseScreen::node_centre(std::size_t node) const {
  const auto& p = (*positions_)[node];
  return QPointF(canvas_->width() / 2.0 + pan_.x() + p.x * zoom_, canvas_->height() / 2.0 + pan_.y() + p.y * zoom_);
}

// Tests each node and takes the nearest one in reach, the lower index on a tie. Reach is the
// radius plus 3 pixels, so small nodes are easier to hit: with radius 5, a pointer 7 away counts,
// as 49 <= 64. A node at NaN fails the comparison and is not found.
std::optional<std::size_t> VisualiseScreen::node_at(QPointF pointer) const {
  std::optional<std::size_t> best;
  double best_d2 = 0;
  const std::size_t n = std::min(positions_->size(), graph_->nodes.size());
  const float scale = radius_scale();
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF d = node_centre(i) - pointer;
    const double d2 = d.x() * d.x() + d.y() * d.y();
    const double reach = node_radius(i, scale) + 3.0;
    if (d2 <= reach * reach && (!best || d2 < best_d2)) best = i, best_d2 = d2;
  }
  return best;
}

void VisualiseScreen::zoom_in() {
  const float z = std::clamp(zoom_ * 1.3f, kMinZoom, kMaxZoom);
  // Scaling the pan by the same ratio keeps the graph point at the canvas centre in place. The
  // ratio uses the clamped zoom, so at the limit it is 1 and nothing drifts. It needs the old
  // zoom_, so it comes before the assignment.
  pan_ *= z / zoom_;
  zoom_ = z;
  auto_fit_ = false;
  canvas_->update();
}

void VisualiseScreen::zoom_out() {
  // The factor is 1 / 1.3, so one step out undoes one step in, away from the limits.
  const float z = std::clamp(zoom_ * 0.7692308f, kMinZoom, kMaxZoom);
  pan_ *= z / zoom_;
  zoom_ = z;
  auto_fit_ = false;
  canvas_->update();
}

void VisualiseScreen::fit_to_view() {
  auto_fit_ = true;
  sync_positions();
}

void VisualiseScreen::wheel(QPointF pointer, float dy) {
  // A dy of 100 zooms by 1.4; -200 would give 0.2 and is held at 0.5, so one event at most halves
  // or doubles the zoom.
  const float z = std::clamp(zoom_ * std::clamp(1 + 0.004f * dy, 0.5f, 2.0f), kMinZoom, kMaxZoom);
  const QPointF c = pointer - QPointF(canvas_->width() / 2.0, canvas_->height() / 2.0);
  // Keeps the graph point under the pointer where it is. With c = 100, pan 20 and the zoom going
  // from 1 to 2, the pan becomes 100 - 80 * 2 = -60, and the point at 80 is still drawn at 80 * 2
  // - 60 = 100.
  pan_ = c - (c - pan_) * (z / zoom_);
  zoom_ = z;
  auto_fit_ = false;
  canvas_->update();
}

void VisualiseScreen::press(QPointF pointer) {
  dragging_ = true;
  drag_start_pointer_ = pointer;
  drag_start_pan_ = pan_;
  // A press on empty space clears the selection, and the info box falls back to the hovered node.
  selected_ = node_at(pointer);
  refresh_info();
  canvas_->update();
}

void VisualiseScreen::move(QPointF pointer, bool left_held) {
  if (left_held && dragging_) {
    // Worked out from where the drag began rather than added up from move to move, so rounding
    // does not build up. Auto fit goes off, or the next timer tick would overwrite the pan.
    pan_ = drag_start_pan_ + (pointer - drag_start_pointer_);
    auto_fit_ = false;
  } else {
    // A move without the left button ends the drag even if no release arrived.
    dragging_ = false;
    hovered_ = node_at(pointer);
    refresh_info();
  }
  canvas_->update();
}

void VisualiseScreen::release() { dragging_ = false; }

void VisualiseScreen::refresh_info() {
  // A selected node wins over a hovered one, so the box stays on it while the pointer passes over
  // others.
  const auto node = selected_ ? selected_ : hovered_;
  if (!node || *node >= graph_->nodes.size()) return info_->hide();
  const auto& n = graph_->nodes[*node];
  QString title = *node < graph_->labels.size() ? qs(graph_->labels[*node]) : QString();
  // Without an entry in folder_pages the title is the label alone.
  if (*node < graph_->folder_pages.size()) {
    const auto pages = graph_->folder_pages[*node];
    title += "  (" + qs(i18n::translate_with_args("visualise.nodes", pages, {{"n", i18n::format_count(pages)}})) + ")";
  }
  info_title_->setText(title);
  QStringList lines;
  lines << qs(i18n::translate_key("visualise.info.status", std::nullopt, {{"n", std::to_string(n.status)}}));
  lines << qs(i18n::translate_key("visualise.info.depth", std::nullopt, {{"n", std::to_string(n.depth)}}));
  if (mode_ == GraphMode::Links)
    lines << qs(i18n::translate_key("visualise.info.inlink_weight", std::nullopt,
                                    {{"n", ui::locale_fixed(n.size, 1)}}));
  else
    lines << tr_key("visualise.info.directory");
  info_lines_->setText(lines.join('\n'));
  // The width is fixed, so the height follows the wrapped title and the lines. On a stage 1000
  // wide the box goes to x = 1000 - 300 - 12 = 688.
  info_->adjustSize();
  info_->move(info_->parentWidget()->width() - info_->width() - 12, 12);
  info_->show();
  info_->raise();
}

void VisualiseScreen::refresh_texts() {
  auto* header = static_cast<ui::ScreenHeader*>(header_);
  const bool links = mode_ == GraphMode::Links;
  header->set_title(tr_key(links ? "visualise.title.links" : "visualise.title.directories"));
  header->set_subtitle(tr_key(links ? "visualise.subtitle.links" : "visualise.subtitle.directories"));
  links_->setChecked(links);
  dirs_->setChecked(!links);
  by_status_->setChecked(colour_by_ == ColourBy::Status);
  by_depth_->setChecked(colour_by_ == ColourBy::Depth);
  // Turns the limit back into its index, 3000 into 2. The value is found because max_nodes_ is set
  // from kNodeLimits alone, apart from its start value 1500, which is in the table too.
  limit_->set_selected(static_cast<std::size_t>(std::find(std::begin(kNodeLimits), std::end(kNodeLimits), max_nodes_) -
                                                std::begin(kNodeLimits)));
  const auto nodes = graph_->nodes.size(), edges = graph_->edges.size();
  // The nodes of the folder tree are folders; a page count there would name the wrong thing.
  const char* node_key = graph_->folder_pages.empty() ? "visualise.nodes" : "visualise.folders";
  const auto n_text = i18n::translate_with_args(node_key, nodes, {{"n", i18n::format_count(nodes)}});
  const auto e_text = i18n::translate_with_args("visualise.edges", edges, {{"n", i18n::format_count(edges)}});
  const auto stats = [&](const char* key) {
    return qs(i18n::translate_key(key, std::nullopt, {{"nodes", n_text}, {"edges", e_text}}));
  };
  stats_->setText(stats(running() ? "visualise.stats_running" : "visualise.stats"));
  // Room for "laying out…" all along, so the toolbar does not change rows when the layout settles.
  stats_->setMinimumWidth(stats_->fontMetrics().horizontalAdvance(stats("visualise.stats_running")) + 2);
  empty_->setVisible(graph_->nodes.empty());
}

void VisualiseScreen::refresh_legend() {
  auto* row = static_cast<QHBoxLayout*>(legend_->layout());
  while (auto* item = row->takeAt(0)) {
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted.
    delete item->widget();
    delete item;
  }
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  std::vector<std::pair<QColor, QString>> entries;
  if (colour_by_ == ColourBy::Status)
    entries = {{status_colour(200), "2xx"}, {status_colour(301), "3xx"}, {status_colour(404), "4xx, 5xx"},
               {status_colour(0), tr_key("visualise.legend.no_response")}};
  else
    entries = {{depth_colour(0), "0"}, {depth_colour(1), "1"}, {depth_colour(2), "2"}, {depth_colour(3), "3"},
               {depth_colour(4), "4+"}};
  for (const auto& [colour, label] : entries) {
    auto* entry = small_label(12, ui::current_theme().role("foreground"), legend_);
    // Rich text lets the dot have a colour of its own; the label is therefore escaped before it
    // goes into the markup.
    entry->setTextFormat(Qt::RichText);
    entry->setText(QString("<span style='color:%1'>\u25cf</span> %2").arg(colour.name(), label.toHtmlEscaped()));
    row->addWidget(entry);
    // Qt keeps a child added to an already visible parent hidden until it is shown.
    entry->show();
  }
  legend_->adjustSize();
}

}  // namespace brinvalk::desktop::screens::visualise
