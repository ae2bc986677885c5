// View exports of the generated crawl and URL list files, through the same
// writers and reader as the live backend.
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/page_builder.hpp"
#include "backend/export_format.hpp"
#include "brinvalk/core/read_error.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/import/url_list.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::backend::demo {

// An empty filter stands for internal.all. The id is checked against the catalogue before any page
// is selected, so an unknown one returns an error and no writer starts. On success the caller gets
// the row count from the writer's summary.
Expected<std::uint64_t> DemoBackend::export_view(TableQuery query, std::string path) {
  if (query.filter.empty()) query.filter = "internal.all";
  const std::string id = query.filter;
  const auto position = demo::filter_catalogue().position(id);
  if (!position) return tl::unexpected(std::string("Unknown filter"));
  const auto tab = demo::filter_catalogue().defs[*position].tab;
  const auto indexes = page_indexes(query);
  // The revision number also serves as the page count: it goes to build_page and into
  // extras.page_count.
  const std::uint64_t pages = data_revision();

  exports::ExportTable table;
  auto columns = exports::columns::base_columns(tab);
  for (const auto& c : columns) table.headers.push_back(c.header);
  // The headers have to be collected before this point, because the capture moves columns away.
  // Each row is built from its index just before it is written, so one page at a time is held
  // instead of the whole view. A failed write_row ends the loop, and its error comes back through
  // write_table as the summary error.
  table.rows = exports::make_source([indexes, pages, columns = std::move(columns)](exports::RowSink& sink) -> core::Status {
    exports::columns::TabExtras extras;
    extras.page_count = pages;
    for (std::uint32_t i : *indexes) {
      const auto page = build_page(i, pages);
      exports::Row row;
      row.reserve(columns.size());
      for (const auto& c : columns) row.push_back(exports::columns::page_cell_value(c, page, extras));
      if (auto written = sink.write_row(std::move(row)); !written) return written;
    }
    return {};
  });
  auto summary = exports::writers::write_table(std::move(table), export_format_for_path(path), path,
                                               exports::writers::default_write_options());
  if (!summary) return tl::unexpected(summary.error().display());
  return summary->rows;
}

Expected<std::vector<std::string>> DemoBackend::load_url_list(std::string path) {
  auto urls = exports::url_list::load_url_list(path);
  // A path need not be valid UTF-8, so it is made displayable before it joins the reading error in
  // the message.
  if (!urls) return tl::unexpected(core::display_reading(urls.error(), core::lossy_utf8(path)));
  return std::move(*urls);
}

// Written only from a stored crawl.
Expected<ExportResult> DemoBackend::bulk_export(core::BulkExport, std::string) {
  return tl::unexpected(std::string("Bulk exports need the live backend"));
}

Expected<ExportResult> DemoBackend::export_reports(std::vector<core::Report>, core::Format, std::string) {
  return tl::unexpected(std::string("Reports need the live backend"));
}

Expected<ExportResult> DemoBackend::export_sitemaps(core::SitemapOptions, std::string) {
  return tl::unexpected(std::string("Sitemaps need the live backend"));
}

}  // namespace brinvalk::backend::demo
