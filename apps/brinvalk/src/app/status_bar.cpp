/*
 * Shows the state and figures of a crawl in one row and offers its errors in a menu. The
 * constructor lays out named items, and update_from is the single way new figures come in: it
 * stores the inputs, then sets the text, colour and visibility of each item. The error menu is
 * built from the stored inputs at each click, so it matches the figures last shown. Small painted
 * widgets draw the state dot and the progress track, and free functions format times and rates.
 */
#include "app/status_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "app/theme.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "ui/icons.hpp"
#include "ui/literal_text.hpp"

namespace brinvalk::desktop::app {
namespace {

using backend::CrawlState;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Pads to at least two digits: 7 becomes "07" and 42 stays "42".
std::string two(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Paints the progress track and its fill.
class ProgressTrack : public QWidget {
 public:
  explicit ProgressTrack(QWidget* parent) : QWidget(parent) { setFixedSize(120, 4); }
  void set_fraction(float f) {
    fraction_ = f;
    // Only schedules a repaint; the new fraction is drawn when paintEvent next runs.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(current_theme().role("muted.background"));
    p.drawRoundedRect(rect(), 2, 2);
    if (fraction_ > 0) {
      p.setBrush(current_theme().role("primary.background"));
      // The fill is a share of the track's 120 pixels: 0.25 paints 30 of them.
      p.drawRoundedRect(QRectF(0, 0, width() * double(fraction_), height()), 2, 2);
    }
  }

 private:
  float fraction_ = 0;
};

class Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
  // Setting this does not repaint, so whoever changes it must call update() afterwards.
  QColor colour;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(rect());
  }
};

std::string_view state_key(CrawlState s) {
  switch (s) {
    case CrawlState::Running: return "app.status.crawling";
    case CrawlState::Paused: return "app.status.paused";
    case CrawlState::Analysing: return "app.status.analysing";
    case CrawlState::Finished: return "app.status.finished";
    case CrawlState::Failed: return "app.status.failed";
    // Idle leaves the switch for the common return below, which also catches a value outside the
    // enumeration.
    case CrawlState::Idle: break;
  }
  return "app.status.idle";
}

QColor state_colour(CrawlState s) {
  const auto& t = current_theme();
  switch (s) {
    // The running state has a fixed colour for dark and one for light themes; the other states
    // take theirs from the theme's roles.
    case CrawlState::Running: return t.dark ? QColor(0x57, 0xC8, 0xFF) : QColor(0x00, 0x73, 0xB2);
    case CrawlState::Paused: return t.role("warning.background");
    case CrawlState::Analysing: return t.role("info.background");
    case CrawlState::Finished: return t.role("success.background");
    case CrawlState::Failed: return t.role("danger.background");
    case CrawlState::Idle: break;
  }
  return t.role("muted.foreground");
}

std::string count_arg(std::string_view key, std::uint64_t n) {
  return i18n::translate_key(key, std::nullopt, {{"n", i18n::format_count(n)}});
}

}  // namespace

std::string elapsed_text(double seconds) {
  std::uint64_t s = 0;
  // Converting a double that does not fit the integer type is undefined, so the range is checked
  // first and too large a value, infinity included, becomes the maximum. NaN fails both
  // comparisons and leaves s at 0, as a negative time does.
  if (seconds >= 18446744073709551615.0) s = std::numeric_limits<std::uint64_t>::max();
  else if (seconds > 0) s = static_cast<std::uint64_t>(seconds);
  // Fractions of a second are cut, not rounded: 75.9 gives "1:15". Hours appear from 3600 on, so
  // 3725 gives "1:02:05".
  if (s <= 3599) return std::to_string(s / 60) + ":" + two(s % 60);
  return std::to_string(s / 3600) + ":" + two((s % 3600) / 60) + ":" + two(s % 60);
}

std::string rate_text(double rate) {
  // The finite test comes before llround, whose result is unspecified for NaN and infinity. Rates
  // are rounded to whole numbers, so 2.5 gives "3" and 0.4 gives "0".
  if (!std::isfinite(rate) || rate <= 0) return "0";
  return std::to_string(static_cast<std::uint64_t>(std::llround(rate)));
}

