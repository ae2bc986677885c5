/*
 * Shows a row of tabs that moves whatever doesn't fit behind an overflow button, whose menu lists
 * every tab. New tabs, a font or a language change go through rebuild, which matches the buttons
 * to the items and measures them; relayout then picks and places those that fit, and fill_menu
 * lists them. A resize or a new active tab skips the measuring. Picking a tab only emits
 * tab_selected: the active tab changes when the owner calls set_tabs or set_active.
 */
#include "ui/tab_strip.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/text_width.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/text_measure.hpp"
#include "ui/theme_roles.hpp"
#include "ui/literal_text.hpp"

namespace brinvalk::desktop::ui {

namespace {

// Stands where a tab has its index in the object name, high enough to keep clear of the tabs' own
// names.
constexpr int kOverflowId = 10000;
// The 8 px padding after a tab's text, which holds nothing.
constexpr int kTabEndPadding = 8;

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QFont sized(QFont f, float px, QFont::Weight weight) {
  // Qt wants a whole pixel size above zero: 13.5 becomes 14, and anything below 1 becomes 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setWeight(weight);
  return f;
}

}  // namespace

// Must add up to what TabButton::paintEvent draws: 1 px of edge and 8 px of padding at either end
// (the 16 and the 2), the icon with its 5 px gap, and 4 px before the count. At text size 14 an
// icon adds 15 + 5 px. A change in one place needs the same change in the other.
float tab_label_width(const TabItem& tab, const QFont& window_font, float text_size) {
  QFont font = window_font;
  // Measured at the active tab's weight whatever the state, so picking another tab changes no
  // width and needs no new measuring.
  font.setWeight(QFont::Medium);
  const float count_part =
      tab.count ? measure_text_width(i18n::format_count(*tab.count), font, text_size - 1) + 4 : 0;
  const float icon_part = !tab.icon.isNull() ? std::round(text_size + 1) + 5 + 16 : 16;
  const float title_part = measure_text_width(tab.label, font, text_size);
  return std::ceil(count_part + (icon_part + title_part) + 2);
}

// Returns the indices to show, in order. Widths 100, 80, 60 and 90 in 300 px with 108 for the
// button leave a budget of 192, which takes tabs 0 and 1 (180). If tab 3 is active, tab 1 is
// dropped and 0 and 3 remain (190).
VisibleTabs fit_visible_tabs(const std::vector<float>& widths, std::size_t active, float available,
                             float overflow_width) {
  VisibleTabs out;
  float total = 0;
  for (float w : widths) total += w;
  // The button's width is only set aside once the tabs don't all fit; otherwise they may use the
  // full strip.
  if (available >= total) {
    for (std::size_t i = 0; i < widths.size(); ++i) out.indices.push_back(i);
    return out;
  }
  out.overflowed = true;
  const float budget = std::max(0.0f, available - overflow_width);
  float sum = 0;
  // Stops at the first tab that doesn't fit, even if a later one would, so the taken tabs are an
  // unbroken run from the first.
  for (std::size_t i = 0; i < widths.size() && sum + widths[i] <= budget; ++i) {
    sum += widths[i];
    out.indices.push_back(i);
  }
  // As the run starts at 0, an index below its length is already in it. An active index past the
  // end means no tab is active, and nothing is added.
  if (active >= widths.size() || active < out.indices.size()) return out;
  // Makes room for the active tab from the end of the taken ones.
  while (!out.indices.empty() && sum + widths[active] > budget) {
    sum -= widths[out.indices.back()];
    out.indices.pop_back();
  }
  // Added even when it is wider than the whole budget, so the active tab is shown in any case, if
  // need be alone.
  out.indices.push_back(active);
  return out;
}

float overflow_reserve(float font_size) {
  // The estimate gets 6 % of slack and 64 px for the rest of the button, with a floor of 108: a
  // label of 50 px reserves 117, one of 30 px the full 108.
  return std::max(estimate_text_width(i18n::translate_key("ui.tabs.all"), font_size) * 1.06f + 64, 108.0f);
}

bool width_changed(float previous, float now) { return std::abs(now - previous) > 2; }

std::vector<TabMenuEntry> tab_menu_entries(const std::vector<TabItem>& tabs, std::size_t active) {
  std::vector<TabMenuEntry> out;
  out.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const auto& t = tabs[i];
    const std::string text =
        t.count ? i18n::translate_key("ui.tabs.menu_item", std::nullopt,
                                      {{"label", t.label}, {"count", i18n::format_count(*t.count)}})
                : t.label;
    // Entries keep the order of the tabs, so an entry's position is its tab index; fill_menu
    // relies on this.
    out.push_back({qs(text), i == active});
  }
  return out;
}

