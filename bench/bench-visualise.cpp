// brinvalk::screens brinvalk::demo brinvalk::backend
// The visualise screen's costs: one layout step, a whole settle and one
// painted frame at 1480 x 920 at 1,500, 6,000 and 10,000 nodes (9,000 edges
// at 6,000), and one hit test at 10,000 nodes. With BRINVALK_BENCH_SITE set
// to a site's address (a loopback server of a large documentation tree), the
// settle and the frame also run on the link graph of a real crawl of it, at
// most 10,000 nodes; the crawl's data directory is a temporary one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <map>
#include <memory>

#include "backend/demo/demo_backend.hpp"
#include "backend/service_backend.hpp"
#include "i18n/locale.hpp"
#include "layout/force_layout.hpp"
#include "screens/visualise/graph_canvas.hpp"
#include "screens/visualise/visualise_screen.hpp"

using namespace brinvalk::desktop;

namespace {

// A site-like graph: a tree by depth plus cross links, 1.5 edges a node.
brinvalk::backend::GraphData site_graph(std::size_t nodes) {
  brinvalk::backend::GraphData g;
  std::uint64_t s = 88172645463325252ULL;
  const auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  for (std::size_t i = 0; i < nodes; ++i) {
    const auto depth = static_cast<std::uint32_t>(i == 0 ? 0 : 1 + (next() % 5));
    g.nodes.push_back({static_cast<std::uint32_t>(i), depth, static_cast<float>(next() % 40), 200});
    g.labels.push_back("shop.example/p/" + std::to_string(i));
    if (i > 0) g.edges.emplace_back(static_cast<std::uint32_t>(next() % i), static_cast<std::uint32_t>(i));
  }
  while (g.edges.size() < nodes * 3 / 2)
    g.edges.emplace_back(static_cast<std::uint32_t>(next() % nodes), static_cast<std::uint32_t>(next() % nodes));
  return g;
}

layout::LayoutState state_of(const brinvalk::backend::GraphData& g) {
  std::vector<std::uint32_t> depths;
  for (const auto& n : g.nodes) depths.push_back(n.depth);
  return layout::initial_state(depths, g.edges);
}

}  // namespace

