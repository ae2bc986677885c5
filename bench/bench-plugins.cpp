// brinvalk::core brinvalk::parse brinvalk::plugins brinvalk::store
// Plugin hooks over real documentation pages (Debian's openjdk-17-doc): the
// page hook of a plugin that returns nothing, of the three built-in plugins
// together and one by one, of a hook that reads the links, and their
// on_crawl_complete over a crawl file of the same pages. Reports
// microseconds per page and the Lua memory of the state pools.
// BRINVALK_BENCH_DOCS names another folder of pages (a make-site site's
// small pages, where a hook call's fixed costs weigh more than its links).
// BRINVALK_BENCH_EVICT (below) runs the page hooks with cold caches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brinvalk/parse/parse.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brinvalk;

constexpr std::size_t kPages = 3000;

std::string docs_dir() {
  if (const char* dir = std::getenv("BRINVALK_BENCH_DOCS"); dir && *dir) return dir;
  return "/usr/share/doc/openjdk-17-doc/api";
}

const std::vector<core::PageRecord>& pages() {
  static const std::vector<core::PageRecord> out = [] {
    std::vector<core::PageRecord> v;
    const auto docs = docs_dir();
    if (!fs::exists(docs)) return v;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(docs, fs::directory_options::follow_directory_symlink))
      if (e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() > kPages) files.resize(kPages);
    auto config = core::CrawlConfig{};
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      core::PageRecord r;
      r.url = "http://127.0.0.1/" + fs::relative(f, docs).string();
      r.is_internal = true;
      r.fetch.url = r.fetch.final_url = r.url;
      r.fetch.status = 200;
      r.fetch.content_type = "text/html";
      r.fetch.body = ss.str();
      r.data = parse::parse_page(r.fetch, config);
      r.fetch.body.clear();
      v.push_back(std::move(r));
    }
    return v;
  }();
  return out;
}

// BRINVALK_BENCH_PLUGINS names another folder of the three scripts, to set
// a changed script beside the shipped one in runs side by side.
fs::path builtin_dir() {
  if (const char* dir = std::getenv("BRINVALK_BENCH_PLUGINS"); dir && *dir) return dir;
  return fs::path(BRINVALK_SHARED_DATA).parent_path() / "libs/brinvalk-service/builtin_plugins";
}

std::unique_ptr<plugins::PluginHost> host_with(const std::vector<std::pair<std::string, std::string>>& scripts) {
  auto host = std::make_unique<plugins::PluginHost>(plugins::PluginLimits{});
  for (const auto& [name, text] : scripts) {
    auto ok = host->install_plugin(text, fs::path("/bench") / name, std::nullopt);
    if (!ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), ok.error().message.c_str());
  }
  return host;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::pair<std::string, std::string>> builtins() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* n : {"eeat_checker.lua", "heading_structure.lua", "thin_content_by_template.lua"})
    out.emplace_back(n, read(builtin_dir() / n));
  return out;
}

// BRINVALK_BENCH_EVICT=KiB writes that much memory before each page, outside
// the timing: in a crawl a thread parses a page between two calls of a
// plugin, and other threads share the last-level cache, so a call meets its
// Lua state cold rather than in the cache as one page after another here.
std::size_t evict_bytes() {
  const char* kib = std::getenv("BRINVALK_BENCH_EVICT");
  return kib && *kib ? static_cast<std::size_t>(std::strtoull(kib, nullptr, 10)) << 10 : 0;
}

void evict_caches(std::size_t bytes) {
  static std::vector<unsigned char> junk;
  if (junk.size() < bytes) junk.resize(bytes);
  for (std::size_t i = 0; i < bytes; i += 64) junk[i] = static_cast<unsigned char>(junk[i] + 1);
  benchmark::ClobberMemory();
}

