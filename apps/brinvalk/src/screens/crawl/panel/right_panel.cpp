/*
 * Joins the tab strip and the five tab bodies and feeds them from the shared CrawlScreenState. A
 * click on the strip stores the chosen tab in the state and calls a hook; update_view then works
 * out the tab to show, refreshes that body alone and brings it to the front. The other bodies keep
 * their old content until their turn comes. The state is held by reference and must outlive the
 * panel.
 */
#include "screens/crawl/panel/right_panel.hpp"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "screens/crawl/panel/bots_tab.hpp"
#include "screens/crawl/panel/findings_tab.hpp"
#include "screens/crawl/panel/folders_tab.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/speed_tab.hpp"
#include "screens/crawl/summary_tab.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {

RightPanel::RightPanel(CrawlScreenState& state, PanelHooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), hooks_(std::move(hooks)) {
  setObjectName("right-panel");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(1, 0, 0, 0);  // the border on the left edge
  col->setSpacing(0);
  strip_ = new ui::TabStrip("right-tabs", 12, 34, this);
  // Queued: the redraw may rebuild the strip whose tab or menu entry is
  // still handling the click.
  connect(
      strip_, &ui::TabStrip::tab_selected, this,
      [this](std::size_t i) {
        // The call arrives later than the click, and order_ may have become shorter since then, as
        // when the Bots tab goes.
        if (i >= order_.size()) return;
        state_.right_tab = order_[i];
        hooks_.tab_chosen(order_[i]);
      },
      Qt::QueuedConnection);
  col->addWidget(strip_);
  body_ = new QStackedWidget(this);
  body_->setMinimumHeight(0);
  summary_ = new SummaryTab(state_, {hooks_.changed, hooks_.select_results_tab, hooks_.open_rendering_settings},
                            body_);
  findings_ = new FindingsTab(
      state_, {hooks_.changed, hooks_.select_results_tab, hooks_.accept, hooks_.restore, hooks_.ai_fix}, body_);
  bots_ = new BotsTab(hooks_.open_bot, body_);
  folders_ = new FoldersTab(
      [this](const std::string& path) {
        // erase() returns 0 when the path wasn't in the set, so one line closes an open folder and
        // opens a closed one. The tree itself is redrawn through update_view.
        if (!state_.opened_tabs.erase(path)) state_.opened_tabs.insert(path);
        hooks_.changed();
      },
      body_);
  speed_ = new SpeedTab(body_);
  for (QWidget* w : std::initializer_list<QWidget*>{summary_, findings_, bots_, folders_, speed_}) body_->addWidget(w);
  col->addWidget(body_, 1);
  setAutoFillBackground(true);
}

void RightPanel::update_strip() {
  // Kept as a member because the strip reports a click by position, which must be looked up in the
  // order last shown.
  order_ = right_tab_order(state_.has_log_data);
  shown_ = effective_right_tab(state_.right_tab, state_.has_log_data);
  const auto& theme = ui::current_theme();
  std::vector<ui::TabItem> items;
  std::string sig;
  std::size_t active = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const RightTab t = order_[i];
    // effective_right_tab returns only tabs that are in the order, so a match is found.
    if (t == shown_) active = i;
    ui::TabItem item{right_tab_label(t), std::nullopt,
                     ui::lucide_icon(right_tab_icon(t), theme.role("foreground"), 16), std::nullopt};
    if (t == RightTab::Bots)
      item.label_colour = theme.dark ? theme.role("primary.background") : QColor::fromHslF(0.0915f, 1.0f, 0.3f);
    sig += item.label + "|";
    items.push_back(std::move(item));
  }
  // The icons are tinted from the theme, so equal labels are not enough to keep the old tabs. The
  // active tab stays out of the signature, since set_active can move it without a rebuild.
  sig += theme.dark ? "d" : "l";
  if (sig == strip_sig_) {
    strip_->set_active(active);
    return;
  }
  strip_sig_ = std::move(sig);
  strip_->set_tabs(std::move(items), active);
}

void RightPanel::update_view(const std::optional<std::string>& crawl_id) {
  // Has to come first: it sets shown_, which the switch reads.
  update_strip();
  switch (shown_) {
    case RightTab::Findings:
      // Filled before it is brought to the front, as in the other cases, so old content doesn't
      // show.
      findings_->update_view();
      body_->setCurrentWidget(findings_);
      break;
    case RightTab::Bots:
      bots_->update_from(state_.bot_summaries_loaded, state_.bot_summaries);
      body_->setCurrentWidget(bots_);
      break;
    case RightTab::Folders:
      folders_->update_from(state_.folders, state_.opened_tabs);
      body_->setCurrentWidget(folders_);
      break;
    case RightTab::Speed:
      speed_->update_from(state_.speed_buckets);
      body_->setCurrentWidget(speed_);
      break;
    default:
      summary_->update_view(crawl_id);
      body_->setCurrentWidget(summary_);
  }
}

void RightPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fills the one-pixel column that the layout's left margin keeps clear of the children.
  p.fillRect(QRect(0, 0, 1, height()), ui::current_theme().role("border"));
}

void RightPanel::changeEvent(QEvent* event) {
  // A signature always ends in "d" or "l", so it never equals the empty one and the next
  // update_strip rebuilds the tabs. This also covers a palette change that stays within dark or
  // light.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) strip_sig_.clear();
  QWidget::changeEvent(event);
}

}  // namespace brinvalk::desktop::screens::crawl
