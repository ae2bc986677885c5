// The crawl screen's screenshot staging steps and its Import menu: the same
// operations the user's clicks run.
#include <QLineEdit>

#include "app/shot_script.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/import/import_menu.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_model.hpp"

namespace brinvalk::desktop::screens::crawl {

void CrawlScreen::build_import_menu() {
  ImportMenu::Hooks hooks;
  hooks.data_imported = [this] {
    load_import_sources();
    // Imported columns show in the pages table too.
    if (active_model() == pages_) pages_->reload(true);
  };
  hooks.logs_imported = [this] {
    spawn_log_summary_load(true);
    spawn_overview_reload();
  };
  hooks.url_text = [this] { return url_input_->text().toStdString(); };
  imports_ = new ImportMenu(import_, backend(), std::move(hooks));
}

bool CrawlScreen::stage(std::string_view key, std::string_view value) {
  if (key == "filters") {
    state_.show_filters = app::filter_bar_shown(value);
    update_view();
    return true;
  }
  if (key == "tab") {
    for (std::size_t i = 0; i < core::kTabCount; ++i) {
      const auto tab = static_cast<core::TabId>(i);
      const std::string_view name = core::json::enum_word(tab);
      if (name == value) return select_results_tab(tab, std::string(name) + ".all"), true;
    }
    return true;  // no such tab: the step is skipped
  }
  if (key == "dtab") {
    // Only the tab changes: no detail load and no keyword checks start.
    state_.detail_tab = app::detail_tab_choice(value);
    update_view();
    return true;
  }
  if (key == "fitcols" || key == "fit") return fit_active_table_columns(), true;
  if (key == "logsimport") return imports_->logs().set_paths(app::log_import_paths(value)), true;
  if (key == "logs") return show_bot_hits_view(app::bot_hits_view_choice(value)), true;
  if (key == "imported") return show_imported_table(app::imported_filter_choice(value)), true;
  return stage_panel(key, value);
}

}  // namespace brinvalk::desktop::screens::crawl
