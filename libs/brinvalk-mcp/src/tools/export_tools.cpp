// Writing an open crawl to files: one tab, a bulk export, a report or the
// sitemaps. Every output stays inside <data>/exports, whatever the agent names.
#include <filesystem>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/config/sitemap_options.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/mcp/input_checks.hpp"
#include "brinvalk/mcp/job_answers.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using service::OpenCrawlHandle;
using Paths = std::vector<fs::path>;

// The cast goes by number, so FormatParam and core::Format have to keep the same values for the
// same formats. A call without a format gets CSV.
core::Format format_of(const std::optional<FormatParam>& f) {
  return static_cast<core::Format>(f.value_or(FormatParam::Csv));
}

// The agent's path inside the exports folder, or <crawl>-<piece>[.ext] there.
tl::expected<fs::path, std::string> export_target(const ToolContext& c, const std::string& crawl_id,
                                                  std::string_view piece, std::optional<core::Format> extension,
                                                  const std::optional<std::string>& given) {
  const fs::path folder = c.service->data_dir() / "exports";
  // A blank path counts as none given and falls through to the default name. Any other path is
  // resolved against the exports folder, and a refusal goes back to the caller as the error text.
  if (given && !core::trim_unicode_ws(*given).empty()) return confine_write_path(core::trim_unicode_ws(*given), folder);
  // Both parts can hold text from the agent, the piece being a filter id in some tab exports, so
  // each is sanitized before it becomes part of a file name. Where nothing needs changing, crawl
  // "c1" and piece "sitemap" give "c1-sitemap".
  std::string name = sanitize_name_part(crawl_id) + "-" + sanitize_name_part(piece);
  // Without an extension the name stands for a folder: reports, sitemaps and the per-page bulk
  // exports pass none.
  if (extension) name += "." + std::string(exports::writers::format_extension(*extension));
  return folder / name;
}

// A name like "inlinks_of" that needs the `url` parameter.
bool needs_url(std::string_view given, std::string_view name) { return core::trim_unicode_ws(given) == name; }

// Reports and sitemaps answer their files and rows 0, as `report --json` and
// `sitemap --json` do: a report is several tables, a sitemap a list of URLs.
asio::awaitable<ToolOutcome> files_of(const ToolContext& c, const std::string& id,
                                      std::function<service::Result<Paths>(OpenCrawlHandle&, std::uint64_t&)> body) {
  // A job hands back a single value, so the row count, which the body fills through a reference,
  // travels in a pair with the paths.
  auto job = [body = std::move(body)](OpenCrawlHandle& h) -> service::Result<std::pair<Paths, std::uint64_t>> {
    std::uint64_t rows = 0;
    auto written = body(h, rows);
    if (!written) return service::unexpected(written.error());
    return std::pair{std::move(*written), rows};
  };
  // Both c and id are references into the caller's coroutine frame. They stay valid across this
  // suspension because report and generate_sitemap await files_of directly.
  auto written = co_await on_open_crawl(c, id, std::move(job));
  if (!written) co_return tool_error(written.error());
  co_return export_answer(written->first, written->second);
}

// The context and parameters are taken by value so that they live in the coroutine frame across
// the co_await. Bad parameters end early as tl::unexpected, before a job is handed to
// on_open_crawl, while an error from the job itself goes through tool_error.
asio::awaitable<ToolOutcome> export_tab(ToolContext c, ExportParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto tab = parse_choice<core::TabId>("tab", p.tab);
  if (!tab) co_return tl::unexpected(std::move(tab.error()));
  std::optional<std::string> filter;
  if (p.filter && !core::trim_unicode_ws(*p.filter).empty()) {
    // The export trims the id and reads "all" and the quick-filter words itself.
    if (!exports::is_quick_filter(*p.filter))
      if (auto known = check_filter_id(trimmed(*p.filter)); !known) co_return tl::unexpected(std::move(known.error()));
    // A blank filter leaves this empty, and write_tab_export is then called without one.
    filter = p.filter;
  }
  const core::Format format = format_of(p.format);
  auto target = export_target(c, id, filter ? trimmed(*filter) : std::string(json::enum_word(*tab)), format, p.path);
  if (!target) co_return tl::unexpected(std::move(target.error()));
  // The job captures copies and so holds no reference to this frame. The target is copied rather
  // than moved because the answer names it after the job has run.
  auto job = [svc = c.service, tab = *tab, filter, format, path = *target, cancel = c.cancelled](OpenCrawlHandle& h) {
    return service::exports::write_tab_export(*svc, h, tab, filter, format, false, path, cancel);
  };
  auto rows = co_await on_open_crawl(c, id, std::move(job));
  if (!rows) co_return tool_error(rows.error());
  co_return export_answer({*target}, *rows);
}

