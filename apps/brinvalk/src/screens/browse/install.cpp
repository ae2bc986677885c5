/*
 * Fills the shared factory table with one entry for each of six screens. No screen is created
 * here: install_browse_screens has to run before one of them is requested, and the stored function
 * builds it then.
 */
#include "screens/browse/install.hpp"

#include "app/screens.hpp"
#include "screens/compare/compare_screen.hpp"
#include "screens/history/history_screen.hpp"
#include "screens/list/list_screen.hpp"
#include "screens/plugins/plugins_screen.hpp"
#include "screens/serp/serp_screen.hpp"
#include "screens/visualise/visualise_screen.hpp"

namespace brinvalk::desktop::screens {

namespace {

template <class Screen>
void install(app::ScreenId id) {
  // The id is the index into the table, so installing the same id again replaces the earlier
  // factory. The lambda captures nothing, as the screen type is fixed by the template argument;
  // the backend handle is moved into the new screen.
  app::screen_factories()[static_cast<std::size_t>(id)] = [](app::ScreenId, backend::BackendHandle b,
                                                              QWidget* parent) -> app::ScreenPage* {
    return new Screen(std::move(b), parent);
  };
}

}  // namespace

void install_browse_screens() {
  install<compare::CompareScreen>(app::ScreenId::Compare);
  install<history::HistoryScreen>(app::ScreenId::History);
  install<list::ListScreen>(app::ScreenId::List);
  install<plugins::PluginsScreen>(app::ScreenId::Plugins);
  install<serp::SerpScreen>(app::ScreenId::Serp);
  install<visualise::VisualiseScreen>(app::ScreenId::Visualise);
}

}  // namespace brinvalk::desktop::screens
