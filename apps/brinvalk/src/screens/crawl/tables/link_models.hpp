#pragma once
// The link-opportunities and broken-links tables: rows of the open crawl's
// links, searched and sorted by the backend.
#include "screens/crawl/tables/paged_table_model.hpp"
#include "screens/crawl/tables/table_support.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

class OpportunitiesModel final : public PagedTableModel<backend::LinkOpportunityQuery, backend::LinkOpportunityRow> {
 public:
  OpportunitiesModel(backend::BackendHandle backend, JobRunner runner = background_runner(),
                     QObject* parent = nullptr);
  void set_search(std::string search);
  // The page with the text of a cached row.
  std::optional<std::string> row_source_url(std::uint64_t row) const;

  void header_clicked(int column) override;
  SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  // The page that holds the link.
  RowTarget row_target(int row) const override;

 protected:
  int column_count() const override { return 6; }
  int default_width(int column) const override;
  int fit_cap(int column) const override;
  QString header_label(int column) const override;
  std::string cell_text(const backend::LinkOpportunityRow& row, int column) const override;
  QVariant cell_role(const backend::LinkOpportunityRow& row, int column, int role) const override;
  QString sort_tooltip(int column) const override;
  bool dash_when_empty() const override { return false; }
};

class BrokenLinksModel final : public PagedTableModel<backend::BrokenLinkQuery, backend::BrokenLinkRow> {
 public:
  BrokenLinksModel(backend::BackendHandle backend, JobRunner runner = background_runner(),
                   QObject* parent = nullptr);
  void set_search(std::string search);
  void set_filter(store::BrokenLinkFilter filter);

  // Display order: status code, broken link, status, source, anchor, type,
  // position, scope, follow.
  static int column_at(int position);

  void header_clicked(int column) override;
  SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  // The page that holds the link.
  RowTarget row_target(int row) const override;

 protected:
  int column_count() const override { return 9; }
  int column_id(int column) const override { return column_at(column); }
  int default_width(int column) const override;
  int fit_cap(int column) const override;
  QString header_label(int column) const override;
  std::string cell_text(const backend::BrokenLinkRow& row, int column) const override;
  QVariant cell_role(const backend::BrokenLinkRow& row, int column, int role) const override;
  QString sort_tooltip(int column) const override;
};

}  // namespace brinvalk::desktop::screens::crawl::tables