static void BM_LayoutStep(benchmark::State& state) {
  const auto g = site_graph(static_cast<std::size_t>(state.range(0)));
  auto s = state_of(g);
  for (auto _ : state) {
    layout::step(s);
    if (s.steps > 800) s = state_of(g);  // keep it moving like a fresh layout
  }
}
BENCHMARK(BM_LayoutStep)->Arg(1500)->Arg(6000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_LayoutSettle(benchmark::State& state) {
  const auto g = site_graph(static_cast<std::size_t>(state.range(0)));
  std::uint32_t steps = 0;
  for (auto _ : state) {
    layout::SharedLayout shared;
    shared.state = state_of(g);
    std::atomic<bool> running = true;
    layout::run_layout_loop(running, shared, false);  // the 6 ms sleeps left out
    steps = shared.state.steps;
  }
  state.counters["steps"] = steps;
}
BENCHMARK(BM_LayoutSettle)->Arg(1500)->Arg(6000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// One settled screen per size for every repetition, so no layout runs while
// frames are timed. The site graph has 1.5 edges a node: 9,000 at 6,000.
screens::visualise::VisualiseScreen* settled_screen(std::size_t nodes,
                                                   const brinvalk::backend::GraphData* graph = nullptr) {
  // Left to the process's end: widgets outlive no QApplication.
  static auto* screens = new std::map<std::size_t, screens::visualise::VisualiseScreen*>;
  auto& screen = (*screens)[graph ? 0 : nodes];
  if (!screen) {
    screen = new screens::visualise::VisualiseScreen(brinvalk::backend::demo::new_demo_backend(), nullptr);
    screen->resize(1480, 920);
    screen->show();
    QApplication::processEvents();
    screen->canvas()->resize(1480, 920);
    screen->show_graph(graph ? *graph : site_graph(nodes));
    while (screen->running()) QApplication::processEvents();
    screen->sync_positions();
  }
  return screen;
}

double p95(const std::vector<double>& v) {
  auto s = v;
  std::sort(s.begin(), s.end());
  return s[static_cast<std::size_t>(0.95 * static_cast<double>(s.size() - 1))];
}

static void BM_PaintFrame(benchmark::State& state) {
  auto* screen = settled_screen(static_cast<std::size_t>(state.range(0)));
  QImage frame(1480, 920, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    screen->canvas()->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
  state.counters["lines"] = static_cast<double>(screen->canvas()->lines_drawn());
  state.counters["nodes"] = static_cast<double>(screen->canvas()->nodes_drawn());
}
BENCHMARK(BM_PaintFrame)->Arg(1500)->Arg(6000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p95", p95);

static void BM_HitTest(benchmark::State& state) {
  auto screen = std::make_unique<screens::visualise::VisualiseScreen>(brinvalk::backend::demo::new_demo_backend(), nullptr);
  screen->resize(1480, 920);
  screen->show();
  QApplication::processEvents();
  screen->show_graph(site_graph(10000));
  while (screen->running()) QApplication::processEvents();
  screen->sync_positions();
  double x = 0;
  for (auto _ : state) {
    x = x > 1400 ? 0 : x + 7;
    benchmark::DoNotOptimize(screen->node_at({x, 400}));
  }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

// Crawls `site` into a temporary data directory and returns its link graph.
brinvalk::backend::GraphData crawled_graph(const std::string& site) {
  namespace fs = std::filesystem;
  auto templ = (fs::temp_directory_path() / "brinvalk-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  brinvalk::backend::GraphData graph;
  {
    auto backend = brinvalk::backend::open_service_for_gui(dir);
    if (!backend) {
      std::fprintf(stderr, "no backend: %s\n", backend.error().c_str());
      std::exit(1);
    }
    auto config = brinvalk::core::default_crawl_config();
    config.start_urls = {site};
    config.threads = 8;
    if (auto started = (*backend)->start_crawl(config); !started) {
      std::fprintf(stderr, "crawl not started: %s\n", started.error().c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (brinvalk::backend::is_active((*backend)->crawl_state())) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::fprintf(stderr, "\rcrawled %llu", static_cast<unsigned long long>((*backend)->progress_snapshot().crawled));
    }
    graph = (*backend)->link_graph(10000);
  }
  fs::remove_all(dir);
  std::fprintf(stderr, "\nlink graph of %s: %zu nodes, %zu edges\n", site.c_str(), graph.nodes.size(),
               graph.edges.size());
  return graph;
}

void register_crawl_benchmarks(brinvalk::backend::GraphData crawled) {
  static const auto graph = std::move(crawled);
  benchmark::RegisterBenchmark("BM_CrawlSettle", [](benchmark::State& state) {
    std::uint32_t steps = 0;
    for (auto _ : state) {
      layout::SharedLayout shared;
      shared.state = state_of(graph);
      std::atomic<bool> running = true;
      layout::run_layout_loop(running, shared, false);
      steps = shared.state.steps;
    }
    state.counters["steps"] = steps;
  })->Unit(benchmark::kMillisecond)->Iterations(2);
  benchmark::RegisterBenchmark("BM_CrawlLayoutStep", [](benchmark::State& state) {
    auto s = state_of(graph);
    for (auto _ : state) {
      layout::step(s);
      if (s.steps > 800) s = state_of(graph);
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CrawlPaintFrame", [](benchmark::State& state) {
    auto* screen = settled_screen(graph.nodes.size(), &graph);
    QImage frame(1480, 920, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
      screen->canvas()->render(&frame);
      benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["lines"] = static_cast<double>(screen->canvas()->lines_drawn());
    state.counters["nodes"] = static_cast<double>(screen->canvas()->nodes_drawn());
  })->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true)->ComputeStatistics("p95", p95);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  i18n::init_locale();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (const char* site = std::getenv("BRINVALK_BENCH_SITE")) register_crawl_benchmarks(crawled_graph(site));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
