// The File, Export, Reports and Sitemaps menus: the format, where to write,
// then a background job on the open crawl with a notice at each end.
#include <filesystem>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"
#include "labels/finished_jobs.hpp"
#include "labels/numbers.hpp"
#include "ui/job_notifications.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Converts by number alone, so both enums must give each format the same value. A format added or
// moved in one has to be changed in the other.
core::Format core_format(ExportFormat f) { return static_cast<core::Format>(static_cast<std::uint8_t>(f)); }

std::string rows_done(std::uint64_t rows, const std::string& path) {
  return i18n::translate_with_args("app.export.rows_done", rows, {{"n", i18n::format_count(rows)}, {"path", path}});
}

}  // namespace

// The picker starts on export_format_. Cancelling it ends the export quietly, as continue_with is
// then never called.
void BrinvalkApp::open_export(std::function<void(ExportFormat)> continue_with) {
  auto format = picker_->choose_format(this, export_format_);
  if (!format) return;
  continue_with(*format);
}

// An empty answer means the dialog was cancelled, and callers return without starting a job.
// Otherwise the extension is settled from the chosen format after the dialog, on the path the user
// gave.
std::optional<std::string> BrinvalkApp::ask_save_path(const std::string& stem, ExportFormat format) {
  auto path = picker_->save_file(this, export_start_folder().string(), suggested_export_name(stem, format));
  if (!path) return std::nullopt;
  return with_export_extension(*path, format);
}

// Every export here ends up in this method. The body does the writing and answers either the
// finished sentence or an error; the notices, their wording by kind and the finished-job entry are
// handled here, so a body never touches the window.
void BrinvalkApp::run_export_job(JobKind kind, std::function<backend::Expected<std::string>()> body) {
  const char* running = kind == JobKind::Report    ? "app.job.report_running"
                        : kind == JobKind::Sitemap ? "app.job.sitemap_running"
                                                   : "app.job.export_running";
  const char* failed = kind == JobKind::Report    ? "app.job.report_failed"
                       : kind == JobKind::Sitemap ? "app.job.sitemap_failed"
                                                  : "app.job.export_failed";
  ui::push_notification(this, ui::NotificationKind::Notice, qs(i18n::translate_key(running)));
  // Capturing the bare pointer `failed` is enough, because it points at a string literal that
  // lives as long as the program.
  run_file_job(this, std::move(body), [this, failed](backend::Expected<std::string> outcome) {
    FinishedJob job;
    // Reports and sitemaps are recorded as Export too; only their texts differ.
    job.kind = FinishedJob::Kind::Export;
    job.succeeded = outcome.has_value();
    job.text = outcome ? *outcome : i18n::translate_key(failed, std::nullopt, {{"err", outcome.error()}});
    ui::push_notification(this, outcome ? ui::NotificationKind::Success : ui::NotificationKind::Error, qs(job.text));
    // Comes last because the job is moved away here, while the notification above still reads its
    // text.
    notify_job_finished(std::move(job), *this);
  });
}

void BrinvalkApp::export_filter(std::string filter_id) {
  open_export([this, filter_id](ExportFormat f) {
    auto path = ask_save_path(filter_id, f);
    if (!path) return;
    // The job holds its own copy of the backend handle and of the path, not `this`, so it reads
    // nothing from the window while it runs.
    run_export_job(JobKind::Export, [b = backend_, filter_id, path = *path]() -> backend::Expected<std::string> {
      auto rows = b->export_view({filter_id, {}, std::nullopt}, path);
      if (!rows) return tl::unexpected(rows.error());
      return rows_done(*rows, path);
    });
  });
}

void BrinvalkApp::export_current_view(std::string path) {
  // Read before the job starts, so a later change of table, filter or search does not alter the
  // export already running.
  const auto view = screen(ScreenId::Crawl)->view_export();
  run_export_job(JobKind::Export, [b = backend_, view, path]() -> backend::Expected<std::string> {
    using T = ViewExport::Table;
    // The table picks both the exporter and the query that belongs to it. A table not named here
    // is exported as pages.
    auto rows = view.table == T::BrokenLinks         ? b->export_broken_links(view.broken, path)
                : view.table == T::LinkOpportunities ? b->export_link_opportunities(view.opportunities, path)
                : view.table == T::BotHits           ? b->export_bot_hits(view.bots, path)
                                                     : b->export_view(view.pages, path);
    if (!rows) return tl::unexpected(rows.error());
    return rows_done(*rows, path);
  });
}