// One tab: focusable, picked by a click or by Enter or Space while focused.
class TabButton : public QWidget {
 public:
  // The index is fixed for the button's life while the item behind it may change, so everything
  // drawn is looked up in the strip at paint time.
  TabButton(TabStrip* strip, std::size_t index) : QWidget(strip), strip_(strip), index_(index) {
    set_accessible_role(this, QAccessible::PageTab);  // before anything names it
    setObjectName(QString("%1-%2").arg(strip->id_).arg(index));
    // Reached by Tab; a click picks the tab without taking the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& theme = current_theme();
    const TabItem& t = tab();
    const bool active = index_ == strip_->active_;
    const bool lit = underMouse() || hasFocus();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px ring on pixel centres, sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (lit) {
      QPainterPath path;
      path.addRoundedRect(box, 4, 4);
      p.fillPath(path, theme.role("accent.background"));
      if (hasFocus()) {
        p.setPen(QPen(theme.role("ring"), 1));
        p.drawPath(path);
      }
    }
    const float fs = strip_->font_size_;
    // The left edge and padding that tab_label_width counts.
    float x = 1 + 8;
    if (!t.icon.isNull()) {
      const int size = static_cast<int>(std::round(fs + 1));
      t.icon.paint(&p, QRect(static_cast<int>(x), (height() - size) / 2, size, size));
      x += size + 5;
    }
    // An item's own colour wins over both the active and the hover colour.
    QColor label_colour = t.label_colour ? *t.label_colour
                          : (active || lit) ? theme.role("foreground")
                                            : theme.role("muted.foreground");
    const QFont label_font = sized(font(), fs, active ? QFont::Medium : QFont::Normal);
    p.setFont(label_font);
    p.setPen(label_colour);
    // Advances by the Medium width even when the label is drawn Normal, so the count doesn't shift
    // when the tab becomes active.
    const float label_w = measure_text_width(t.label, sized(font(), fs, QFont::Medium), fs);
    p.drawText(QRectF(x, 0, label_w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               qs(t.label));
    x += label_w + 4;
    if (t.count) {
      const QColor grey = theme.dark ? QColor(0x98989D) : QColor(0x526668);
      p.setFont(tabular_numbers_style(sized(font(), fs - 1, QFont::Medium)));
      p.setPen(active ? theme.role("foreground") : grey);
      p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 qs(i18n::format_count(*t.count)));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the tab picks nothing, so a press can be called off by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT strip_->tab_selected(index_);
  }
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space: Q_EMIT strip_->tab_selected(index_); return;
      default: QWidget::keyPressEvent(e);
    }
  }
  // Hover and focus both decide the highlight in paintEvent, so each change of them has to ask for
  // a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

 private:
  const TabItem& tab() const { return strip_->tabs_[index_]; }
  TabStrip* strip_;
  std::size_t index_;
};

