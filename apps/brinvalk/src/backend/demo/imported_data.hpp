#pragma once
// The demo's imported data: the canned "gsc" source and rows generated per
// page index.
#include <cstdint>
#include <string_view>

#include "backend/records.hpp"

namespace brinvalk::backend::demo {

ImportSourceRow canned_import_source();
// Matched rows name page `row`; the others page row + 10,000, beyond the crawl.
store::ImportedRow imported_row(const ImportSourceRow& source, std::uint64_t row, bool matched);
store::ImportedRow::Cell imported_cell(const ImportColumn& column, std::size_t position, std::string_view url,
                                       std::uint64_t page);

}  // namespace brinvalk::backend::demo
