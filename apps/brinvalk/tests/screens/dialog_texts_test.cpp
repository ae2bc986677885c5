// The screens' own dialogs (data and log import, accepting a finding, the
// AI pages export, copy and scenario editor) in each language of the list
// and "xx": no label or button shows only part of its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "../shell/shell_fixture.hpp"
#include "screen_fixture.hpp"
#include "app/cut_texts.hpp"
#include "backend/demo/demo_backend.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"
#include "shell/pseudo_cuts.hpp"
#include "screens/ai_pages/export_form.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "screens/crawl/import/data_import.hpp"
#include "screens/crawl/import/log_import.hpp"
#include "screens/crawl/panel/accept_dialog.hpp"

namespace brinvalk::desktop::screens {
namespace {

// The import dialogs' facts come from the backend on a thread, and they
// rebuild when they land: measured before that, a loaded machine showed the
// texts of a dialog not laid out yet.
template <class Controller>
void prepare(Controller& controller) {
  int changes = 0;
  auto counted = QObject::connect(&controller, &Controller::changed, [&] { ++changes; });
  controller.prepare();  // once at once, once with the facts
  EXPECT_TRUE(testing::wait_until([&] { return changes >= 2; }));
  QObject::disconnect(counted);
}

void collect(QDialog& dialog, const std::string& name, std::vector<std::string>& out) {
  dialog.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  for (const auto& cut : app::find_cut_texts(&dialog)) out.push_back(name + ": " + app::cut_text_line(cut));
  dialog.close();
}

TEST(ScreenDialogTexts, NoDialogCutsATextInAnyLanguage) {
  QWidget window;
  window.resize(1480, 920);
  window.show();
  auto backend = backend::demo::new_demo_backend();
  app::testing::ScriptedPicker picker;
  backend::CrawlHistoryRow earlier;
  earlier.start_url = "https://www.example.com/";
  earlier.created = "2026-01-14 09:30";
  std::vector<std::string> codes{"xx"};
  for (const auto& l : i18n::load_language_list()) codes.push_back(l.code);
  for (const auto& code : codes) {
    i18n::set_current_locale(code);
    std::vector<std::string> cuts;
    {
      crawl::import::Controller controller(backend, &picker);
      crawl::import::Dialog dialog(&controller, &window);
      prepare(controller);
      collect(dialog, "data-import", cuts);
    }
    {
      crawl::logs_import::Controller controller(backend, &picker, [] { return std::string("https://www.example.com/"); });
      crawl::logs_import::Dialog dialog(&controller, &window);
      prepare(controller);
      collect(dialog, "log-import", cuts);
    }
    for (const auto& url : {std::optional<std::string>{}, std::optional<std::string>{"https://www.example.com/"}}) {
      crawl::AcceptDialog dialog("page_titles.missing", url, [](auto&&...) {}, &window);
      collect(dialog, url ? "accept-url" : "accept", cuts);
    }
    {
      ai_pages::ExportDialog dialog(ai_pages::ExportFormTexts{}, "/tmp/cards", &window);
      collect(dialog, "ai-export", cuts);
    }
    {
      ai_pages::CopyDialog dialog({earlier}, &window);
      collect(dialog, "ai-copy", cuts);
    }
    {
      ai_pages::ScenarioDialog dialog(ai_pages::ScenarioFormTexts{}, &window);
      collect(dialog, "ai-scenario", cuts);
    }
    std::erase_if(cuts, [&](const std::string& c) { return app::testing::pseudo_padding_cut(code, c); });
    std::string all;
    for (const auto& c : cuts) all += c + "\n";
    EXPECT_TRUE(cuts.empty()) << code << ":\n" << all;
  }
  i18n::set_current_locale("en");
}

}  // namespace
}  // namespace brinvalk::desktop::screens
