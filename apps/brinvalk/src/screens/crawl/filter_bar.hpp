#pragma once
// The filter bar over the results table: fit columns, the active view's
// filter menus with their counts, the search box and the export menu.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "screens/crawl/screen_state.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace brinvalk::desktop::ui {
class ChoiceButton;
}

namespace brinvalk::desktop::screens::crawl {

// What the bar asks of the screen.
struct FilterBarHooks {
  std::function<void()> fit_columns;
  std::function<void(core::TabId, std::string)> select_filter;
  std::function<void(std::uint8_t)> broken_filter;
  std::function<void(std::uint8_t)> imported_filter;
  std::function<void(std::uint8_t)> bot_filter;
  std::function<void(std::optional<std::string>)> choose_source;  // none: all sources
  std::function<void(std::optional<std::string>)> choose_bot;     // none: all bots
  std::function<void(const std::string&)> search;
  std::function<void(bool all_tabs)> export_view;
};

// The current filter codes and choices of the side tables, read from their
// models, with what the choosers offer.
struct SideFilters {
  std::uint8_t broken = 0, imported = 0, bot = 0;
  std::optional<std::string> chosen_bot;  // none: all bots
  std::optional<std::string> chosen_source;
  std::vector<std::string> sources;  // import source names, in list order
  std::vector<std::string> bots;     // bot ids with hits, in list order
};

class FilterBar : public QWidget {
  Q_OBJECT
 public:
  FilterBar(FilterBarHooks hooks, QWidget* parent);
  void update_from(const CrawlScreenState& state, const SideFilters& filters);
  QLineEdit* search() const { return search_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fill_menu();
  void retranslate();
  void apply_icons();

  FilterBarHooks hooks_;
  const CrawlScreenState* state_ = nullptr;
  SideFilters filters_;
  QToolButton* fit_ = nullptr;
  QToolButton* filter_ = nullptr;
  QLabel* badge_ = nullptr;  // the class of a finding filter
  ui::ChoiceButton* source_ = nullptr;
  ui::ChoiceButton* bot_ = nullptr;
  QMenu* menu_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* search_icon_ = nullptr;
  QToolButton* export_ = nullptr;
};

// Shown while filters are on and there is something to narrow.
bool filter_bar_wanted(const CrawlScreenState& s);
// The bar is hidden while the active table is still narrowed (a filter, a
// chosen bot or a search): the filter toggle then carries a dot.
bool hidden_filter_active(const CrawlScreenState& s, const SideFilters& filters);

}  // namespace brinvalk::desktop::screens::crawl
