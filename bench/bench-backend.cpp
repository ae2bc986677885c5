// brinvalk::backend brinvalk::service brinvalk::store brinvalk::core
// The desktop backend's reads on a synthetic crawl of 100,000 pages (a tenth
// of them carrying an error finding): a window of 160 rows of the Internal
// and of the Content table (the latter reads the stored records), the
// counts of every tab and filter, the health score; and the history of
// 100 further crawl files, listed again (cached summaries) and cold. The
// files are made once and kept (BRINVALK_BENCH_DATA, default
// /tmp/brinvalk-bench-backend).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "backend/service_backend.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/store/files.hpp"

using namespace brinvalk;
namespace fs = std::filesystem;

namespace {

// Times the backend's read calls against crawl files kept on disk. Setup writes the files that are
// not there yet, opens the service on their folder and loads the big crawl. setup() holds one such
// instance for the whole process, so the benchmarks share its backend and whatever that has
// cached. They call it ahead of their timed loop, which keeps file creation and opening out of the
// figures.
constexpr int kPages = 100000;
constexpr int kHistoryFiles = 100;

fs::path data_dir() {
  const char* env = std::getenv("BRINVALK_BENCH_DATA");
  return env ? fs::path(env) : fs::path("/tmp/brinvalk-bench-backend");
}

// Built from the index alone, so two calls with the same i give equal records; make_file relies on
// that when it takes the URL for a finding from a second call. Page 1234, for example, lies in
// section34 and has a response time of 334 ms.
core::PageRecord page(int i) {
  core::PageRecord r;
  r.url = "https://bench.test/section" + std::to_string(i % 50) + "/page" + std::to_string(i);
  r.is_internal = true;
  r.fetch.url = r.fetch.final_url = r.url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html";
  r.fetch.response_ms = static_cast<std::uint64_t>(i % 900);
  r.fetch.headers = {{"content-type", "text/html"}, {"server", "bench"}};
  core::PageData d;
  d.titles = {"Page " + std::to_string(i) + " of the bench site"};
  d.meta_descriptions = {"A description of page " + std::to_string(i)};
  d.h1 = {"Heading " + std::to_string(i)};
  d.text = "Body text of page " + std::to_string(i) + " with a few more words to store and decode again.";
  d.word_count = 18;
  r.data = d;
  return r;
}

// An existing file is kept whatever its contents, so a change to kPages or page() takes effect
// only after the old file is deleted.
void make_file(const fs::path& path, int pages, bool issues) {
  if (fs::exists(path)) return;
  fs::create_directories(path.parent_path());
  auto config = core::default_crawl_config();
  config.start_urls = {"https://bench.test/"};
  auto store = store::CrawlStore::create(path.string(), config);
  if (!store) std::abort();
  std::string error_id;
  // The first error-kind issue in the catalogue lends its id, so the findings stored below belong
  // to a filter the catalogue knows.
  for (const auto& def : analysis::catalogue())
    if (def.is_issue && def.kind == analysis::FilterKind::Error) {
      error_id = std::string(def.id);
      break;
    }
  for (int i = 0; i < pages; ++i) {
    std::vector<core::Issue> found;
    if (issues && i % 10 == 0) found.push_back({error_id, page(i).url, "bench"});
    (void)(*store)->queue_page_with(page(i), {}, found);
  }
  (void)(*store)->flush();
  (void)(*store)->set_state(core::CrawlState::Finished);
}

struct Setup {
  std::shared_ptr<backend::ServiceBackend> backend;
  Setup() {
    auto dir = data_dir();
    make_file(dir / "crawls" / "big.brinvalk", kPages, true);
    for (int i = 0; i < kHistoryFiles; ++i) make_file(dir / "crawls" / ("h" + std::to_string(i) + ".brinvalk"), 50, false);
    service::ServiceOptions options;
    options.data_dir = dir;
    options.write_builtin_plugins = false;
    auto opened = backend::open_service_for_gui(options);
    if (!opened) std::abort();
    backend = *opened;
    if (!backend->open_stored_crawl((dir / "crawls" / "big.brinvalk").string())) std::abort();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void page_rows(benchmark::State& state, const char* filter) {
  auto& b = *setup().backend;
  // The fixed seed gives the same sequence of offsets in every run, which keeps runs comparable.
  std::mt19937 rng(1);
  for (auto _ : state) {
    // The offset is at most 99,839, so the window ends by row 99,999 and 160 rows are due every
    // time.
    auto rows = b.page_rows({filter, "", std::nullopt}, rng() % (kPages - 160), 160);
    if (rows.rows.size() != 160) state.SkipWithError("short window");
    benchmark::DoNotOptimize(rows);
  }
}

void BM_PageRowsInternal(benchmark::State& state) { page_rows(state, "internal.all"); }
void BM_PageRowsContent(benchmark::State& state) { page_rows(state, "content.all"); }

void BM_FilterCounts(benchmark::State& state) {
  auto& b = *setup().backend;
  for (auto _ : state) benchmark::DoNotOptimize(b.filter_counts());
}

void BM_HealthSummary(benchmark::State& state) {
  auto& b = *setup().backend;
  for (auto _ : state) benchmark::DoNotOptimize(b.health_summary());
}

// The untimed call before the loop lets the backend fill its summaries, so the loop times repeated
// listings only.
void BM_HistoryCached(benchmark::State& state) {
  auto& b = *setup().backend;
  (void)b.crawl_history();
  for (auto _ : state) {
    auto rows = b.crawl_history();
    // The 100 small files and the big one make 101 rows.
    if (rows.size() != kHistoryFiles + 1) state.SkipWithError("rows missing");
  }
}

// Needs setup() only so that the files exist. The listing then goes straight to the store, past
// the backend and the summaries it keeps.
void BM_HistoryFilesCold(benchmark::State& state) {
  setup();
  auto folder = (data_dir() / "crawls").string();
  for (auto _ : state) benchmark::DoNotOptimize(store::list_crawl_files(folder));
}

}  // namespace

BENCHMARK(BM_PageRowsInternal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRowsContent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HealthSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryFilesCold)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
