/*
 * Draws response-time buckets as a bar chart with a heading and two totals, or an empty state when
 * there is nothing to chart. SpeedTab keeps the buckets as the backend sent them and hands a copy
 * to SpeedChart, which adapts the labels to the language. The chart stores no geometry: painting,
 * hover and tooltips each work it out from the buckets, the font and the widget's size, so they
 * agree after a resize. A language or palette change rebuilds the empty state and sets the texts
 * again.
 */
#include "screens/crawl/panel/speed_tab.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr double kAxisWidth = 40,  // the least; wider for longer counts
                  kLabelHeight = 18, kTop = 8;
constexpr double kSlant = 0.7071;  // sin and cos of 45°

// 1, 2 or 5 times a power of ten, at least a quarter of `most`.
double grid_step(double most) {
  // Counts are whole numbers, so the step never drops below 1.
  if (most <= 4) return 1;
  const double raw = most / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // For a highest count of 130 the raw step is 32.5 and the power 10; 10 and 20 are too small, so
  // the step is 50. A step of at least a quarter leaves at most four intervals above zero.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

QLabel* sized_label(double px, int weight, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(static_cast<int>(px));
  // A weight of 0 keeps the weight of the inherited font.
  if (weight) f.setWeight(static_cast<QFont::Weight>(weight));
  l->setFont(f);
  return l;
}

}  // namespace

SpeedChart::SpeedChart(QWidget* parent) : QWidget(parent) {
  setObjectName("speed-chart");
  setFixedHeight(220);
  // Without tracking, move events would arrive only while a button is held, and hovering would not
  // highlight a bar.
  setMouseTracking(true);
}

void SpeedChart::set_buckets(std::vector<backend::ResponseBucket> buckets) {
  // The backend writes "1.5s"; the axis follows the interface language.
  for (auto& b : buckets) b.label = ui::locale_decimal_point(std::move(b.label));
  // Compared after the labels are adapted, so a language change that alters them still gets
  // through, while the same data in the same language costs no repaint.
  if (buckets == buckets_) return;
  buckets_ = std::move(buckets);
  // The hovered index belongs to the old list and could point at another bar, or past the end, in
  // the new one.
  hovered_.reset();
  update();
}

QFont SpeedChart::text_font() const {
  QFont f = font();
  f.setPixelSize(11);
  return f;
}

double SpeedChart::widest_label() const {
  const QFontMetricsF fm(text_font());
  double widest = 0;
  for (const auto& b : buckets_) widest = std::max(widest, fm.horizontalAdvance(qs(b.label)));
  return widest;
}

double SpeedChart::axis_width() const {
  // Measures the topmost grid label. Of the 8 px added, 6 are the gap paintEvent() leaves between
  // the label and the plot.
  const auto top = static_cast<std::uint64_t>(axis_top());
  return std::max(kAxisWidth, QFontMetricsF(text_font()).horizontalAdvance(qs(i18n::format_count(top))) + 8);
}

// Works out the band itself and does not ask plot_rect(), which calls this method and would
// recurse. The width must therefore follow the same formula as there. At 340 px with an axis of 40
// and 12 buckets a band is 24.7 px, so labels wider than 20.7 px are slanted.
bool SpeedChart::slanted() const {
  if (buckets_.empty()) return false;
  const double band = std::max(0.0, width() - axis_width() - 4) / static_cast<double>(buckets_.size());
  return widest_label() > band - 4;
}

QRectF SpeedChart::plot_rect() const {
  // A text turned by 45° takes (width + height) × 0.7071 in height: 40 px wide and 14 px high
  // needs about 38 px, plus 4 px of gap. The plot gives up that room, as the widget's height is
  // fixed.
  const double labels =
      slanted() ? (widest_label() + QFontMetricsF(text_font()).height()) * kSlant + 4 : kLabelHeight;
  const double axis = axis_width();
  return QRectF(axis, kTop, std::max(0.0, width() - axis - 4), std::max(0.0, height() - kTop - labels));
}

