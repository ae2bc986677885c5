#pragma once
// The left column: the header row of logo, name and tagline (a click toggles
// the sidebar), the eleven screens under three headings, and the restart
// entry of a staged update.
// It folds to a 48-pixel icon rail and animates between the two widths.
#include <QPropertyAnimation>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/screens.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brinvalk::desktop::app {

inline constexpr int kSidebarAutoCollapseBelow = 1180;  // window width in pixels
inline constexpr int kSidebarCollapsedWidth = 48;
inline constexpr int kSidebarExpandedWidth = 190;

enum class SidebarOverride : std::uint8_t { Expanded = 0, Collapsed = 1, Unset = 2 };

// The effective state: the user's choice once made, else the window's width.
bool sidebar_collapsed(SidebarOverride choice, double window_width);
// The opening and closing curve: ease-in-out cubic of t limited to [0, 1].
double sidebar_curve(double t);

struct SidebarEntry {
  std::string_view group_key;
  std::string_view key;
  ScreenId id;
  std::string_view icon;
};
// In display order (AI pages second).
const std::vector<SidebarEntry>& sidebar_entries();

class Sidebar : public QWidget {
  Q_OBJECT
 public:
  explicit Sidebar(QWidget* parent);
  // Animated unless the widget is hidden.
  void set_collapsed(bool collapsed);
  bool collapsed() const { return collapsed_; }
  void set_active(ScreenId id);
  // The staged version to offer a restart into, or none.
  void set_update_ready(std::optional<std::string> version);
  void retranslate();
  QToolButton* entry_button(ScreenId id) const;
  QToolButton* logo_button() const { return logo_; }  // the header row
  QLabel* name_label() const { return name_; }
  QLabel* tagline_label() const { return tagline_; }
  QToolButton* restart_button() const { return restart_; }

 Q_SIGNALS:
  void screen_chosen(ScreenId id);
  void toggle_requested();
  void restart_requested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void relayout();
  int fit_header();  // sizes the header row; answers where its texts start

  bool collapsed_ = false;
  int column_spacing_ = 2;  // between the rows of the column
  ScreenId active_ = ScreenId::Crawl;
  std::optional<std::string> update_version_;
  QToolButton* logo_;  // the whole header row
  QLabel* mark_;
  QLabel* name_;
  QLabel* tagline_;
  std::vector<QLabel*> headings_;
  std::vector<std::pair<ScreenId, QToolButton*>> entries_;
  QLabel* update_text_;
  QToolButton* restart_;
  QPointer<QPropertyAnimation> animation_;
};

}  // namespace brinvalk::desktop::app
