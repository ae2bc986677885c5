// The window's own dialogs in each language of the list and "xx": no label
// or button shows only part of its text. (The walk of the built program
// covers the dialogs a screenshot script opens; these need a question.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/cut_texts.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/dialogs/line_dialogs.hpp"
#include "app/dialogs/profile_dialogs.hpp"
#include "backend/demo/demo_backend.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"
#include "pseudo_cuts.hpp"

namespace brinvalk::desktop::app {
namespace {

// Shows the dialog, lists what it cuts under `name`, and closes it.
void collect(QDialog* dialog, const std::string& name, std::vector<std::string>& out) {
  QPointer<QDialog> d(dialog);
  d->show();
  QApplication::processEvents();
  for (const auto& cut : find_cut_texts(d)) out.push_back(name + ": " + cut_text_line(cut));
  d->close();
  delete d.data();
}

TEST(DialogTexts, NoDialogCutsATextInAnyLanguage) {
  QWidget window;
  window.resize(1480, 920);
  window.show();
  auto backend = backend::demo::new_demo_backend();
  std::vector<std::string> codes{"xx"};
  for (const auto& l : i18n::load_language_list()) codes.push_back(l.code);
  for (const auto& code : codes) {
    i18n::set_current_locale(code);
    std::vector<std::string> cuts;
    const dialogs::ConfirmationArgs args{1234, "https://www.example.com/a/rather/long/path/to/a/page.html",
                                         "Checkout still works"};
    for (int k = 0; k < dialogs::kConfirmationCount; ++k)
      collect(dialogs::open_confirmation(&window, dialogs::Confirmation(k), args, {}), "confirm-" + std::to_string(k),
              cuts);
    collect(new dialogs::RenameCrawlDialog("Nightly crawl", {}, &window), "rename", cuts);
    collect(new dialogs::LoadProfileDialog({"Quick audit", "E-commerce", "Large site", "JavaScript-heavy site",
                                            "My own profile"},
                                           backend, {}, &window),
            "load-profile", cuts);
    collect(new dialogs::SaveProfileDialog(core::CrawlConfig{}, backend, &window), "save-profile", cuts);
    std::erase_if(cuts, [&](const std::string& c) { return testing::pseudo_padding_cut(code, c); });
    std::string all;
    for (const auto& c : cuts) all += c + "\n";
    EXPECT_TRUE(cuts.empty()) << code << ":\n" << all;
  }
  i18n::set_current_locale("en");
}

}  // namespace
}  // namespace brinvalk::desktop::app