double SpeedChart::axis_top() const {
  std::uint64_t most = 0;
  for (const auto& b : buckets_) most = std::max(most, b.count);
  const double step = grid_step(static_cast<double>(most));
  // Rounds the highest count up to a whole step: 130 with a step of 50 gives 150. When all counts
  // are 0 the top is one step, never 0, so dividing by it is sound.
  return std::max(step, std::ceil(static_cast<double>(most) / step) * step);
}

QRectF SpeedChart::bar_rect(std::size_t i) const {
  const QRectF plot = plot_rect();
  if (buckets_.empty() || i >= buckets_.size()) return {};
  const double band = plot.width() / static_cast<double>(buckets_.size());
  // The bar takes 70% of its band, at most 48 px, and is centred in it. In a 25 px band it is 17.5
  // px wide with 3.75 px on either side.
  const double w = std::min(band * 0.7, 48.0);
  const double h = plot.height() * static_cast<double>(buckets_[i].count) / axis_top();
  const double x = plot.left() + band * static_cast<double>(i) + (band - w) / 2;
  return QRectF(x, plot.bottom() - h, w, h);
}

// The whole height of a band counts, not just its bar, so a bucket with a low or zero count can
// still be hovered.
std::optional<std::size_t> SpeedChart::bar_at(QPoint p) const {
  const QRectF plot = plot_rect();
  if (buckets_.empty() || !plot.contains(p)) return std::nullopt;
  const double band = plot.width() / static_cast<double>(buckets_.size());
  const auto i = static_cast<std::size_t>((p.x() - plot.left()) / band);
  // A point on the plot's right edge counts as inside and would give an index one past the last
  // bucket.
  return i < buckets_.size() ? std::optional(i) : std::nullopt;
}

void SpeedChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& theme = ui::current_theme();
  const QColor muted = theme.role("muted.foreground");
  const QRectF plot = plot_rect();
  p.setFont(text_font());
  if (buckets_.empty()) return;

  std::uint64_t most = 0;
  for (const auto& b : buckets_) most = std::max(most, b.count);
  const double step = grid_step(static_cast<double>(most)), top = axis_top();
  // The half step of slack keeps the top grid line even if the repeated addition is slightly off.
  for (double v = 0; v <= top + step / 2; v += step) {
    const double y = plot.bottom() - plot.height() * v / top;
    p.setPen(QPen(theme.role("chart.grid"), 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(muted);
    p.drawText(QRectF(0, y - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               qs(i18n::format_count(static_cast<std::uint64_t>(v))));
  }
  const QColor fill = theme.role("chart.1");
  const double band = plot.width() / static_cast<double>(buckets_.size());
  const bool slant = slanted();
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    const QRectF bar = bar_rect(i);
    p.setPen(Qt::NoPen);
    // With no bar hovered the optional is empty and equals no index.
    p.setBrush(hovered_ == i ? fill.lighter(120) : fill);
    p.drawRoundedRect(bar, 2, 2);
    p.setPen(muted);
    const QString text = qs(buckets_[i].label);
    if (!slant) {
      const QRectF label(plot.left() + band * static_cast<double>(i), plot.bottom() + 2, band, kLabelHeight - 2);
      p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text);
      continue;
    }
    // Slanted down to the left, ending under the bar's centre.
    p.save();
    // Moves the origin under the bar's centre and then turns it, so a text box that ends at x = 0
    // has its end at that point. The save and restore keep the turn from carrying over to the next
    // bar.
    p.translate(plot.left() + band * (static_cast<double>(i) + 0.5), plot.bottom() + 4);
    p.rotate(-45);
    const double w = p.fontMetrics().horizontalAdvance(text) + 2.0, h = p.fontMetrics().height();
    p.drawText(QRectF(-w, -h / 2, w, h), Qt::AlignRight | Qt::AlignVCenter, text);
    p.restore();
  }
}