// This relies on the declaration order of BulkExportKind: SavedHtml and the kinds after it get a
// default name without an extension. A new kind that writes a single table has to be declared
// before SavedHtml.
bool is_per_page(core::BulkExportKind kind) { return kind >= core::BulkExportKind::SavedHtml; }

asio::awaitable<ToolOutcome> bulk_export(ToolContext c, BulkExportParams p) {
  const std::string id = trimmed(p.crawl_id);
  core::BulkExport kind;
  const std::string& which = p.which.word;
  // The parameter comes as an object or as a word. An object is taken whole and `url` is not
  // looked at; a word may need `url` beside it.
  if (p.which.object) {
    kind = *p.which.object;
  } else if (needs_url(which, "inlinks_of") || needs_url(which, "outlinks_of")) {
    if (!p.url || core::trim_unicode_ws(*p.url).empty())
      co_return tl::unexpected("`" + which + "` needs `url`");
    // These two words are caught ahead of parse_choice, since the kind alone is not enough for
    // them: the URL has to be stored with it.
    kind.kind = needs_url(which, "inlinks_of") ? core::BulkExportKind::InlinksOf : core::BulkExportKind::OutlinksOf;
    kind.url = *p.url;
  } else {
    auto parsed = parse_choice<core::BulkExportKind>("bulk export", which);
    if (!parsed) co_return tl::unexpected(std::move(parsed.error()));
    kind.kind = *parsed;
  }
  // The object form has not had its URL tested yet, so the check is made on the finished kind,
  // whichever branch built it.
  const bool carries_url = kind.kind == core::BulkExportKind::InlinksOf || kind.kind == core::BulkExportKind::OutlinksOf;
  if (carries_url && core::trim_unicode_ws(kind.url).empty())
    co_return tl::unexpected("`" + std::string(json::enum_word(kind.kind)) + "` needs a URL");
  const core::Format format = format_of(p.format);
  auto target = export_target(c, id, json::enum_word(kind.kind),
                              is_per_page(kind.kind) ? std::nullopt : std::optional(format), p.path);
  if (!target) co_return tl::unexpected(std::move(target.error()));
  auto job = [svc = c.service, kind, format, path = *target, cancel = c.cancelled](OpenCrawlHandle& h) {
    return service::exports::write_bulk_export(*svc, h, kind, format, path, cancel);
  };
  auto rows = co_await on_open_crawl(c, id, std::move(job));
  if (!rows) co_return tool_error(rows.error());
  co_return export_answer({*target}, *rows);
}

