#pragma once
// The rows of a view's listed pages, in the view's order. Rows that come in
// another order (a walk of the crawl under a sort) wait in a temporary file,
// each listed place holding its row's handle, until the walk ends: held in
// memory, a million rows took some 2.5 GB.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/export/listed_view.hpp"
#include "brinvalk/export/row_spool.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::exports {

class ListedRows {
 public:
  // `in_order`: the rows will come in the view's order (its pages read one
  // by one); otherwise from a walk, listed or not.
  static core::Result<ListedRows> open(std::shared_ptr<const ListedView> view, bool in_order);

  bool wants(std::string_view url) const;
  core::Status put(std::string_view url, Row row, RowSink& sink);
  // The rows put aside, in the view's order.
  core::Status finish(RowSink& sink);

 private:
  static constexpr std::uint32_t kFree = ~std::uint32_t{0};
  // The view's place of the URL, if listed.
  std::optional<std::uint32_t> place(std::string_view url) const;

  std::shared_ptr<const ListedView> view_;
  bool walked_ = false;
  // Places by the hash of their URL, open addressing: 4 bytes a slot, not a
  // node and a string per URL.
  std::vector<std::uint32_t> slots_;
  std::optional<RowSpool> spool_;
  std::vector<std::uint64_t> handles_;
};

}  // namespace brinvalk::exports
