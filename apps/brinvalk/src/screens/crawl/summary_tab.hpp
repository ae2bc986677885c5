#pragma once
// The right panel's Summary tab: health score and level, the crawl id with
// its copy button, the headline counts, the findings of each class, and
// every results tab with its count, opening to its filters.
#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screens/crawl/screen_state.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brinvalk::desktop::screens::crawl {

namespace panel {
class ClickRow;
class MeterBar;
}

enum class HealthLevel : std::uint8_t { Good, Fair, Poor };
// 80 and up good, 50-79 fair, below poor.
HealthLevel health_level(std::uint8_t score);
std::string_view health_level_key(HealthLevel level);
// The first `n` characters and "…" when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t n);
// A filter row's bar: count / scale, at least 4 % for a count above 0.
double filter_bar_fraction(std::uint64_t count, std::uint64_t scale);

struct SummaryHooks {
  std::function<void()> changed;  // an opened row toggled
  std::function<void(core::TabId, std::string)> select_results_tab;
  std::function<void()> open_rendering_settings;
};

class SummaryTab : public QWidget {
  Q_OBJECT
 public:
  SummaryTab(CrawlScreenState& state, SummaryHooks hooks, QWidget* parent);
  void update_view(const std::optional<std::string>& crawl_id);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct ListDrawn {
    std::map<std::string, std::uint64_t> counts;
    std::set<std::string> opened;
    core::TabId tab{};
    std::string filter_id;
    bool operator==(const ListDrawn&) const = default;
  };
  // A row as drawn in the tab list, for changing its count and highlight in place.
  struct CountShown {
    std::string id;  // the filter the count is of
    QLabel* name = nullptr;
    QLabel* number = nullptr;
    panel::MeterBar* bar = nullptr;  // filter rows with a count only
    panel::ClickRow* row = nullptr;  // filter rows only
    core::TabId tab{};               // the tab the row is of
    bool filter_row = false;
    bool issue = false;  // a filter row's bar takes the warning colour
  };
  // A tab's row in the list, with its chevron and whether its filters show.
  struct SectionShown {
    core::TabId tab{};
    std::string label;  // its key in `opened_tabs`
    panel::ClickRow* header = nullptr;
    QLabel* chevron = nullptr;
    bool open = false;
  };
  void redraw();
  void build_chips();
  void build_tab_list();
  QPixmap chevron(bool expanded) const;
  // The filter rows of `tab`, from the layout's position `at` on.
  void add_filter_rows(core::TabId tab, int at);
  void drop_filter_rows(core::TabId tab);
  // New counts and the current tab and filter on the rows already drawn.
  void update_tab_list_rows();
  QWidget* bar_or_gap(std::uint64_t count, std::uint64_t scale, bool issue, QWidget* row) const;

  CrawlScreenState& state_;
  SummaryHooks hooks_;
  std::optional<std::string> crawl_id_;
  std::optional<ListDrawn> list_drawn_;
  std::vector<CountShown> counts_shown_;
  std::vector<SectionShown> sections_;
  std::optional<std::array<std::uint64_t, 3>> chips_drawn_;  // errors, notices, improvements
  QWidget* health_block_ = nullptr;
  QLabel* health_label_ = nullptr;
  QLabel* health_value_ = nullptr;
  QWidget* id_block_ = nullptr;
  QLabel* id_label_ = nullptr;
  QLabel* id_value_ = nullptr;
  QToolButton* copy_ = nullptr;
  QLabel* indicative_ = nullptr;
  QWidget* text_only_ = nullptr;
  QLabel* text_only_note_ = nullptr;
  QPushButton* open_rendering_ = nullptr;
  QLabel* tiles_[4][2] = {};
  QWidget* chips_ = nullptr;
  QWidget* tab_list_ = nullptr;
  QVBoxLayout* tab_column_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl
