#pragma once
// What every tab strip shares: a tab's measured width, which tabs stay
// visible beside the overflow control, the busy spinner, and the two entries
// of the crawl screen's export menu.
#include <QFont>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QVariantAnimation;

namespace brinvalk::desktop::app {

struct TabDescriptor {
  std::string title;
  std::optional<std::uint64_t> count;
  bool has_icon = false;
};

// Pixels: the count at one size smaller, the icon, the title, rounded up.
float tab_label_width(const TabDescriptor& tab, const QFont& window_font, float text_size);

struct VisibleTabs {
  std::vector<std::size_t> indices;  // ascending; the selected tab among them when it is valid
  bool overflowed = false;
  bool operator==(const VisibleTabs&) const = default;
};
VisibleTabs fit_visible_tabs(const std::vector<float>& widths, std::size_t selected, float available,
                             float overflow_width);

// The loader icon turning once every 1.8 s while shown.
class Spinner : public QWidget {
 public:
  Spinner(const QColor& colour, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  QVariantAnimation* turn_;
};

// Appends "Export current view…" and "Export all tabs…", which dispatch
// ExportView and ExportAllTabs on `target` (the main window).
QMenu* export_menu_items(QMenu* menu, class BrinvalkApp* target);

}  // namespace brinvalk::desktop::app
