#pragma once
// The scheduler screen: the header with the background-service line and the
// "New schedule" button, one row per schedule (run now, compare, delete,
// on/off), and the new-schedule dialog around its form.
#include <QDialog>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "screens/scheduler/scheduler_logic.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class ChoiceButton;
class SettingRow;
class ScreenHeader;
}  // namespace brinvalk::desktop::ui

namespace brinvalk::desktop::screens::scheduler {

// The form the dialog shows; it lives as long as the screen, so the webhook,
// time and choices carry over from one dialog to the next.
class NewTaskForm : public QWidget {
  Q_OBJECT
 public:
  explicit NewTaskForm(QWidget* parent = nullptr);
  NewTaskInput input() const;
  // Empties name and URL and the error line (the opener's reset).
  void reset_for_dialog();
  void set_error(std::optional<QString> error);
  std::optional<QString> error() const { return error_; }
  void choose_cadence(std::size_t i);
  void choose_weekday(std::size_t i);
  void choose_export(std::size_t i);
  QLineEdit* name_input() const { return name_; }
  QLineEdit* url_input() const { return url_; }
  QLineEdit* webhook_input() const { return webhook_; }
  QLineEdit* time_input() const { return time_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void refresh_rows();
  // Before the choice buttons, which are built on them.
  std::size_t cadence_ = 3, weekday_ = 0, export_ = 1;
  QLineEdit* name_;
  QLineEdit* url_;
  QLineEdit* webhook_;
  QLineEdit* time_;
  ui::ChoiceButton* cadence_button_;
  ui::ChoiceButton* weekday_button_;
  ui::ChoiceButton* export_button_;
  std::vector<ui::SettingRow*> rows_;
  std::vector<std::pair<QLabel*, std::string_view>> hints_;  // the help lines under two of the labels
  QWidget* weekday_row_;
  QWidget* time_row_;
  QLabel* error_label_;
  std::optional<QString> error_;
};

class SchedulerScreen : public app::ScreenPage {
  Q_OBJECT
 public:
  SchedulerScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  void refresh() override;
  // Screenshot steps: "schedule=new" opens the new-schedule dialog,
  // "schedule=save" presses its Save.
  bool stage(std::string_view key, std::string_view value) override;

  const std::vector<ScheduleRow>& tasks() const { return tasks_; }
  std::optional<bool> background_installed() const { return background_installed_; }
  bool narrow() const { return narrow_; }
  NewTaskForm* form() const { return form_; }
  QDialog* dialog() const { return dialog_; }
  void open_new_task_dialog();
  // The dialog's Save: checks, then saves in the background.
  void submit_new_task();
  void run_now(const std::string& id);
  void set_enabled(const std::string& id, bool enabled);
  void confirm_delete(const std::string& id);
  void delete_confirmed(const std::string& id);
  void compare_with_previous_run(std::pair<std::string, std::string> pair);
  // Reads the list again in the queue of list calls, and replaces the rows
  // when it differs from the shown one. While one such read waits or runs,
  // another is not queued (the window's tick asks every half second).
  void refresh_tasks();
  // A list call waits behind the one running.
  bool list_waiting() const { return list_jobs_.waiting(); }
  // Lists from the backend applied, equal ones included.
  std::uint64_t list_answers() const { return list_answers_; }
  std::uint64_t row_builds() const { return row_builds_; }
  // Background-service answers heard (one older than the shown one is
  // dropped), and those that changed the header.
  std::uint64_t status_answers() const { return status_answers_; }
  std::uint64_t status_redraws() const { return status_redraws_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void restyle() override;

 private:
  void build();
  void rebuild_rows();
  void replace_tasks(std::vector<ScheduleRow> tasks);
  // Runs `change` on the backend and then reads the list, after every list
  // call asked before it; the list replaces the rows, the background check
  // follows, and `after` gets what `change` returned (true for nothing).
  template <class Change, class After>
  void change_then_reload(Change change, After after);
  void spawn_reload();
  void apply_header();
  QWidget* row_widget(const ScheduleRow& row, std::size_t i, QWidget* parent);

  std::vector<ScheduleRow> tasks_;
  // Every call that answers the list (a refresh, the read on show, a save, a
  // delete, Run now, a switch), one at a time in the order asked: each answer
  // is the list after all asked before it, so the last one asked is the last
  // shown, and no write is dropped.
  app::SerialJobs list_jobs_{this};
  bool refresh_waiting_ = false;
  std::uint64_t list_answers_ = 0;
  std::optional<bool> background_installed_;
  app::NewestAnswer status_checks_;
  bool narrow_ = false;
  std::uint64_t row_builds_ = 0;
  std::uint64_t status_answers_ = 0, status_redraws_ = 0;
  NewTaskForm* form_;
  QDialog* dialog_ = nullptr;
  QPushButton* save_ = nullptr;
  QWidget* content_ = nullptr;
  ui::ScreenHeader* header_ = nullptr;
  QPushButton* link_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QWidget* rows_holder_ = nullptr;
};

void install_scheduler_screen();

}  // namespace brinvalk::desktop::screens::scheduler
