#pragma once
// The imported-data table: the rows of one import source (or of all), with
// their crawl status and the source's own columns.
#include <vector>

#include "screens/crawl/tables/paged_table_model.hpp"
#include "screens/crawl/tables/table_support.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

class ImportedModel final : public PagedTableModel<backend::ImportedRowsQuery, store::ImportedRow> {
 public:
  ImportedModel(backend::BackendHandle backend, JobRunner runner = background_runner(), QObject* parent = nullptr);

  // The crawl's import sources were (re)loaded: the chosen one stays while
  // it is there, else the first source is shown.
  void set_sources(std::vector<backend::ImportSourceRow> sources);
  // None: "All sources", with no data columns.
  void choose_source(std::optional<std::string> source);
  void choose_state_filter(std::uint8_t filter);
  void set_action_sink(ActionSink sink) { sink_ = std::move(sink); }

  const std::optional<std::string>& source() const { return query_.source; }
  const std::vector<backend::ImportSourceRow>& sources() const { return sources_; }
  const std::vector<backend::ImportColumn>& data_columns() const { return data_columns_; }
  // "url", "matched", "source", then the data columns' names.
  std::string column_key(int column) const;

  void header_clicked(int column) override;
  SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  // A row not in the crawl closes the URL detail.
  RowTarget row_target(int row) const override;

 protected:
  int column_count() const override { return 3 + static_cast<int>(data_columns_.size()); }
  int column_id(int column) const override { return column; }
  int default_width(int column) const override;
  int fit_cap(int column) const override { return column == 0 ? 340 : column < 3 ? 200 : 260; }
  QString header_label(int column) const override;
  std::string cell_text(const store::ImportedRow& row, int column) const override;
  QVariant cell_role(const store::ImportedRow& row, int column, int role) const override;

 private:
  bool numeric(int column) const;
  void set_data_columns(std::vector<backend::ImportColumn> columns);

  std::vector<backend::ImportSourceRow> sources_;
  std::vector<backend::ImportColumn> data_columns_;
  ActionSink sink_;
};

}  // namespace brinvalk::desktop::screens::crawl::tables
