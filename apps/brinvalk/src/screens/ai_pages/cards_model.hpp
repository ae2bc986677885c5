#pragma once
// The AI pages screen's cards table: the paged row model over `query_cards`,
// with the optional columns (Proposals, Priority, AI bot hits) decided from
// the first rows of each reload, the header sort cycle, and the six strip
// counts gathered by the same probe.
#include <array>
#include <functional>
#include <vector>

#include "screens/crawl/tables/paged_table_model.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using crawl::tables::JobRunner;

enum class CardColumn : int {
  Url, Type, Title, MissingOpenai, MissingMerchant, NotFound, Proposals, Feeds, Priority, Bots,
};
inline constexpr std::size_t kStripFilters = 6;
inline constexpr std::uint8_t kSortKind = 0;
inline constexpr std::uint64_t kFirstPage = 160;

// The cell text of a loaded card ("—" where a page has no value).
std::string card_cell_text(const core::Card& card, CardColumn column);
// "OpenAI, Merchant Center", "OpenAI", "Merchant Center" or "Not feed-ready".
std::string feed_text(const core::Card& card);
// The optional columns in the rows of one reload.
std::vector<CardColumn> shown_card_columns(const std::vector<core::Card>& first_rows);

class CardsModel final : public crawl::tables::PagedTableModel<backend::CardsQuery, core::Card> {
 public:
  CardsModel(backend::BackendHandle backend, JobRunner runner = crawl::tables::background_runner(),
             QObject* parent = nullptr);

  // Each starts a reload from row 0.
  void set_filter(std::uint8_t filter);
  void set_search(std::string text);
  void set_sort(std::uint8_t sort, bool descending);

  const std::vector<CardColumn>& columns() const { return columns_; }
  CardColumn column_kind(int column) const { return columns_.at(static_cast<std::size_t>(column)); }
  const std::array<std::uint64_t, kStripFilters>& filter_counts() const { return counts_; }
  std::uint64_t without_html() const { return without_html_; }
  // Called when a reload's probe is applied (its rows follow).
  void set_on_reload_applied(std::function<void()> f) { on_applied_ = std::move(f); }

  void header_clicked(int column) override;
  crawl::tables::SortIndicator sort_indicator() const override;
  QWidget* make_empty_view(QWidget* parent) override;
  void add_row_actions(int row, QMenu& menu) override;
  crawl::tables::RowTarget row_target(int row) const override;

 protected:
  int column_count() const override { return static_cast<int>(columns_.size()); }
  int column_id(int column) const override { return static_cast<int>(column_kind(column)); }
  int default_width(int column) const override;
  double placeholder_width(int column) const override;
  QString header_label(int column) const override;
  std::string cell_text(const core::Card& row, int column) const override {
    return card_cell_text(row, column_kind(column));
  }
  QVariant cell_role(const core::Card& row, int column, int role) const override;
  QVariant tooltip(const core::Card& row, int column) const override;
  QString sort_tooltip(int column) const override;
  void counted(const crawl::tables::CountAnswer& answer) override;

 private:
  std::vector<CardColumn> columns_{CardColumn::Url};
  std::array<std::uint64_t, kStripFilters> counts_{};
  std::uint64_t without_html_ = 0;
  std::function<void()> on_applied_;
};

}  // namespace brinvalk::desktop::screens::ai_pages
