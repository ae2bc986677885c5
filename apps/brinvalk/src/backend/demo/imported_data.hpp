#pragma once
// The demo's imported data: the canned "gsc" source and rows generated per
// page index.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::backend::demo {

ImportSourceRow canned_import_source();
// Matched rows name page `row`; the others page row + 10,000, beyond the crawl.
store::ImportedRow imported_row(const ImportSourceRow& source, std::uint64_t row, bool matched);
store::ImportedRow::Cell imported_cell(const ImportColumn& column, std::size_t position, std::string_view url,
                                       std::uint64_t page);
// Whether `a` sorts before `b` in the imported-data table: by URL, source,
// matched flag or the first of `columns` named `key` (numbers in total
// order, a missing number as 0); equal values keep their order.
bool imported_row_order(const std::optional<std::string>& key, bool descending,
                        const std::vector<ImportColumn>& columns, const store::ImportedRow& a,
                        const store::ImportedRow& b);

}  // namespace brinvalk::backend::demo
