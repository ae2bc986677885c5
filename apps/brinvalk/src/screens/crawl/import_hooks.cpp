// The crawl screen's Import menu and what a finished import reloads.
#include <QLineEdit>

#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/import/import_menu.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_model.hpp"

namespace brinvalk::desktop::screens::crawl {

void CrawlScreen::build_import_menu() {
  ImportMenu::Hooks hooks;
  hooks.data_imported = [this] {
    load_import_sources();
    imported_->reload(false);
    // Imported columns show in the pages table too.
    if (active_model() == pages_) pages_->reload(true);
    spawn_overview_reload();
  };
  hooks.logs_imported = [this] {
    // The import replaced every hit: the cached rows are of the old one.
    spawn_log_summary_load(false);
    spawn_overview_reload();
  };
  hooks.url_text = [this] { return url_input_->text().toStdString(); };
  imports_ = new ImportMenu(import_, backend(), std::move(hooks));
}

}  // namespace brinvalk::desktop::screens::crawl
