// brinvalk::widgets
// The shared desktop widgets' hot paths: a 30-tab strip laid out again on a
// resize, and the typed URL list reader on pasted lines and sitemap text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "i18n/locale.hpp"
#include "ui/tab_strip.hpp"
#include "ui/text_lists.hpp"

using namespace brinvalk::desktop;

// Times two desktop paths with Google Benchmark: laying out a tab strip on resize, and parsing URL
// lists built in memory. Each benchmark prepares its input before the state loop, so only the
// resize or the parse is timed, and reports a counter afterwards. The two text builders feed the
// parser benchmarks and depend only on the count passed in, which keeps runs comparable. The
// QApplication in main must exist before the benchmarks run, since widgets need one.
static void BM_TabStripResize(benchmark::State& state) {
  i18n::set_current_locale("en");
  QWidget window;
  auto* strip = new ui::TabStrip("tabs", 13, 34, &window);
  std::vector<ui::TabItem> tabs;
  for (int i = 0; i < 30; ++i) tabs.push_back({"Tab number " + std::to_string(i), std::uint64_t(i) * 7919, {}, {}});
  strip->set_tabs(std::move(tabs), 17);
  window.show();
  int width = 600;
  for (auto _ : state) {
    width = width == 600 ? 900 : 600;  // every step is a real change (> 2 px)
    strip->setGeometry(0, 0, width, 34);
    benchmark::DoNotOptimize(strip->visible().indices.data());
  }
  // The loop ends at 900 after an odd number of iterations and at 600 after an even one, so the
  // width is set back before counting.
  strip->setGeometry(0, 0, 600, 34);
  state.counters["visible_at_600"] = static_cast<double>(strip->visible().indices.size());
}
BENCHMARK(BM_TabStripResize)->Unit(benchmark::kMicrosecond);

static std::string url_lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "https://shop.example/category/" + std::to_string(i % 500) + "/product-" + std::to_string(i);
    // Rows 0, 10, 20 and so on get extra columns and a CRLF ending, the others a bare line feed,
    // so one text mixes both forms.
    text += i % 10 == 0 ? ",200,OK\r\n" : "\n";
    if (i % 1000 == 0) text += "# a comment\n\nftp://files.example/x\n";
  }
  return text;
}

static std::string sitemap_text(int n) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (int i = 0; i < n; ++i) {
    // XML requires the ampersand as an entity, so each address holds an escape.
    text += "  <url><loc>https://shop.example/p?id=" + std::to_string(i) + "&amp;ref=sitemap</loc>";
    text += "<lastmod>2026-01-15</lastmod></url>\n";
  }
  return text + "</urlset>\n";
}

static void BM_ParseUrlListLines(benchmark::State& state) {
  const std::string text = url_lines(static_cast<int>(state.range(0)));
  std::size_t urls = 0;
  for (auto _ : state) {
    auto list = ui::parse_url_list(text);
    urls = list.urls.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["urls"] = static_cast<double>(urls);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseUrlListLines)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_ParseUrlListSitemap(benchmark::State& state) {
  const std::string text = sitemap_text(static_cast<int>(state.range(0)));
  std::size_t urls = 0;
  for (auto _ : state) {
    auto list = ui::parse_url_list(text);
    urls = list.urls.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["urls"] = static_cast<double>(urls);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseUrlListSitemap)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. This must precede QApplication,
  // which loads the platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
