#pragma once
// Rows the demo holds, written as a table file in the format of the path's
// extension, with the writers the live backend uses.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/export_format.hpp"
#include "backend/records.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::backend::demo {

template <std::size_t N, class Row, class Cells>
Expected<std::uint64_t> write_table_file(const std::array<std::string_view, N>& headers, std::vector<Row> rows,
                                         Cells cells, const std::string& path) {
  auto shared = std::make_shared<const std::vector<Row>>(std::move(rows));
  exports::ExportTable table;
  table.headers.assign(headers.begin(), headers.end());
  table.rows = exports::make_source([shared, cells](exports::RowSink& sink) -> core::Status {
    for (const auto& r : *shared)
      if (auto ok = sink.write_row(cells(r)); !ok) return ok;
    return {};
  });
  auto summary = exports::writers::write_table(std::move(table), export_format_for_path(path), path,
                                               exports::writers::default_write_options());
  if (!summary) return tl::unexpected(summary.error().display());
  return summary->rows;
}

}  // namespace brinvalk::backend::demo
