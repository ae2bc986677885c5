// The demo operations beyond the crawl tables: a few answered from the
// demo's state, the rest with a fixed answer (never a crash).
#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/imported_data.hpp"
#include "backend/demo/page_builder.hpp"

namespace brinvalk::backend::demo {

Done DemoBackend::resume_stored_crawl(std::string id) {
  if (auto opened = open_stored_crawl(id); !opened) return opened;
  CrawlConfig config = core::default_crawl_config();
  {
    std::lock_guard lock(shared_->mu);
    config.start_urls = {shared_->state.start_url};
    config.max_urls = shared_->state.pages + 3000;
  }
  const std::uint64_t run = shared_->next_generation();
  shared_->paused = false;
  shared_->stop = false;
  spawn_run(config, run);
  return {};
}

// The demo's findings include the rendered checks (JavaScript errors, LCP):
// it is not a text-only crawl, whatever its configuration says.
bool DemoBackend::crawl_renders_javascript() { return true; }

std::optional<UrlDetail> DemoBackend::page_detail(std::string url) {
  auto record = page_record(url);
  if (!record) return std::nullopt;
  UrlDetail d;
  d.record = std::move(*record);
  d.inlinks = inlinks(url);
  d.outlinks = outlinks(url);
  d.inlinks_total = d.inlinks.size();
  d.outlinks_total = d.outlinks.size();
  if (d.inlinks.size() > 200) d.inlinks.resize(200);
  if (d.outlinks.size() > 200) d.outlinks.resize(200);
  // A sample of findings: the catalogue's first three issues and the schema one.
  const auto& catalogue = demo::filter_catalogue();
  for (const auto& def : catalogue.defs) {
    if (d.findings.size() == 3) break;
    if (def.is_issue) d.findings.emplace_back(std::string(def.id), std::string(def.label) + " — " + url);
  }
  if (catalogue.position("structured_data.missing"))
    d.findings.emplace_back("structured_data.missing", "No JSON-LD markup found.");
  // Page i is the i-th matched row of every source that matched that many.
  if (const auto i = page_index_from_url(url)) {
    std::vector<ImportSourceRow> sources;
    {
      std::lock_guard lock(shared_->mu);
      sources = shared_->state.import_sources;
    }
    for (const auto& source : sources) {
      if (source.rows_matched <= *i) continue;
      const auto row = imported_row(source, *i, true);
      for (std::size_t k = 0; k < row.values.size(); ++k)
        d.imported_values.push_back({source.name, k < source.columns.size() ? source.columns[k].name : std::string(),
                                     row.values[k].text, row.values[k].number});
    }
  }
  d.similar = similar_pages(url);
  d.html = page_html(url, false);
  d.rendered_html = page_html(url, true);
  const auto now = core::millis_to_datetime(
      std::chrono::duration_cast<std::chrono::milliseconds>(shared_->clock().time_since_epoch()).count());
  d.bot_hits = {{url, "googlebot", core::BotFamily::Search, 12, now, now, 12, 0, 0, 0, 48'000, false},
                {url, "gptbot", core::BotFamily::Ai, 2, now, now, 2, 0, 0, 0, 8'000, false}};
  return d;
}

Done DemoBackend::set_compare_pair(std::string first, std::string second) {
  std::lock_guard lock(shared_->mu);
  shared_->state.compare_pair = std::pair{std::move(first), std::move(second)};
  return {};
}

std::optional<std::pair<std::string, std::string>> DemoBackend::take_compare_pair() {
  std::lock_guard lock(shared_->mu);
  return std::exchange(shared_->state.compare_pair, std::nullopt);
}

SettingsSnapshot DemoBackend::settings_snapshot() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.settings;
}

std::string DemoBackend::data_dir_text() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.settings.data_dir;
}

std::vector<std::string> DemoBackend::recent_urls() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.settings.recent_urls;
}

// No settings file behind the demo: nothing to reset.
Done DemoBackend::reset_settings() { return {}; }
std::optional<std::string> DemoBackend::system_chrome_path() { return {}; }
}  // namespace brinvalk::backend::demo
