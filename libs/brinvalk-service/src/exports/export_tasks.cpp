/*
 * Runs a crawl's exports: one tab, a bulk list or set of page files, a report, or a preset of
 * several. The write functions answer a count and take a cancel flag; the task functions around
 * them answer the paths written. Requests are checked and the plugins' definitions read before
 * output is made, so that a bad request leaves no files, and store errors are turned into service
 * errors on the way out. The path functions at the end choose the names, and must agree with the
 * writers on whether a path is a file or a folder.
 */
#include "brinvalk/service/export_tasks.hpp"

#include "brinvalk/export/bulk.hpp"
#include "brinvalk/export/presets.hpp"
#include "brinvalk/export/reports.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::service::exports {

namespace xp = ::brinvalk::exports;

namespace {

// A folder that already exists is no error.
Status create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected(error::cannot_create(folder, ec));
  return {};
}

// The plugin data flushed and the crawl's issue exclusions read (an export
// fails early when they cannot be); findings of excluded URLs stay out.
Result<xp::UrlExclusion> prepare(const Service& service, OpenCrawlHandle& crawl) {
  auto context = plugin_data::issue_defs_for_crawl(service, crawl);
  if (!context) return unexpected(context.error());
  if (context->exclusions.empty()) return xp::UrlExclusion{};
  // The set moves into the closure, because the context it came from ends with this function while
  // the rows are filtered later.
  return xp::UrlExclusion([set = std::move(context->exclusions)](std::string_view url) { return set.is_excluded(url); });
}

// A URL the crawl does not hold is the user's mistake: said plainly, before
// any file, rather than an empty table or a failure of the program. A URL
// that only links name still has its links listed. Answers the text the
// crawl holds the URL under.
Result<std::string> url_in_crawl(OpenCrawlHandle& crawl, const std::string& given, std::optional<bool> links_in) {
  // The lookups below need the stored form, so the given text is translated first.
  auto url = store::url_as_stored(*crawl.store, given);
  if (!url) return unexpected(error::from_store_error(url.error()));
  auto record = crawl.store->page_record_by_url(*url);
  if (!record) return unexpected(error::from_store_error(record.error()));
  // Two levels are told apart here: a failed lookup was returned above, while an empty record
  // means that the crawl has no such page.
  if (*record) return std::move(*url);
  // True looks for links to the URL and false for links from it; without a value a page record is
  // required.
  if (links_in) {
    auto links = *links_in ? crawl.store->inlinks_of(*url) : crawl.store->outlinks_of(*url);
    if (!links) return unexpected(error::from_store_error(links.error()));
    if (!links->empty()) return std::move(*url);
  }
  // Names the URL as the user typed it, not in its stored form.
  return unexpected(ServiceError::invalid_input("URL not in crawl: " + given));
}

}  // namespace

Result<std::uint64_t> write_tab_export(const Service& service, OpenCrawlHandle& crawl, core::TabId tab,
                                       const std::optional<std::string>& filter, core::Format format, bool csv_bom,
                                       const fs::path& path, xp::CancelFlag cancel) {
  // Asked before folders are made or the output is opened, so that an export cannot overwrite the
  // crawl it reads from.
  if (auto ok = crawls::refuse_crawl_file_as_output(crawl, path); !ok) return unexpected(ok.error());
  auto excluded = prepare(service, crawl);
  if (!excluded) return unexpected(excluded.error());
  if (auto ok = create_parent_dirs(path); !ok) return unexpected(ok.error());
  auto table = xp::tab_export_rows(*crawl.store, tab, filter, *excluded);
  if (!table) return unexpected(error::from_store_error(table.error()));
  auto options = xp::writers::default_write_options();
  options.csv_bom = csv_bom;
  options.cancel = std::move(cancel);
  auto written = xp::writers::write_table(std::move(*table), format, path, options);
  if (!written) return unexpected(error::from_store_error(written.error()));
  return written->rows;
}

// Drops the row count and passes no cancel flag, so this form cannot be stopped by its caller.
Result<Paths> tab_export_task(const Service& service, OpenCrawlHandle& crawl, core::TabId tab,
                              const std::optional<std::string>& filter, core::Format format, bool csv_bom,
                              const fs::path& path) {
  auto rows = write_tab_export(service, crawl, tab, filter, format, csv_bom, path);
  if (!rows) return unexpected(rows.error());
  return Paths{path};
}