TabStrip::TabStrip(const QString& strip_id, float font_size, float height, QWidget* parent)
    : QWidget(parent), id_(strip_id), font_size_(font_size), height_(height) {
  set_accessible_role(this, QAccessible::PageTabList);
  setObjectName(strip_id);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(strip_height());
  overflow_ = new QToolButton(this);
  overflow_->setObjectName(QString("%1-%2").arg(strip_id).arg(kOverflowId));
  overflow_->setAutoRaise(true);
  overflow_->setPopupMode(QToolButton::InstantPopup);
  overflow_->setCursor(Qt::PointingHandCursor);
  menu_ = new QMenu(overflow_);
  menu_->setObjectName(QString("%1-menu").arg(strip_id));
  // Wide enough for the long tab names it lists; tall lists scroll.
  menu_->setMinimumWidth(420);
  menu_->setMaximumHeight(420);
  menu_->setStyleSheet("QMenu { menu-scrollable: 1; }");
  overflow_->setMenu(menu_);
  overflow_->hide();
  // Comes last because rebuild works on the overflow button and its menu.
  rebuild();
}

// Never below 34 px; a height of 40 gives tabs of 30 px, centred with 5 px above and below.
int TabStrip::strip_height() const { return static_cast<int>(std::ceil(std::max(height_, 34.0f))); }
int TabStrip::tab_height() const { return std::max(strip_height() - 10, 22); }

QWidget* TabStrip::tab_widget(std::size_t index) const { return index < buttons_.size() ? buttons_[index] : nullptr; }

void TabStrip::set_tabs(std::vector<TabItem> tabs, std::size_t active) {
  tabs_ = std::move(tabs);
  active_ = active;
  rebuild();
}

void TabStrip::set_active(std::size_t active) {
  // Owners may call this freely: an unchanged index costs nothing. A new one needs a fresh fit, as
  // the active tab must be among those shown, and a new check mark in the menu.
  if (active == active_) return;
  active_ = active;
  relayout();
  fill_menu();
}

void TabStrip::set_accent(std::optional<TabAccent> accent) {
  accent_ = accent;
  update();
}

QColor TabStrip::accent_colour() const {
  const auto& theme = current_theme();
  if (!accent_) return theme.role("primary.background");
  // Chosen at each paint, so the accent follows a switch between light and dark.
  return QColor(theme.dark ? accent_->dark : accent_->light);
}

void TabStrip::rebuild() {
  // The tabs already there stay (a tab draws the item at its place): owners
  // set their tabs again on every pick, and a tab picked with Enter or Space
  // keeps the keyboard focus instead of being deleted under it.
  while (buttons_.size() > tabs_.size()) {
    // Taken from the back, so each remaining button keeps the place its index stands for.
    delete buttons_.back();
    buttons_.pop_back();
  }
  for (std::size_t i = buttons_.size(); i < tabs_.size(); ++i) buttons_.push_back(new TabButton(this, i));
  // Kept buttons are renamed too, since another tab may now stand at their place.
  for (std::size_t i = 0; i < tabs_.size(); ++i) buttons_[i]->setAccessibleName(qs(tabs_[i].label));
  // Focus follows the tabs from left to right, then the overflow button.
  QWidget* prev = nullptr;
  for (auto* b : buttons_) {
    if (prev) setTabOrder(prev, b);
    prev = b;
  }
  if (prev) setTabOrder(prev, overflow_);
  // Measured once per set of tabs; a resize only fits them again.
  widths_.clear();
  for (const auto& t : tabs_) widths_.push_back(tab_label_width(t, font(), font_size_));
  reserve_ = overflow_reserve(font_size_);
  overflow_->setText(qs(i18n::translate_key("ui.tabs.all")));
  overflow_->setToolTip(literal_tooltip(qs(i18n::translate_key("ui.tabs.show_every"))));
  overflow_->setFont(sized(font(), font_size_, QFont::Normal));
  overflow_->setFixedHeight(tab_height());
  // Needs the widths and the reserve from above, with one width for each button.
  relayout();
  fill_menu();
}