std::optional<std::pair<std::string, std::string>> error_filter_entry(
    std::string_view filter_id, const std::map<std::string, std::uint64_t>& counts) {
  const auto* def = analysis::find_filter(filter_id);
  // An id the catalogue does not know gives no entry, whereas a known one without a count is
  // listed with 0.
  if (!def) return std::nullopt;
  std::uint64_t n = 0;
  if (auto it = counts.find(std::string(filter_id)); it != counts.end()) n = it->second;
  return std::pair{std::string(filter_id),
                   i18n::translate_key("app.status.errors_item", std::nullopt,
                                       {{"name", i18n::issue_filter_label(*def)}, {"count", i18n::format_count(n)}})};
}

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent), dot_(new Dot(this)), state_label_(new QLabel(this)), errors_(new QToolButton(this)),
      progress_(new ProgressTrack(this)), left_(new QHBoxLayout), right_(new QHBoxLayout) {
  setObjectName("brinvalk-status-bar");
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 3, 12, 3);
  QFont medium = state_label_->font();
  medium.setWeight(QFont::Medium);
  state_label_->setFont(medium);
  state_label_->setObjectName("status-state");
  left_->setSpacing(12);
  auto* state = new QHBoxLayout;
  state->setSpacing(6);
  state->addWidget(dot_);
  state->addWidget(state_label_);
  left_->addLayout(state);
  // Items stand in the order they are added, so the errors button and the progress track are
  // placed between these calls on purpose.
  item("status-crawled", "circle-check", false);
  item("status-queue", "hourglass", false);
  errors_->setObjectName("status-errors");
  errors_->setAutoRaise(true);
  errors_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  errors_->setIconSize(QSize(12, 12));
  connect(errors_, &QToolButton::clicked, this, &StatusBar::open_errors_menu);
  left_->addWidget(errors_);
  item("status-urls", "list-filter", false);
  left_->addWidget(progress_);
  row->addLayout(left_);
  row->addStretch(1);
  right_->setSpacing(12);
  row->addLayout(right_);
  for (auto [name, icon] : {std::pair{"status-rate", "gauge"}, {"status-threads", "cpu"},
                            {"status-memory", "memory-stick"}, {"status-db", "database"}, {"status-elapsed", "clock"}})
    item(name, icon, true);
  // Puts every item into its state for empty inputs. It must follow all the item calls, because
  // set_item looks the items up by name.
  update_from({});
}

// Makes one icon and text pair and registers it under its name. The two labels carry the object
// names "icon" and "text", by which set_item and item_text find them again; both are still empty
// here and are filled by set_item.
QWidget* StatusBar::item(const char* name, const char* icon, bool right) {
  auto* w = new QWidget(this);
  w->setObjectName(name);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  auto* i = new QLabel(w);
  i->setObjectName("icon");
  // Holds the icon's name, so that set_item can draw it again in another colour.
  i->setProperty("icon", icon);
  auto* t = new QLabel(w);
  t->setObjectName("text");
  t->setTextFormat(Qt::PlainText);
  h->addWidget(i);
  h->addWidget(t);
  (right ? right_ : left_)->addWidget(w);
  items_.emplace(name, w);
  return w;
}

QLabel* StatusBar::item_text(const char* name) const {
  auto it = items_.find(std::string_view(name));
  // An unknown name gives null here, while set_item throws for one.
  return it == items_.end() ? nullptr : it->second->findChild<QLabel*>("text");
}

void StatusBar::set_item(const char* name, bool visible, const std::string& text) {
  // The name must have been registered by item, since at() throws std::out_of_range otherwise.
  auto* w = items_.at(name);
  w->setVisible(visible);
  // A hidden item keeps its old text and icon; both are brought up to date the next time it is
  // shown.
  if (!visible) return;
  const QColor muted = current_theme().role("muted.foreground");
  auto* icon = w->findChild<QLabel*>("icon");
  // Drawn again only when the theme changed its colour.
  if (icon->property("colour").value<QColor>() != muted) {
    icon->setPixmap(ui::lucide_icon(icon->property("icon").toString().toStdString(), muted, 12).pixmap(12, 12));
    // Records the colour for the comparison above. Before the first drawing the property is unset
    // and reads as an invalid colour, so a valid theme colour leads to a drawing.
    icon->setProperty("colour", muted);
  }
  auto* label = w->findChild<QLabel*>("text");
  if (label->text() != qs(text)) label->setText(qs(text));
}