// The count means rows for a table kind and files for the others, which ignore the format and
// treat the path as a folder.
Result<std::uint64_t> write_bulk_export(const Service& service, OpenCrawlHandle& crawl, const core::BulkExport& given,
                                        core::Format format, const fs::path& path, xp::CancelFlag cancel) {
  auto excluded = prepare(service, crawl);
  if (!excluded) return unexpected(excluded.error());
  // Copied so that the URL can be replaced by its stored form, which is what the table is built
  // from.
  core::BulkExport kind = given;
  if (kind.kind == core::BulkExportKind::InlinksOf || kind.kind == core::BulkExportKind::OutlinksOf) {
    auto url = url_in_crawl(crawl, kind.url, kind.kind == core::BulkExportKind::InlinksOf);
    if (!url) return unexpected(url.error());
    kind.url = std::move(*url);
  }
  // The kinds split here: for a table the path is the file itself and only its parent is made,
  // otherwise the path is the folder to fill.
  if (xp::util::is_table_kind(kind.kind)) {
    if (auto ok = crawls::refuse_crawl_file_as_output(crawl, path); !ok) return unexpected(ok.error());
    if (auto ok = create_parent_dirs(path); !ok) return unexpected(ok.error());
    auto table = xp::util::build_bulk_table(*crawl.store, kind, *excluded);
    if (!table) return unexpected(error::from_store_error(table.error()));
    auto options = xp::writers::default_write_options();
    options.cancel = std::move(cancel);
    auto written = xp::writers::write_table(std::move(*table), format, path, options);
    if (!written) return unexpected(error::from_store_error(written.error()));
    return written->rows;
  }
  if (auto ok = create_folder(path); !ok) return unexpected(ok.error());
  auto files = xp::util::export_page_files(*crawl.store, kind.kind, path, std::move(cancel));
  if (!files) return unexpected(error::from_store_error(files.error()));
  return files->files;
}

Result<Paths> bulk_export_task(const Service& service, OpenCrawlHandle& crawl, const core::BulkExport& kind,
                               core::Format format, const fs::path& path) {
  auto rows = write_bulk_export(service, crawl, kind, format, path);
  if (!rows) return unexpected(rows.error());
  return Paths{path};
}

// The pointers for rows, finished paths and shared collections go to the runner as given; this
// function does not read them.
Result<Paths> report_task(const Service& service, OpenCrawlHandle& crawl, const core::Report& given,
                          core::Format format, const fs::path& folder, std::uint64_t* rows,
                          std::string_view stem, xp::CancelFlag cancel, Paths* done,
                          xp::reports::SharedCollections* shared) {
  core::Report kind = given;
  // A crawl path needs a page the crawl holds, so a URL that only links name is refused here,
  // unlike in the link lists.
  if (kind.kind == core::ReportKind::CrawlPath) {
    auto url = url_in_crawl(crawl, kind.url, std::nullopt);
    if (!url) return unexpected(url.error());
    kind.url = std::move(*url);
  }
  auto view = plugin_data::issue_defs_for_crawl(service, crawl);
  if (!view) return unexpected(view.error());
  // The runner makes the folder once the report is built: a report that
  // cannot be built leaves nothing behind.
  auto options = xp::writers::default_write_options();
  options.cancel = std::move(cancel);
  auto written = xp::reports::run_report(*view, kind, format, folder, options, rows, stem, done, shared);
  if (!written) return unexpected(error::from_store_error(written.error()));
  return std::move(*written);
}

// Takes no format and no cancel flag.
Result<Paths> preset_task(const Service& service, OpenCrawlHandle& crawl, const core::ExportPreset& preset,
                          const fs::path& folder, Paths* done) {
  auto view = plugin_data::issue_defs_for_crawl(service, crawl);
  if (!view) return unexpected(view.error());
  auto written = xp::run_export_preset(*view, preset, folder, done);
  if (!written) return unexpected(error::from_store_error(written.error()));
  return std::move(*written);
}

// The label and filter are joined by a hyphen, which the tidying keeps: "Page Titles" and
// "Missing" give the stem "Page_Titles-Missing". The extension is added afterwards, since its dot
// would become an underscore.
fs::path tab_export_path(const fs::path& folder, core::TabId tab, const std::optional<std::string>& filter,
                         core::Format format) {
  std::string name(core::tab_label(tab));
  if (filter) name += "-" + *filter;
  return folder / (tidy_file_stem(name) + "." + std::string(xp::writers::format_extension(format)));
}

fs::path bulk_export_path(const fs::path& folder, core::BulkExportKind kind, core::Format format) {
  auto stem = tidy_file_stem(core::bulk_export_title(kind));
  // Must use the same test as write_bulk_export: a kind that writes page files gets a folder name
  // without an extension.
  if (!xp::util::is_table_kind(kind)) return folder / stem;
  return folder / (stem + "." + std::string(xp::writers::format_extension(format)));
}

}  // namespace brinvalk::service::exports
