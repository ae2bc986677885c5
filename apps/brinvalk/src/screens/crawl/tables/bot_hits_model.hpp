#pragma once
// The bot-hits table: one row per URL a known bot requested (or, for one
// filter, per indexable page no bot asked for), narrowed by bot and filter.
#include <string>

#include "screens/crawl/tables/paged_table_model.hpp"
#include "screens/crawl/tables/table_support.hpp"

namespace brinvalk::desktop::screens::crawl::bot_hits {
// The label of a bot-hits filter (0 all … 8 hit despite robots.txt).
std::string filter_label(std::uint8_t filter);
std::string cell_text(const store::BotUrlRow& row, int column);
}  // namespace brinvalk::desktop::screens::crawl::bot_hits

namespace brinvalk::desktop::screens::crawl::tables {

class BotHitsModel final : public PagedTableModel<backend::BotHitsQuery, store::BotUrlRow> {
 public:
  BotHitsModel(backend::BackendHandle backend, JobRunner runner = background_runner(), QObject* parent = nullptr);

  void choose_bot(std::optional<std::string> bot);
  void choose_filter(std::uint8_t filter);
  void set_action_sink(ActionSink sink) { sink_ = std::move(sink); }

  void header_clicked(int column) override;
  SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  RowTarget row_target(int row) const override;

 protected:
  int column_count() const override { return 9; }
  int default_width(int column) const override;
  int fit_cap(int column) const override { return column == 0 ? 340 : 640; }
  QString header_label(int column) const override;
  std::string cell_text(const store::BotUrlRow& row, int column) const override {
    return bot_hits::cell_text(row, column);
  }
  QVariant cell_role(const store::BotUrlRow& row, int column, int role) const override;
  QString sort_tooltip(int column) const override;

 private:
  ActionSink sink_;
};

}  // namespace brinvalk::desktop::screens::crawl::tables
