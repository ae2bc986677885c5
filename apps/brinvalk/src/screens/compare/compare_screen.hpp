#pragma once
// Two stored crawls side by side: counts of the comparison and the changed,
// new and removed URLs.
#include <optional>
#include <vector>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "ui/themed_colours.hpp"

class QEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class ChoiceButton;
class ScreenHeader;
}

namespace brinvalk::desktop::screens::compare {

class CompareModel;

class CompareScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  CompareScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  // "compare=<baseline position>,<current position>": choose and compare.
  bool stage(std::string_view key, std::string_view value) override;

  void reload_crawls();
  void run_comparison();
  void choose_baseline(std::size_t i);
  void choose_current(std::size_t i);

  std::optional<std::size_t> baseline() const { return baseline_; }
  std::optional<std::size_t> current() const { return current_; }
  bool running() const { return running_; }
  bool reload_waiting() const { return lists_.waiting(); }
  const std::optional<backend::ComparisonResult>& result() const { return result_; }
  CompareModel* model() const { return model_; }

 protected:
  void changeEvent(QEvent* event) override;
  void restyle() override;

 private:
  // Either picker: a new choice drops the figures of the pair compared before.
  void choose(std::optional<std::size_t>& choice, std::size_t i);
  void drop_result();
  void retranslate();
  void apply_crawls(std::vector<backend::CrawlHistoryRow> crawls,
                    std::optional<std::pair<std::string, std::string>> pair);
  void keep_handed_pair(std::optional<std::pair<std::string, std::string>> pair);
  void redraw();
  void show_result();

  std::vector<backend::CrawlHistoryRow> crawls_;
  std::optional<std::size_t> baseline_;
  std::optional<std::size_t> current_;
  std::optional<backend::ComparisonResult> result_;
  std::optional<std::pair<std::size_t, std::size_t>> staged_;
  bool loaded_ = false;
  bool running_ = false;
  // List reloads: the last asked for is shown, not whichever ended last.
  app::LatestJob lists_{this};
  std::optional<std::pair<std::string, std::string>> handed_pair_;

  CompareModel* model_;
  ui::ScreenHeader* header_;
  QLabel* baseline_label_;
  QLabel* vs_label_;
  ui::ChoiceButton* pick_a_;
  ui::ChoiceButton* pick_b_;
  QPushButton* go_;
  QStackedWidget* body_;
  QWidget* empty_ = nullptr;
  QScrollArea* result_area_;
  QVBoxLayout* result_layout_;
  QTableView* table_;
  QLabel* heading_;
  QLabel* truncated_;
  QWidget* stats_ = nullptr;
  ui::ThemedColours colours_;
};

}  // namespace brinvalk::desktop::screens::compare