void TabStrip::relayout() {
  // Runs on the width last accepted by resizeEvent, not on the current one, which may differ by up
  // to 2 px.
  const auto& widths = widths_;
  visible_ = fit_visible_tabs(widths, active_, fitted_width_, reserve_);
  std::vector<bool> shown(buttons_.size(), false);
  for (std::size_t i : visible_.indices) shown[i] = true;
  const int h = tab_height();
  const int y = (strip_height() - h) / 2;
  float x = 0;
  // Only the tabs that leave are hidden: hiding a shown one would take the
  // keyboard focus from it.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    set_accessible_selected(buttons_[i], i == active_);
    if (!shown[i]) {
      buttons_[i]->hide();
      continue;
    }
    // tab_label_width rounds up to whole pixels, so the cast cuts nothing off.
    const int w = static_cast<int>(widths[i]);
    buttons_[i]->setGeometry(static_cast<int>(x), y, w, h);
    buttons_[i]->show();
    buttons_[i]->update();
    x += w;
  }
  // Must be set before overflow_x is called below, which reads it.
  tabs_end_ = static_cast<int>(x);
  overflow_->setVisible(visible_.overflowed);
  if (visible_.overflowed) {
    const int w = overflow_->sizeHint().width();
    overflow_->setGeometry(overflow_x(w), y, w, h);
  }
  update();
}

// At the right edge, but never over a tab's text: it may take the last tab's
// empty end padding, and an active tab wider than the strip leaves it past the
// edge, clipped, as the last thing in the row.
int TabStrip::overflow_x(int button_width) const {
  // With 400 px and a button of 100, the right-edge place is 296; tabs ending at 310 push the
  // button to 302.
  return std::max(tabs_end_ - kTabEndPadding, width() - 4 - button_width);
}

void TabStrip::fill_menu() {
  // Deletes the actions the menu owns, and their connections with them, so refilling leaves no
  // stale handlers.
  menu_->clear();
  const auto entries = tab_menu_entries(tabs_, active_);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* a = menu_->addAction(literal_ampersands(entries[i].text));
    a->setCheckable(true);
    a->setChecked(entries[i].checked);
    // The index is captured by value and counts all tabs, including those already visible in the
    // strip.
    connect(a, &QAction::triggered, this, [this, i] { Q_EMIT tab_selected(i); });
  }
}

QSize TabStrip::sizeHint() const { return {640, strip_height()}; }
// A minimum width of 0 lets the layout make the strip narrower than its tabs; the overflow button
// takes up the difference.
QSize TabStrip::minimumSizeHint() const { return {0, strip_height()}; }

void TabStrip::resizeEvent(QResizeEvent*) {
  // Compares with the width of the last fit, not of the last resize, so small steps add up: fitted
  // at 500, the strip stays as it is at 502 and is fitted again at 503.
  if (!width_changed(fitted_width_, static_cast<float>(width()))) {
    // The fit stays; the overflow button still follows the right edge.
    if (visible_.overflowed) overflow_->move(overflow_x(overflow_->width()), overflow_->y());
    return;
  }
  fitted_width_ = static_cast<float>(width());
  relayout();
}

void TabStrip::changeEvent(QEvent* event) {
  // Both can change the measured widths, and a new language also changes the button's text and the
  // menu.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) rebuild();
  QWidget::changeEvent(event);
}

void TabStrip::paintEvent(QPaintEvent*) {
  const auto& theme = current_theme();
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), theme.role("border"));
  // Without a visible active tab only the border is drawn.
  if (active_ < buttons_.size() && buttons_[active_]->isVisible()) {
    const QRect tab = buttons_[active_]->geometry();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // The accent lies over the border, 2 px high and inset 8 px at either end. It is painted on
    // the strip itself, in the gap the tabs leave below them, so they don't cover it.
    bar.addRoundedRect(QRectF(tab.left() + 8, height() - 2, tab.width() - 16, 2), 1, 1);
    p.fillPath(bar, accent_colour());
  }
}

}  // namespace brinvalk::desktop::ui
