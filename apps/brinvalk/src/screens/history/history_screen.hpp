/*
 * Pairs a table view with a HistoryModel on one page; a crawl is named by its key, not by a row
 * number, when it is opened, renamed or deleted. Loading, deleting everything and compact mode are
 * tracked by separate flags that start false.
 */
#pragma once
// Every stored crawl: open, resume, rename, delete one or all, copy an id,
// or start a new crawl.
#include <QPointer>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "app/screens.hpp"

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace brinvalk::desktop::screens::history {

class HistoryModel;

class HistoryScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  HistoryScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  // Starts a list load unless one is in flight.
  void reload_history();
  void open_crawl(const std::string& key, bool resume);
  void confirm_delete(const std::string& key, const std::string& url);
  void start_rename(const std::string& key, const std::string& current);
  void confirm_delete_all();
  void copy_id(const std::string& id);

  bool loading() const { return loading_; }
  // Asked of the crawl switches found through this page, so no member here has to be kept in step.
  bool open_waiting() { return app::crawl_switches(this).waiting(); }
  bool compact() const { return compact_; }
  HistoryModel* model() const { return model_; }
  QTableView* table() const { return table_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void apply_entries();
  void open_row_widgets();
  void show_state();
  void fit_columns();
  void update_compact();

  // The pointers without an initialiser hold no usable value until the constructor sets them;
  // empty_ starts null and can be tested.
  HistoryModel* model_;
  QTableView* table_;
  QStackedWidget* stack_;
  QWidget* empty_ = nullptr;
  QPushButton* delete_all_;
  QLineEdit* rename_input_;
  bool loading_ = false;
  bool deleting_all_ = false;
  app::LatestJob lists_{this};
  bool compact_ = false;
};

}  // namespace brinvalk::desktop::screens::history
