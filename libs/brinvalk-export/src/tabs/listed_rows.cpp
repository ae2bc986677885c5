/*
 * Brings rows into the order of a view, with a hash table from URL to place and, where needed, a
 * spool file. open picks one of three ways: rows already in order pass straight through, a walk
 * for a view in crawl order is only checked by wants, and any other walk has its rows spooled by
 * put. finish must follow the last put, since spooled rows reach the sink only there.
 */
#include "listed_rows.hpp"

#include <bit>
#include <functional>

namespace brinvalk::exports {

namespace {
constexpr std::uint64_t kNotListed = ~std::uint64_t{0};
}

core::Result<ListedRows> ListedRows::open(std::shared_ptr<const ListedView> view, bool in_order) {
  ListedRows r;
  r.view_ = std::move(view);
  if (in_order) return r;
  r.walked_ = true;
  const std::size_t n = r.view_->size();
  if (n >= kFree)
    return core::unexpected(core::CoreError::config("a view of more than 4,294,967,294 pages cannot be exported"));
  // At most half full, so a probe ends soon at a free slot.
  r.slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * n, 16)), kFree);
  // The size is a power of two, so the mask stands in for a remainder: 100 URLs give 256 slots and
  // mask 255.
  const std::size_t mask = r.slots_.size() - 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto url = r.view_->url(i);
    std::size_t s = std::hash<std::string_view>{}(url) & mask;
    while (r.slots_[s] != kFree && r.view_->url(r.slots_[s]) != url) s = (s + 1) & mask;
    if (r.slots_[s] == kFree) r.slots_[s] = i;  // a URL listed twice keeps its first place
  }
  if (!r.view_->crawl_order) {
    auto spool = RowSpool::create();
    if (!spool) return core::unexpected(spool.error());
    r.spool_.emplace(std::move(*spool));
    r.handles_.assign(n, kNotListed);
  }
  return r;
}

// Needs the table that open builds only for a walk; without it there is no slot to read. wants
// tests walked_ first and put tests spool_, which exists only after a walk was asked for.
std::optional<std::uint32_t> ListedRows::place(std::string_view url) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = std::hash<std::string_view>{}(url) & mask; slots_[s] != kFree; s = (s + 1) & mask)
    if (view_->url(slots_[s]) == url) return slots_[s];
  return std::nullopt;
}

bool ListedRows::wants(std::string_view url) const { return !walked_ || place(url).has_value(); }

core::Status ListedRows::put(std::string_view url, Row row, RowSink& sink) {
  if (!spool_) return sink.write_row(std::move(row));
  const auto at = place(url);
  if (!at) return {};
  auto handle = spool_->append(row);
  if (!handle) return core::unexpected(handle.error());
  // A second row for the same URL replaces the first, as only the last handle is kept.
  handles_[*at] = *handle;
  return {};
}

core::Status ListedRows::finish(RowSink& sink) {
  for (const auto handle : handles_) {
    // Listed places that got no row are passed over, among them the later places of a URL listed
    // twice.
    if (handle == kNotListed) continue;
    auto row = spool_->read(handle);
    if (!row) return core::unexpected(row.error());
    if (auto st = sink.write_row(std::move(*row)); !st) return st;
  }
  return {};
}

}  // namespace brinvalk::exports