void BrinvalkApp::export_view_in_format(ExportFormat format) {
  // The table shown when the format was chosen.
  const auto view = screen(ScreenId::Crawl)->view_export();
  // Imported data is turned away before the save dialog opens, so the user is not asked for a path
  // that would go unused.
  if (view.table == ViewExport::Table::ImportedData) {
    ui::push_notification(this, ui::NotificationKind::Notice,
                          qs(i18n::translate_key("crawl.imported.export_unavailable")));
    return;
  }
  if (auto path = ask_save_path(view_export_stem(view), format)) export_current_view(*path);
}

// The stem only suggests the file name; kind and url decide what is written.
void BrinvalkApp::export_bulk(core::BulkExportKind kind, std::string stem, std::string url) {
  open_export([this, kind, stem, url](ExportFormat f) {
    auto path = ask_save_path(stem, f);
    if (!path) return;
    run_export_job(JobKind::Export, [b = backend_, kind, url, path = *path]() -> backend::Expected<std::string> {
      auto r = b->bulk_export(core::BulkExport{kind, url}, path);
      if (!r) return tl::unexpected(r.error());
      return rows_done(r->count, path);
    });
  });
}

void BrinvalkApp::export_links_of(std::string url, bool outlinks) {
  using core::BulkExportKind;
  // One flag sets both the kind and the file name, so they cannot disagree: true gives OutlinksOf
  // with "outlinks", false gives InlinksOf with "inlinks".
  export_bulk(outlinks ? BulkExportKind::OutlinksOf : BulkExportKind::InlinksOf, outlinks ? "outlinks" : "inlinks",
              std::move(url));
}

void BrinvalkApp::export_broken_links() {
  // The broken-links table's own filter and search.
  const auto query = screen(ScreenId::Crawl)->view_export().broken;
  open_export([this, query](ExportFormat f) {
    auto path = ask_save_path("broken-links", f);
    if (!path) return;
    run_export_job(JobKind::Export, [b = backend_, query, path = *path]() -> backend::Expected<std::string> {
      auto rows = b->export_broken_links(query, path);
      if (!rows) return tl::unexpected(rows.error());
      return rows_done(*rows, path);
    });
  });
}

void BrinvalkApp::export_reports(std::vector<core::ReportKind> kinds) {
  open_export([this, kinds](ExportFormat f) {
    // Asks for a folder instead of a file name, since one run can write several files.
    auto folder = picker_->choose_folder(this, i18n::translate_key("app.dialog.choose_folder"));
    if (!folder) return;
    run_export_job(JobKind::Report, [b = backend_, kinds, f, folder = *folder]() -> backend::Expected<std::string> {
      std::vector<core::Report> reports;
      for (auto kind : kinds) reports.push_back(core::Report{kind, {}});
      auto r = b->export_reports(std::move(reports), core_format(f), folder);
      if (!r) return tl::unexpected(r.error());  // the files already written stay
      // Counts the files written, which need not equal the number of reports asked for.
      return i18n::translate_with_args("app.export.reports_done", r->paths.size(), {{"path", folder}});
    });
  });
}

// There is no format step as in the other menus. Only the sitemap kind is set, and the other
// options keep their defaults.
void BrinvalkApp::export_sitemap(core::SitemapKind kind) {
  auto folder = picker_->choose_folder(this, i18n::translate_key("app.dialog.choose_folder"));
  if (!folder) return;
  run_export_job(JobKind::Sitemap, [b = backend_, kind, folder = *folder]() -> backend::Expected<std::string> {
    core::SitemapOptions options;
    options.kind = kind;
    auto r = b->export_sitemaps(options, folder);
    if (!r) return tl::unexpected(r.error());
    return i18n::translate_with_args("app.export.sitemaps_done", r->paths.size(), {{"path", folder}});
  });
}

// Opens no dialog: the caller supplies folder and format. The tabs are written one after another
// in a single job, and the first failure ends it.
void BrinvalkApp::start_export_job(std::string folder, ExportFormat format) {
  run_export_job(JobKind::Export, [b = backend_, folder, format]() -> backend::Expected<std::string> {
    std::uint64_t tabs = 0, rows = 0;
    for (auto tab : kExportTabs) {
      const auto file = (std::filesystem::path(folder) / tab_export_file_name(tab, format)).string();
      // The ".all" ending asks for the whole tab, without a narrower filter.
      auto r = b->export_view({std::string(tab) + ".all", {}, std::nullopt}, file);
      if (!r) return tl::unexpected(r.error());  // earlier tabs' files stay
      ++tabs;  // an empty tab still gets its file, with the header
      // Tabs and rows are totalled separately: three tabs with 10, 0 and 5 rows report 3 tabs and
      // 15 rows.
      rows += *r;
    }
    return i18n::translate_with_args("app.export.tabs_done", tabs,
                                     {{"path", folder}, {"rows", i18n::format_count(rows)}});
  });
}

}  // namespace brinvalk::desktop::app
