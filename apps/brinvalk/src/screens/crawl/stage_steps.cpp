// The screenshot mode's steps on the crawl screen: each drives the operation
// a user's click would.
#include <QLineEdit>
#include <iostream>

#include "app/shot_script.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/filter_bar.hpp"
#include "screens/crawl/import/import_menu.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"

namespace brinvalk::desktop::screens::crawl {

// A running crawl keeps loading; its shots are taken as it goes.
bool CrawlScreen::settling() const {
  if (backend::is_active(state_.crawl_state)) return false;
  // One outstanding load is enough to keep the shot waiting, and so is a first row that still has
  // to be selected.
  return open_checks_.waiting() || pages_->loading() ||
         detail_->state().phase == detail::DetailPanelState::Phase::Loading || state_.overview_reload.in_flight() ||
         first_row_to_select().has_value();
}

bool CrawlScreen::stage(std::string_view key, std::string_view value) {
  const auto number = [&](std::uint64_t fallback) { return app::step_number_or(value, fallback); };
  // The comma runs the call and then returns true, which marks the key as handled.
  if (key == "url") return set_start_url(std::string(value)), true;
  if (key == "start") return start_crawl_from_input(), true;
  if (key == "search") {
    // Typed into the box, as a user would: the shot shows the text it filters by.
    filter_bar_->search()->setText(QString::fromUtf8(value.data(), static_cast<int>(value.size())));
    return true;
  }
  if (key == "filter") return select_filter(std::string(value)), true;
  if (key == "tab") {
    // The value is matched against each tab's JSON word. A word that matches none still returns
    // true, so the step does nothing and never reaches stage_panel.
    for (std::size_t i = 0; i < core::kTabCount; ++i) {
      const auto tab = static_cast<core::TabId>(i);
      if (core::json::enum_word(tab) == value) return select_results_tab(tab, all_filter_id(tab)), true;
    }
    return true;
  }
  // The value is the whole filter id, such as "response_codes.client_error_4xx", not just its last
  // part.
  if (key == "showerrors") return select_results_tab(core::TabId::ResponseCodes, std::string(value)), true;
  if (key == "filters") {
    state_.show_filters = app::filter_bar_shown(value);
    update_view();
    return true;
  }
  if (key == "select") {
    // The limit comes before the cast so that a huge number stays a positive int: 5,000,000,000
    // becomes 1,073,741,824, which the row count check can then turn down.
    const int row = static_cast<int>(std::min<std::uint64_t>(number(0), 1u << 30));
    // A row past the end gets an empty target, so the log says false and the selection stays as it
    // is.
    const auto target = row < pages_->rowCount() ? pages_->row_target(row) : tables::RowTarget{};
    std::cerr << "select row " << row << ": record present = " << (target.url ? "true" : "false") << std::endl;
    if (target.url) pages_table_->view()->selectRow(row);
    return true;
  }
  if (key == "scroll") {
    const int row = static_cast<int>(std::min<std::uint64_t>(number(0), 1u << 30));
    // A row that is not there leaves the table where it is.
    if (row < pages_->rowCount()) pages_table_->view()->scrollTo(pages_->index(row, 0), QAbstractItemView::PositionAtTop);
    return true;
  }
  if (key == "sort") return pages_->header_clicked(static_cast<int>(std::min<std::uint64_t>(number(0), 1024))), true;
  if (key == "dtab") {
    state_.detail_tab = app::detail_tab_choice(value);
    // The panel is told the value just stored, so the state and the panel agree on the tab.
    detail_->select_tab(static_cast<detail::DetailTab>(state_.detail_tab), false);
    return true;
  }
  if (key == "fitcols" || key == "fit") return fit_active_table_columns(), true;
  if (key == "broken") {
    update_broken_table(static_cast<store::BrokenLinkFilter>(app::broken_filter_choice(value)));
    return true;
  }
  if (key == "imported") return show_imported_table(app::imported_filter_choice(value)), true;
  if (key == "logs") return show_bot_hits_view(app::bot_hits_view_choice(value)), true;
  if (key == "importdialog") {
    open_import_dialog(false);
    // Without a value the step only opens the dialog.
    if (!value.empty()) imports_->data().check_import_file(std::string(value));
    return true;
  }
  if (key == "logsimport") {
    open_import_dialog(true);
    // This fills in the paths but does not start the import; "logsrun" is the step for that.
    if (!value.empty()) imports_->logs().set_paths(app::log_import_paths(value));
    return true;
  }
  if (key == "logsrun") return imports_->logs().start_import(), true;
  if (key == "reload") {
    pages_->reload(false);
    spawn_overview_reload();
    return true;
  }
  // Keys not handled above go to stage_panel, and its answer becomes this method's.
  return stage_panel(key, value);
}

}  // namespace brinvalk::desktop::screens::crawl