asio::awaitable<ToolOutcome> report(ToolContext c, ReportParams p) {
  const std::string id = trimmed(p.crawl_id);
  // As in bulk_export, an object or a word is reduced to one kind. Only crawl_path carries a URL,
  // and each form tests it in its own branch so that the refusal can say whether the object's URL
  // or the `url` parameter is missing.
  core::Report kind;
  if (p.report.object) {
    kind = *p.report.object;
    if (kind.kind == core::ReportKind::CrawlPath && core::trim_unicode_ws(kind.url).empty())
      co_return tl::unexpected(std::string("`crawl_path` needs a URL"));
  } else if (needs_url(p.report.word, "crawl_path")) {
    if (!p.url || core::trim_unicode_ws(*p.url).empty()) co_return tl::unexpected(std::string("`crawl_path` needs `url`"));
    kind.kind = core::ReportKind::CrawlPath;
    kind.url = *p.url;
  } else {
    auto parsed = parse_choice<core::ReportKind>("report", p.report.word);
    if (!parsed) co_return tl::unexpected(std::move(parsed.error()));
    kind.kind = *parsed;
  }
  // No extension is passed because report_task receives a folder to write into.
  auto target = export_target(c, id, json::enum_word(kind.kind), std::nullopt, p.dir);
  if (!target) co_return tl::unexpected(std::move(target.error()));
  // The summary report reads the health record: bring it up to date first.
  auto refresh = [svc = c.service](OpenCrawlHandle& h) -> service::Result<bool> {
    (void)service::health::compute_health_summary(*svc, h);
    // Nobody reads this value; a job just has to return something. The outcome of the await is
    // dropped as well, so a failed refresh does not stop the report. Awaiting it before the report
    // job is started keeps the order.
    return true;
  };
  (void)co_await on_open_crawl(c, id, std::move(refresh));
  auto job = [svc = c.service, kind, format = format_of(p.format), folder = *target, cancel = c.cancelled](
                 OpenCrawlHandle& h, std::uint64_t&) {
    return service::exports::report_task(*svc, h, kind, format, folder, nullptr, {}, cancel);
  };
  co_return co_await files_of(c, id, std::move(job));
}

// The options are built by laying the given parameters over the defaults in JSON form and reading
// the result back. Parameters left out therefore keep the defaults of SitemapOptions, with no
// second list of them here.
asio::awaitable<ToolOutcome> generate_sitemap(ToolContext c, SitemapParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto defaults = json::to_value(core::SitemapOptions{});
  if (!defaults) co_return tl::unexpected("internal error: " + defaults.error().message);
  json::Value given = std::move(*defaults);
  // Only a flag that was given is written: an explicit false replaces a default of true, while an
  // absent flag leaves it alone.
  auto flag = [&](std::string_view key, const std::optional<bool>& v) {
    if (v) given.set(std::string(key), *v);
  };
  if (p.kind) given.set("kind", *p.kind == SitemapKindParam::Image ? "image" : "xml");
  if (p.base_url) given.set("base_url", *p.base_url);
  flag("include_noindex", p.include_noindex);
  flag("include_non_200", p.include_non_200);
  flag("include_canonicalised", p.include_canonicalised);
  flag("include_images", p.include_images);
  flag("hreflang", p.hreflang);
  flag("gzip", p.gzip);
  // An empty list is not the same as an absent one: it replaces the default patterns with an empty
  // array.
  auto texts = [&](std::string_view key, const std::optional<std::vector<std::string>>& list) {
    if (!list) return;
    json::Value::Array a;
    for (const auto& s : *list) a.emplace_back(s);
    given.set(std::string(key), std::move(a));
  };
  texts("include_patterns", p.include_patterns);
  texts("exclude_patterns", p.exclude_patterns);
  // The keys set above have to match the field names that SitemapOptions reads. Values it does not
  // accept are refused here, before any folder is created.
  auto options = json::from_value<core::SitemapOptions>(given);
  if (!options) co_return tl::unexpected("invalid sitemap options: " + options.error().message);
  auto target = export_target(c, id, "sitemap", std::nullopt, p.dir);
  if (!target) co_return tl::unexpected(std::move(target.error()));
  auto job = [options = *options, folder = *target](OpenCrawlHandle& h, std::uint64_t&) -> service::Result<Paths> {
    std::error_code ec;
    // Missing parent folders are created too, and a folder that already exists is no error. The
    // error_code overload reports a failure as a service error instead of throwing.
    fs::create_directories(folder, ec);
    if (ec) return service::unexpected(service::error::cannot_create(folder, ec));
    return service::exports::sitemap_task(*h.store, options, folder);
  };
  co_return co_await files_of(c, id, std::move(job));
}

}  // namespace

// The names registered here are also written out in the "next" hint of import_logs, which points
// to export and bulk_export, so renaming a tool means changing that text too.
void add_export_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ExportParams>(bodies, context, "export", export_tab);
  add_tool<BulkExportParams>(bodies, context, "bulk_export", bulk_export);
  add_tool<ReportParams>(bodies, context, "report", report);
  add_tool<SitemapParams>(bodies, context, "generate_sitemap", generate_sitemap);
}

}  // namespace brinvalk::mcp::tools
