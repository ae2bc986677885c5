#pragma once
// Crawls a pasted or imported list of URLs instead of following links.
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "app/screens.hpp"
#include "ui/themed_colours.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brinvalk::desktop::screens::list {

class ListScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  // Asks for one existing file; none when cancelled.
  using FileChooser = std::function<std::optional<std::string>(QWidget* parent, const QString& prompt)>;

  ListScreen(backend::BackendHandle backend, QWidget* parent);

  void import_file();
  void start_list_crawl();
  void set_file_chooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  QPlainTextEdit* input() const { return input_; }
  QPushButton* crawl_button() const { return crawl_; }
  QLabel* valid_label() const { return valid_; }
  QLabel* ignored_label() const { return ignored_; }
  QLabel* error_label() const { return error_; }
  bool busy() const { return busy_; }

 protected:
  void changeEvent(QEvent* event) override;
  void restyle() override;

 private:
  void update_counts();
  // A refused import is told in the interface language around the backend's
  // words; a refused start in the backend's words alone.
  void set_error(std::optional<std::string> error, bool import = false);
  void show_error();

  FileChooser chooser_;
  bool busy_ = false;
  QPlainTextEdit* input_;
  QPushButton* crawl_;
  QLabel* valid_;
  QLabel* ignored_;
  QLabel* error_;
  std::optional<std::string> last_error_;
  bool import_error_ = false;
  ui::ThemedColours colours_;
};

}  // namespace brinvalk::desktop::screens::list
