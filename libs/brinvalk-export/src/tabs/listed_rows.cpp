#include "listed_rows.hpp"

namespace brinvalk::exports {

namespace {
constexpr std::uint64_t kNotListed = ~std::uint64_t{0};
}

core::Result<ListedRows> ListedRows::open(std::shared_ptr<const ListedView> view, bool in_order) {
  ListedRows r;
  r.view_ = std::move(view);
  if (in_order) return r;
  r.walked_ = true;
  r.places_.reserve(r.view_->urls.size());
  for (const auto& url : r.view_->urls) r.places_.emplace(url, r.places_.size());
  if (!r.view_->crawl_order) {
    auto spool = RowSpool::create();
    if (!spool) return core::unexpected(spool.error());
    r.spool_.emplace(std::move(*spool));
    r.handles_.assign(r.view_->urls.size(), kNotListed);
  }
  return r;
}

bool ListedRows::wants(std::string_view url) const { return !walked_ || places_.contains(url); }

core::Status ListedRows::put(std::string_view url, Row row, RowSink& sink) {
  if (!spool_) return sink.write_row(std::move(row));
  const auto it = places_.find(url);
  if (it == places_.end()) return {};
  auto handle = spool_->append(row);
  if (!handle) return core::unexpected(handle.error());
  handles_[it->second] = *handle;
  return {};
}

core::Status ListedRows::finish(RowSink& sink) {
  for (const auto handle : handles_) {
    if (handle == kNotListed) continue;
    auto row = spool_->read(handle);
    if (!row) return core::unexpected(row.error());
    if (auto st = sink.write_row(std::move(*row)); !st) return st;
  }
  return {};
}

}  // namespace brinvalk::exports