void per_page(benchmark::State& state, plugins::PluginHost& host) {
  const auto& all = pages();
  if (all.empty()) return state.SkipWithError("no pages to read (openjdk-17-doc, or BRINVALK_BENCH_DOCS)");
  const auto evict = evict_bytes();
  for (auto _ : state)
    for (const auto& p : all) {
      if (evict) {
        state.PauseTiming();
        evict_caches(evict);
        state.ResumeTiming();
      }
      benchmark::DoNotOptimize(host.run_on_page(p));
    }
  state.counters["us_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * all.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
  std::size_t bytes = 0;
  for (const auto& info : host.list_plugins()) bytes += (*host.get_plugin(info.id))->state_bytes();
  state.counters["state_pool_KiB"] = static_cast<double>(bytes) / 1024;
}

void BM_NoPageHook(benchmark::State& state) {
  auto host = host_with({{"c.lua", "//! id = \"c\"\n//! name = \"C\"\nfunction on_crawl_complete(ctx) end\n"}});
  per_page(state, *host);
}

void BM_EmptyPageHook(benchmark::State& state) {
  auto host = host_with({{"e.lua", "//! id = \"e\"\n//! name = \"E\"\nfunction on_page(page) end\n"}});
  per_page(state, *host);
}

// The same call with a small argument in place of the page object: the
// difference to BM_EmptyPageHook is the cost of building the page table.
void BM_HookCallAlone(benchmark::State& state) {
  auto host = host_with({{"l.lua", "//! id = \"l\"\n//! name = \"L\"\nfunction on_load(ctx) end\n"}});
  auto p = *host->get_plugin("l");
  const auto& all = pages();
  for (auto _ : state)
    for (std::size_t i = 0; i < all.size(); ++i) benchmark::DoNotOptimize(plugins::call_on_load(*p));
  state.counters["us_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * all.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
}

void BM_BuiltinPageHooks(benchmark::State& state) {
  auto host = host_with(builtins());
  per_page(state, *host);
}

// One built-in plugin's page hook alone (in the order of builtins()).
void BM_BuiltinPageHook(benchmark::State& state) {
  auto host = host_with({builtins()[static_cast<std::size_t>(state.range(0))]});
  per_page(state, *host);
}

// A hook that only reads the page's links (and, with 1, each link's rel,
// kind, external and to, as the E-E-A-T checker's loop does): less
// BM_EmptyPageHook, the cost of building the link maps.
void BM_PageLinksRead(benchmark::State& state) {
  const char* body = state.range(0) == 0
                         ? "function on_page(p) local l = p.links end\n"
                         : "function on_page(p) local l = p.links for i = 1, #l do local k = l[i] "
                           "local a, b, c, d = k.rel, k.kind, k.external, k.to end end\n";
  auto host = host_with({{"k.lua", std::string("//! id = \"k\"\n//! name = \"K\"\n") + body}});
  per_page(state, *host);
}

void BM_BuiltinCrawlComplete(benchmark::State& state) {
  const auto& all = pages();
  if (all.empty()) return state.SkipWithError("no pages to read (openjdk-17-doc, or BRINVALK_BENCH_DOCS)");
  auto path = fs::temp_directory_path() / ("bench-plugins-" + std::to_string(::getpid()) + ".brinvalk");
  fs::remove(path);
  auto store = *store::CrawlStore::create(path.string(), core::CrawlConfig{});
  for (const auto& p : all) {
    auto r = p;
    auto links = std::move(r.data->links);
    r.data->links.clear();
    (void)store->queue_page_with(r, links, {});
  }
  (void)store->flush();
  auto host = host_with(builtins());
  auto script = builtins()[static_cast<std::size_t>(state.range(0))].first;
  auto id = std::vector<std::string>{"eeat", "heading_structure", "thin_content_by_template"}[static_cast<std::size_t>(state.range(0))];
  auto plugin = *host->get_plugin(id);
  for (auto _ : state) benchmark::DoNotOptimize(plugins::call_on_crawl_complete(*plugin, *store));
  state.SetLabel(id);
  store.reset();
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(path.string() + s);
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every hook of one built-in plugin over a crawl file given by
// BRINVALK_BENCH_CRAWL (scripts/bench-plugins-scale makes a 300,000-page
// one): on_load, on_page for every stored page, on_crawl_complete and
// on_tab_activate. Each hook's seconds, its failures (also written to stderr
// with their message) and the Lua memory of the plugin's states.
void BM_BuiltinHooksOnCrawl(benchmark::State& state) {
  const char* file = std::getenv("BRINVALK_BENCH_CRAWL");
  if (!file || !*file) return state.SkipWithError("set BRINVALK_BENCH_CRAWL to a crawl file");
  auto store = store::CrawlStore::open(file);
  if (!store) return state.SkipWithError(store.error().display().c_str());
  const auto index = static_cast<std::size_t>(state.range(0));
  const auto id = std::vector<std::string>{"eeat", "heading_structure", "thin_content_by_template"}[index];
  state.SetLabel(id);
  for (auto _ : state) {
    auto host = host_with(builtins());
    auto plugin = *host->get_plugin(id);
    std::uint64_t failures = 0, pages = 0, issues = 0;
    auto failed = [&](std::string_view hook, const plugins::HookFailure& f) {
      if (++failures <= 5) std::fprintf(stderr, "%s %.*s: %s\n", id.c_str(), static_cast<int>(hook.size()), hook.data(), f.text().c_str());
    };
    // Wall seconds, and the CPU seconds of this thread (the script's): on
    // a loaded machine the second is the steadier figure.
    auto timed = [&](const char* name, auto&& run) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_seconds();
      run();
      state.counters[std::string("s_") + name] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.counters[std::string("cpu_") + name] = thread_cpu_seconds() - c0;
    };
    timed("on_load", [&] {
      if (!plugin->has_hook("on_load")) return;
      if (auto r = plugins::call_on_load(*plugin); !r) failed("on_load", r.error());
    });
    // As in a crawl, on_page sees the page's links: the store keeps them
    // apart from the record. Only the hook calls are timed.
    auto links = store::CrawlStore::open(file);
    if (!links) return state.SkipWithError(links.error().display().c_str());
    double page_seconds = 0, page_cpu = 0;
    (void)(*store)->for_each_page_record([&](const core::PageRecord& stored) {
      ++pages;
      auto r = stored;
      if (r.data)
        if (auto out = (*links)->first_outlinks(r.url, UINT64_MAX)) r.data->links = std::move(*out);
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_seconds();
      if (auto out = plugins::call_on_page(*plugin, r); !out) failed("on_page", out.error());
      page_cpu += thread_cpu_seconds() - c0;
      page_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return true;
    });
    state.counters["s_on_page"] = page_seconds;
    state.counters["cpu_on_page"] = page_cpu;
    timed("on_crawl_complete", [&] {
      if (auto r = plugins::call_on_crawl_complete(*plugin, **store); !r)
        failed("on_crawl_complete", r.error());
      else
        issues = r->size();
    });
    timed("on_tab_activate", [&] {
      if (auto r = plugins::call_on_tab_activate(*plugin, **store); !r)
        failed("on_tab_activate", r.error());
      else
        state.counters["tab_rows"] = static_cast<double>(r->rows.size());
    });
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["crawl_issues"] = static_cast<double>(issues);
    state.counters["state_MiB"] = static_cast<double>(plugin->state_bytes()) / (1 << 20);
  }
}

// The three built-in crawl-complete hooks together over BRINVALK_BENCH_CRAWL,
// as a crawl runs them after its analysis (side by side, sharing their
// reads of the pages): wall and process CPU seconds, and the pages a
// second, against which the time after the analysis grows with the crawl.
void BM_BuiltinCrawlCompleteTogether(benchmark::State& state) {
  const char* file = std::getenv("BRINVALK_BENCH_CRAWL");
  if (!file || !*file) return state.SkipWithError("set BRINVALK_BENCH_CRAWL to a crawl file");
  auto store = store::CrawlStore::open(file);
  if (!store) return state.SkipWithError(store.error().display().c_str());
  auto count = (*store)->flush_and_count();
  auto host = host_with(builtins());
  std::size_t failed = 0;
  const double c0 = process_cpu_seconds();
  for (auto _ : state)
    for (const auto& outcome : host->run_on_crawl_complete(**store))
      if (outcome.error) {
        ++failed;
        std::fprintf(stderr, "%s: %s\n", outcome.plugin_id.c_str(), outcome.error->c_str());
      }
  state.counters["cpu_s"] = process_cpu_seconds() - c0;
  state.counters["failures"] = static_cast<double>(failed);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(count ? *count : 0) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BuiltinHooksOnCrawl)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoPageHook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HookCallAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyPageHook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuiltinPageHooks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuiltinPageHook)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageLinksRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuiltinCrawlCompleteTogether)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BuiltinCrawlComplete)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
