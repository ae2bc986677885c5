#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/export/reports.hpp"
#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/sitemap_export.hpp"

namespace brinvalk::service::exports {

namespace asio = boost::asio;
namespace xp = ::brinvalk::exports;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The crawl summary shows the stored health score: it is brought up to date
// first. Its failure does not fail the export. The other reports leave it be:
// the refresh walks every error finding of the crawl, seconds at a million
// pages, even before tracing how one URL was found.
asio::awaitable<void> refresh_health(const std::shared_ptr<Service>& service, const std::string& crawl_id) {
  (void)co_await crawls::refresh_health_score(service, crawl_id);
}

bool shows_health(const core::Report& r) { return r.kind == core::ReportKind::CrawlSummary; }

bool shows_health(const core::ExportPreset& p) {
  return std::any_of(p.items.begin(), p.items.end(), [](const core::ExportItem& item) {
    const auto* report = std::get_if<core::Report>(&item);
    return report && shows_health(*report);
  });
}

// The files of one run. Two different exports whose names meet (the inlinks
// of two URLs, both "Inlinks.csv") each keep a file: the later one is
// numbered, as "Inlinks_2.csv". The same export asked twice is one file.
class RunPaths {
 public:
  fs::path claim(const fs::path& path, const std::string& what) {
    fs::path candidate = path;
    for (int n = 2;; ++n) {
      auto [it, fresh] = taken_.try_emplace(candidate.lexically_normal(), what);
      if (fresh || it->second == what) return candidate;
      candidate = path.parent_path() / (path.stem().string() + "_" + std::to_string(n) + path.extension().string());
    }
  }

 private:
  std::map<fs::path, std::string> taken_;
};

std::string tab_identity(const core::TabExport& t, bool bom) {
  return fmt::format("tab {} {} {}", static_cast<int>(t.tab), t.filter.value_or(""), bom);
}

std::string report_identity(const core::Report& r) {
  return fmt::format("report {} {}", static_cast<int>(r.kind), r.url);
}

// link_graph and all_outlinks are one table under one title.
std::string bulk_identity(const core::BulkExport& b) {
  return fmt::format("bulk {} {}", core::bulk_export_title(b.kind), b.url);
}

std::string sitemap_identity(const core::SitemapOptions& o) {
  auto value = core::json::to_value(o);
  return "sitemap " + (value ? core::json::to_compact_text(*value) : std::string());
}

// A run cut off midway (a full disk): which of its files are whole. Each
// took its place only once written, so none is left half-written; the one
// that failed keeps what was there before it.
ServiceError with_files_written(ServiceError e, const Paths& written) {
  if (written.empty()) return e;
  e.message += "; written whole before it: ";
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i) e.message += ", ";
    e.message += written[i].string();
  }
  return e;
}

}  // namespace

asio::awaitable<Result<Paths>> run_exports(std::shared_ptr<Service> service, std::string crawl_id,
                                           std::vector<core::ExportSpec> specs, std::optional<core::DateTime> at) {
  Paths out;
  if (specs.empty()) co_return out;
  RunPaths paths;
  // The reports of the run read the one crawl in turn: what one collects
  // (the hreflang reports' pages) serves the next.
  auto shared = std::make_shared<xp::reports::SharedCollections>();
  const auto now = at ? *at : service->clock().now();
  const auto offset = local_utc_offset(now);
  for (auto& spec : specs) {
    const fs::path folder = expand_name_pattern(spec.dir.string(), crawl_id, now, offset);
    const auto format = spec.format;
    const bool bom = spec.csv_bom;

    using Body = std::function<Result<Paths>(const Service&, OpenCrawlHandle&)>;
    Body body;
    // The files of this spec already in place when a later one of them fails.
    auto done = std::make_shared<Paths>();
    bool needs_health = false;
    std::optional<ServiceError> refused;
    std::visit(Overloaded{
                   [&](const core::TabExport& t) {
                     auto path = paths.claim(tab_export_path(folder, t.tab, t.filter, format), tab_identity(t, bom));
                     body = [t, path, format, bom](const Service& s, OpenCrawlHandle& c) {
                       return tab_export_task(s, c, t.tab, t.filter, format, bom, path);
                     };
                   },
                   [&](const core::BulkExport& b) {
                     auto path = paths.claim(bulk_export_path(folder, b.kind, format), bulk_identity(b));
                     body = [b, path, format](const Service& s, OpenCrawlHandle& c) {
                       return bulk_export_task(s, c, b, format, path);
                     };
                   },
                   [&](const core::Report& r) {
                     needs_health = shows_health(r);
                     // Its files all start with the stem: the stem is what is claimed.
                     auto stem = paths.claim(folder / xp::reports::report_stem(r.kind), report_identity(r))
                                     .filename()
                                     .string();
                     body = [r, folder, format, stem, done, shared](const Service& s, OpenCrawlHandle& c) {
                       return report_task(s, c, r, format, folder, nullptr, stem, {}, done.get(), shared.get());
                     };
                   },
                   [&](core::ExportPreset p) {
                     needs_health = shows_health(p);
                     // The request's format and byte-order mark stand in for those the preset keeps.
                     p.format = format;
                     p.csv_bom = bom;
                     body = [p, folder, done](const Service& s, OpenCrawlHandle& c) {
                       return preset_task(s, c, p, folder, done.get());
                     };
                   },
                   [&](core::SitemapOptions o) {
                     // Its files all start with the stem, the index too: the stem is what is claimed.
                     const std::string stem = xp::sitemap_file_stem(o);
                     auto claimed = paths.claim(folder / stem, sitemap_identity(o)).filename().string();
                     if (claimed != stem) o.file_stem = std::move(claimed);
                     body = [o, folder](const Service&, OpenCrawlHandle& c) { return sitemap_task(*c.store, o, folder); };
                   },
                   [&](const core::CardsExportOptions& o) {
                     // Refused before the crawl is looked up.
                     if (auto ok = core::check_cards_export(o); !ok) {
                       refused = ServiceError::invalid_input(ok.error());
                       return;
                     }
                     // A job of its own: the card screen's cancel flag stays set
                     // after its build stops, and would fail this export hours later.
                     body = [o, folder](const Service&, OpenCrawlHandle& c) {
                       const std::atomic<bool> not_cancelled{false};
                       return cards_export_task(*c.store, o, folder, not_cancelled);
                     };
                   },
               },
               spec.kind);
    if (refused) co_return unexpected(std::move(*refused));
    if (needs_health) co_await refresh_health(service, crawl_id);

    auto crawl = crawls::get_open_crawl(*service, crawl_id);
    if (!crawl) co_return unexpected(crawl.error());
    auto job = [service, handle = *crawl, body = std::move(body)]() { return body(*service, *handle); };
    auto written = job_result(co_await core::async::run_blocking(std::move(job)));
    if (!written) {
      out.insert(out.end(), done->begin(), done->end());
      co_return unexpected(with_files_written(std::move(written.error()), out));
    }
    out.insert(out.end(), written->begin(), written->end());
  }
  co_return out;
}

}  // namespace brinvalk::service::exports
