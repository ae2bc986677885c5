#pragma once
// The one horizontal tab bar of the desktop: as many tabs as fit, the active
// one always among them, and an "All tabs" menu with every tab and its count
// when some do not fit. The owner keeps the active index: a pick is only
// reported (`tab_selected`), and the owner passes the new index back.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;

namespace brinvalk::desktop::ui {

struct TabItem {
  std::string label;  // already translated
  std::optional<std::uint64_t> count;
  QIcon icon;  // null: none
  std::optional<QColor> label_colour;
};

// Pixels at weight 500: the count at one size smaller, the icon, the label,
// the padding, rounded up.
float tab_label_width(const TabItem& tab, const QFont& window_font, float text_size);

struct VisibleTabs {
  std::vector<std::size_t> indices;  // ascending; the active tab among them when it is valid
  bool overflowed = false;
  bool operator==(const VisibleTabs&) const = default;
};
VisibleTabs fit_visible_tabs(const std::vector<float>& widths, std::size_t active, float available,
                             float overflow_width);

// The room kept for the overflow button: max(width("All tabs") × 1.06 + 64, 108).
float overflow_reserve(float font_size);
// Width jitter of 2 px or less lays nothing out again.
bool width_changed(float previous, float now);

// An indicator colour for each theme mode, picked when the strip is drawn, so
// a theme switch needs nothing from the owner.
struct TabAccent {
  QRgb dark;
  QRgb light;
};
// The results strips of the crawl and AI pages screens.
inline constexpr TabAccent kResultsTabAccent{0xFF7A45, 0xE05B26};

struct TabMenuEntry {
  QString text;  // "label  (count)" with the locale's grouping, or the label alone
  bool checked = false;
  bool operator==(const TabMenuEntry&) const = default;
};
std::vector<TabMenuEntry> tab_menu_entries(const std::vector<TabItem>& tabs, std::size_t active);

class TabStrip : public QWidget {
  Q_OBJECT
 public:
  // Element names: "<strip id>-<index>" for a tab, "<strip id>-10000" for the
  // overflow button. The strip is at least 34 px high.
  TabStrip(const QString& strip_id, float font_size, float height, QWidget* parent = nullptr);

  void set_tabs(std::vector<TabItem> tabs, std::size_t active);
  // An index past the end marks no tab active.
  void set_active(std::size_t active);
  // The active tab's indicator; absent = the theme's primary colour.
  void set_accent(std::optional<TabAccent> accent);
  // The indicator colour under the current theme.
  QColor accent_colour() const;
  float font_size() const { return font_size_; }
  float requested_height() const { return height_; }

  const std::vector<TabItem>& tabs() const { return tabs_; }
  std::size_t active() const { return active_; }
  const VisibleTabs& visible() const { return visible_; }
  // The width the tabs were last fitted to (640 before the first resize).
  float fitted_width() const { return fitted_width_; }
  QToolButton* overflow_button() const { return overflow_; }
  QMenu* overflow_menu() const { return menu_; }
  QWidget* tab_widget(std::size_t index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void tab_selected(std::size_t index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class TabButton;
  void rebuild();
  void relayout();
  void fill_menu();
  int strip_height() const;
  int tab_height() const;
  int overflow_x(int button_width) const;

  QString id_;
  float font_size_;
  float height_;
  std::vector<TabItem> tabs_;
  std::vector<float> widths_;
  float reserve_ = 108;
  std::size_t active_ = 0;
  std::optional<TabAccent> accent_;
  float fitted_width_ = 640;
  VisibleTabs visible_;
  int tabs_end_ = 0;  // right edge of the last tab shown
  std::vector<QWidget*> buttons_;
  QToolButton* overflow_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace brinvalk::desktop::ui
