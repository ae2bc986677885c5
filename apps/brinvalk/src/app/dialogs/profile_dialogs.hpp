#pragma once
// The two configuration-profile dialogs of the File menu: load (one row per
// stored profile, Load and, for profiles that are not built in, Delete) and
// save (a name, "default" at first, for the configuration copied when the
// dialog opened). The backend calls run in the background; the buttons wait
// disabled until the answer.
#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"

namespace brinvalk::desktop::app::dialogs {

// "Quick audit", "E-commerce", "Large site", "JavaScript-heavy site", ASCII
// letters in any case.
bool is_builtin_profile(std::string_view name);

class LoadProfileDialog : public QDialog {
 public:
  // `on_loaded` gets the configuration of a loaded profile.
  LoadProfileDialog(std::vector<std::string> names, backend::BackendHandle backend,
                    std::function<void(core::CrawlConfig)> on_loaded, QWidget* parent = nullptr);
  void load(const std::string& name);
  void remove(const std::string& name);

 private:
  void set_busy(bool busy);
  backend::BackendHandle backend_;
  std::function<void(core::CrawlConfig)> on_loaded_;
};

class SaveProfileDialog : public QDialog {
 public:
  SaveProfileDialog(core::CrawlConfig config, backend::BackendHandle backend, QWidget* parent = nullptr);
  QLineEdit* name_input() const { return name_; }
  void save();

 private:
  core::CrawlConfig config_;
  backend::BackendHandle backend_;
  QLineEdit* name_;
};

// Lists the profiles in the background, then opens the dialog on `window`.
void open_load_profile_dialog(QWidget* window, backend::BackendHandle backend,
                              std::function<void(core::CrawlConfig)> on_loaded);
SaveProfileDialog* open_save_profile_dialog(QWidget* window, core::CrawlConfig config, backend::BackendHandle backend);

}  // namespace brinvalk::desktop::app::dialogs