bool SpeedChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (auto i = bar_at(help->pos())) {
      const auto& b = buckets_[*i];
      QToolTip::showText(help->globalPos(),
                         qs(b.label) + "\n" + qs(i18n::translate_key("crawl.timings.urls")) + ": " +
                             qs(i18n::format_count(b.count)),
                         this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void SpeedChart::mouseMoveEvent(QMouseEvent* event) {
  const auto i = bar_at(event->position().toPoint());
  if (i != hovered_) {
    hovered_ = i;
    update();
  }
}

void SpeedChart::leaveEvent(QEvent*) {
  hovered_.reset();
  update();
}

SpeedTab::SpeedTab(QWidget* parent) : QWidget(parent) {
  setObjectName("right-timings");
  stack_ = new QStackedLayout(this);
  chart_page_ = new QWidget(this);
  auto* col = new QVBoxLayout(chart_page_);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(12);
  heading_ = sized_label(12, 0, chart_page_);
  heading_->setForegroundRole(QPalette::PlaceholderText);
  heading_->setWordWrap(true);
  chart_ = new SpeedChart(chart_page_);
  col->addWidget(heading_);
  col->addWidget(chart_);
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  // Both blocks have the same build: stats_[i][0] is the caption and stats_[i][1] the number below
  // it. redraw() fills them in this order, URLs first and slow ones second.
  const char* ids[] = {"timings-urls", "timings-slow"};
  for (int i = 0; i < 2; ++i) {
    auto* block = new QWidget(chart_page_);
    block->setObjectName(ids[i]);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    stats_[i][0] = sized_label(12, 0, block);
    stats_[i][0]->setForegroundRole(QPalette::PlaceholderText);
    stats_[i][1] = sized_label(18, QFont::DemiBold, block);
    v->addWidget(stats_[i][0]);
    v->addWidget(stats_[i][1]);
    row->addWidget(block);
  }
  row->addStretch(1);
  col->addLayout(row);
  col->addStretch(1);
  stack_->addWidget(chart_page_);
  // Adds the empty state to the stack and picks the page to show before any data arrives.
  redraw();
}

void SpeedTab::update_from(const std::vector<backend::ResponseBucket>& buckets) {
  if (buckets == buckets_ && empty_) return;
  buckets_ = buckets;
  redraw();
}

void SpeedTab::changeEvent(QEvent* event) {
  // Later: a theme change is still walking the widgets this would replace.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The empty state is built anew, not retranslated. Clearing the pointer is what makes
          // redraw() create the next one, and as the call is tied to this tab, it is dropped if
          // the tab is destroyed first.
          if (empty_) empty_->deleteLater();
          empty_ = nullptr;
          redraw();
        },
        Qt::QueuedConnection);
  QWidget::changeEvent(event);
}

void SpeedTab::redraw() {
  if (!empty_) {
    empty_ = tables::keyed_empty_state("chart-column", "crawl.timings.none.title", "crawl.timings.none.body", this);
    empty_->setObjectName("timings-empty");
    stack_->addWidget(empty_);
  }
  // The chart page keeps its old contents while hidden; they are set again before it shows the
  // next data.
  if (speed_chart_empty(buckets_)) {
    stack_->setCurrentWidget(empty_);
    return;
  }
  stack_->setCurrentWidget(chart_page_);
  heading_->setText(qs(i18n::translate_key("crawl.timings.heading")));
  chart_->set_buckets(buckets_);
  const auto totals = speed_totals(buckets_);
  stats_[0][0]->setText(qs(i18n::translate_key("crawl.timings.urls")));
  stats_[0][1]->setText(qs(i18n::format_count(totals.urls)));
  stats_[1][0]->setText(qs(i18n::translate_key("crawl.timings.slow")));
  stats_[1][1]->setText(qs(i18n::format_count(totals.slow)));
}

}  // namespace brinvalk::desktop::screens::crawl