void StatusBar::update_from(const StatusInputs& in) {
  // The copy is kept for the error menu, which may be opened long after this call.
  inputs_ = in;
  const auto& p = in.progress;
  const auto& theme = current_theme();
  // The cast holds because the constructor puts a Dot behind this pointer.
  static_cast<Dot*>(dot_)->colour = state_colour(in.state);
  dot_->update();
  state_label_->setText(qs(i18n::translate_key(state_key(in.state))));

  set_item("status-crawled", true, count_arg("app.status.crawled", p.crawled));
  set_item("status-queue", true, count_arg("app.status.queue", p.queued));

  errors_->setText(qs(count_arg("app.status.errors", p.errors)));
  const bool errors = p.errors > 0;
  const QColor error_colour = errors ? theme.role("danger.background") : theme.role("muted.foreground");
  errors_->setEnabled(errors);
  errors_->setToolTip(errors ? qs(i18n::translate_key("app.status.errors_tip")) : QString());
  QFont f = errors_->font();
  f.setWeight(errors ? QFont::Medium : QFont::Normal);
  errors_->setFont(f);
  const auto sheet = QString("QToolButton { color: %1; border: none; }").arg(error_colour.name());
  // The sheet's text also records the last colour used, so the style and the icon are renewed only
  // when that colour changes, not on each update.
  if (errors_->styleSheet() != sheet) {
    errors_->setStyleSheet(sheet);
    errors_->setIcon(ui::lucide_icon("triangle-alert", error_colour, 12));
  }

  // at() throws for a missing key, so a filter without a count is taken as 0.
  const auto internal = in.filter_counts.contains("internal.all") ? in.filter_counts.at("internal.all") : 0;
  const auto external = in.filter_counts.contains("external.all") ? in.filter_counts.at("external.all") : 0;
  // The row count needs the crawl screen, a known view and at least one internal or external URL.
  // As the view is tested here, the code below may read rows_in_view whenever rows is true.
  const bool rows = in.crawl_screen_active && in.rows_in_view && (internal != 0 || external != 0);
  set_item("status-urls", rows,
           rows ? i18n::translate_with_args(in.rows_in_view->links ? "crawl.links" : "crawl.urls", in.rows_in_view->rows,
                                            {{"n", i18n::format_count(in.rows_in_view->rows)}})
                : std::string());
  if (auto* urls = items_.at("status-urls")) urls->setToolTip(qs(i18n::translate_key("app.status.view_urls_tip")));

  const bool moving = in.state == CrawlState::Running || in.state == CrawlState::Paused;
  progress_->setVisible(moving);
  const float total = float(p.crawled) + float(p.queued);
  // The fraction is the crawled share of all URLs known so far: 300 crawled and 100 queued give
  // 0.75. It can fall when the queue grows faster than the crawl. With nothing known yet it is 0,
  // which avoids dividing by zero.
  static_cast<ProgressTrack*>(progress_)->set_fraction(total > 0 ? float(p.crawled) / total : 0.0f);

  // Analysing still shows the rate and the threads, but not the progress track.
  const bool working = moving || in.state == CrawlState::Analysing;
  set_item("status-rate", working,
           i18n::translate_key("app.status.urls_per_sec", std::nullopt, {{"rate", rate_text(p.urls_per_sec)}}));
  set_item("status-threads", working, i18n::translate_with_args("app.status.threads", p.active_threads));
  set_item("status-memory", p.memory_bytes > 0,
           i18n::translate_key("app.status.memory", std::nullopt, {{"size", ui::format_bytes(p.memory_bytes)}}));
  set_item("status-db", p.db_bytes > 0,
           i18n::translate_key("app.status.db", std::nullopt, {{"size", ui::format_bytes(p.db_bytes)}}));
  set_item("status-elapsed", p.elapsed_secs > 0.0, elapsed_text(p.elapsed_secs));
}

std::vector<std::pair<std::string, std::string>> StatusBar::error_entries() const {
  std::vector<std::pair<std::string, std::string>> out;
  // Broken links come first and carry an empty id, the sign by which open_errors_menu tells them
  // from filters.
  if (inputs_.broken_links > 0)
    out.emplace_back("", i18n::translate_key("app.status.broken_links", std::nullopt,
                                             {{"count", i18n::format_count(inputs_.broken_links)}}));
  for (auto id : kErrorFilters)
    if (auto e = error_filter_entry(id, inputs_.filter_counts)) out.push_back(std::move(*e));
  return out;
}

void StatusBar::open_errors_menu() {
  if (inputs_.progress.errors == 0) return;
  auto* menu = new QMenu(this);
  menu->setObjectName("status-errors-menu");
  // Each click makes a new menu, so a closed one has to delete itself or they would pile up under
  // the status bar.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QColor fg = current_theme().role("foreground");
  for (auto& [id, text] : error_entries()) {
    // Qt reads a single "&" in an action's text as the mark of a shortcut key, so the labels are
    // converted first.
    auto* a = menu->addAction(ui::literal_ampersands(qs(text)));
    if (id.empty()) {
      a->setIcon(ui::lucide_icon("unlink", fg, 14));
      connect(a, &QAction::triggered, this, &StatusBar::broken_links_chosen);
    } else {
      // The id is captured as a copy, because the list of entries is gone after the loop and the
      // action fires later.
      connect(a, &QAction::triggered, this, [this, id = id] { Q_EMIT filter_chosen(id); });
    }
  }
  // Opens upwards: the menu's top is placed its own height above the button's top edge. popup
  // returns at once, without waiting for a choice.
  menu->popup(errors_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
}

}  // namespace brinvalk::desktop::app
