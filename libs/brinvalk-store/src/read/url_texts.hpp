#pragma once
// Every URL's text by id, read in one pass over the URL table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::read {

// The texts of the URL table by id, packed: ids are numbered from 1 as URLs
// are added, so a table by id has few holes. A URL's text never changes and
// its row is never removed, so a table read earlier names every id it holds
// as the file does now.
struct UrlTexts {
  static constexpr std::uint64_t kNone = UINT64_MAX;
  std::string bytes;
  std::vector<std::uint64_t> starts;  // by id, then the end; kNone for no URL

  std::optional<std::string_view> find(std::int64_t id) const {
    if (id < 0 || static_cast<std::uint64_t>(id) + 1 >= starts.size()) return std::nullopt;
    const auto at = starts[static_cast<std::size_t>(id)];
    if (at == kNone) return std::nullopt;
    auto next = static_cast<std::size_t>(id) + 1;
    while (starts[next] == kNone) ++next;
    return std::string_view(bytes).substr(at, starts[next] - at);
  }
};

// Nothing when the ids are too sparse for a table by id.
core::Result<std::optional<UrlTexts>> read_url_texts(sqlite::Connection& conn);

}  // namespace brinvalk::store::read
