#pragma once
// The loaded plugin scripts: enable or disable each, reload them all, open
// their folder, and show the table a plugin's tab produces.
#include <string>
#include <vector>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "backend/job_records.hpp"

class QEvent;
class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class ScreenHeader;
}

namespace brinvalk::desktop::screens::plugins {

class PluginTabModel;

class PluginsScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  PluginsScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  void reload_plugins();
  void toggle_plugin(const std::string& id, bool enabled);
  void open_plugin_tab(const std::string& id);
  // Shows a tab's table under the cards, headed by `title` and its row count.
  void show_tab(const std::string& title, backend::PluginTab table);

  const std::vector<backend::PluginRow>& plugins() const { return plugins_; }
  bool busy() const { return busy_; }
  // A list call waits behind the one running.
  bool list_waiting() const { return list_jobs_.waiting(); }
  PluginTabModel* tab_model() const { return tab_model_; }
  QLabel* tab_heading() const { return tab_heading_; }

 protected:
  void changeEvent(QEvent* event) override;
  void restyle() override;

 private:
  void retranslate();
  void show_tab_heading();
  void refresh_list();
  void set_plugins(std::vector<backend::PluginRow> rows);

  std::vector<backend::PluginRow> plugins_;
  std::string folder_;
  bool busy_ = false;
  // Every call that answers the list (a read on show, a switch, a reload),
  // one at a time in the order asked: each answer is the list after all asked
  // before it, so the last one asked is the last shown.
  app::SerialJobs list_jobs_{this};
  std::string tab_title_;
  std::pair<std::string, std::string> tab_source_;  // plugin id and manifest field of the title
  std::size_t tab_rows_ = 0;
  ui::ScreenHeader* header_;
  QPushButton* reload_;
  QPushButton* folder_button_;
  QWidget* cards_ = nullptr;
  QVBoxLayout* column_;
  QWidget* tab_panel_;
  QLabel* tab_heading_;
  QTableView* tab_table_;
  PluginTabModel* tab_model_;
};

}  // namespace brinvalk::desktop::screens::plugins
