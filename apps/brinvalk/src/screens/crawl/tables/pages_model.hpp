#pragma once
// The pages table: one row per URL of the open crawl in the current tab,
// filter and search, with the tab's columns.
#include <vector>

#include "brinvalk/core/tab_id.hpp"
#include "labels/crawl_columns.hpp"
#include "screens/crawl/tables/paged_table_model.hpp"
#include "screens/crawl/tables/table_support.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

enum class SortDirection : std::uint8_t { Descending = 0, Ascending = 1, None = 2 };

// The next direction of a header click: ascending, descending, unsorted on
// one column; another column starts at ascending.
SortDirection next_direction(bool same_column, SortDirection current);

int page_column_default_width(ui::CrawlColumn c);
bool page_column_numeric(ui::CrawlColumn c);

class PagesModel final : public PagedTableModel<backend::TableQuery, core::PageRecord> {
 public:
  PagesModel(backend::BackendHandle backend, JobRunner runner = background_runner(), QObject* parent = nullptr);

  // A results tab and its filter id ("internal.all"); reloads from row 0.
  void select_tab(core::TabId tab, std::string filter);
  void set_search(std::string search);
  void set_action_sink(ActionSink sink) { sink_ = std::move(sink); }

  const std::vector<ui::CrawlColumn>& columns() const { return columns_; }
  ui::CrawlColumn sort_column() const { return sort_column_; }
  SortDirection sort_direction() const { return direction_; }
  bool not_rendered() const { return not_rendered_; }
  core::TabId tab() const { return tab_; }

  void header_clicked(int column) override;
  SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  RowTarget row_target(int row) const override;

 protected:
  // Unsorted, pages come in crawl order.
  bool appends_only() const override { return direction_ == SortDirection::None; }
  int column_count() const override { return static_cast<int>(columns_.size()); }
  int column_id(int column) const override;
  int default_width(int column) const override;
  QString header_label(int column) const override;
  std::string cell_text(const core::PageRecord& row, int column) const override;
  std::string plain_text(const core::PageRecord& row, int column) const override;
  QVariant cell_role(const core::PageRecord& row, int column, int role) const override;
  QVariant tooltip(const core::PageRecord& row, int column) const override;
  double placeholder_width(int column) const override;
  float fit_text_width(int column, const std::string& text, const QFont& font) const override;
  void counted(const CountAnswer& answer) override;
  QString sort_tooltip(int column) const override;
  std::string key_of(const core::PageRecord& row) const override { return row.url; }

 private:
  void update_query_sort();
  bool sortable(ui::CrawlColumn c) const;

  std::vector<ui::CrawlColumn> columns_;
  core::TabId tab_ = core::TabId::Internal;
  ui::CrawlColumn sort_column_ = ui::CrawlColumn::address;
  SortDirection direction_ = SortDirection::None;
  bool not_rendered_ = false;
  bool crawl_open_ = true;
  // What the backend orders by; the rest keep crawl order and show no arrow.
  std::uint64_t sortable_columns_ = ~std::uint64_t{0};
  ActionSink sink_;
};

}  // namespace brinvalk::desktop::screens::crawl::tables
