// brinvalk::core brinvalk::store brinvalk::export
// Exports of the internal tab of crawl files of 25,000 and 100,000 pages to
// CSV and XLSX, each in a fresh process: rows per second (process start and
// crawl opening included), and the process's peak anonymous resident memory
// (sampled every 2 ms), which must not grow with the number of rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/store/crawl_store.hpp"

using namespace brinvalk;

namespace {

namespace fs = std::filesystem;

// Repeatable text: the words depend on `n` and `seed` alone. With 21 words in the list, seed 1
// gives the indexes 7, 20 and 33 % 21 = 12, hence "index search meta". The step 13 shares no
// factor with 21, so 21 words pass before one repeats. Seeds three apart give the same text, since
// 3 * 7 = 21.
std::string words(std::size_t n, std::size_t seed) {
  static const char* vocab[] = {"crawler", "export",  "sitemap", "canonical", "redirect", "header",  "anchor",
                                "index",   "robots",  "page",    "content",   "title",    "meta",    "image",
                                "link",    "status",  "report",  "table",     "server",   "browser", "search"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += vocab[(seed * 7 + i * 13) % std::size(vocab)];
  }
  return out;
}

// An internal HTML page as the crawler stores it after the analysis.
core::PageRecord bench_page(std::size_t i) {
  core::PageRecord r;
  r.url = "https://bench.test/section-" + std::to_string(i % 100) + "/page-" + std::to_string(i) + ".html";
  r.depth = 1 + static_cast<std::uint32_t>(i % 6);
  r.is_internal = true;
  r.fetch.url = r.url;
  r.fetch.final_url = r.url;
  // Pages 0, 50, 100 and so on are 404s: 500 of 25,000 pages.
  r.fetch.status = i % 50 == 0 ? 404 : 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html; charset=utf-8";
  r.fetch.size_bytes = 20000 + i % 9000;
  r.fetch.response_ms = 40 + i % 300;
  r.fetch.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Server", "nginx"},
                     {"Cache-Control", "max-age=600"},              {"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"},
                     {"Strict-Transport-Security", "max-age=63072000"}, {"X-Frame-Options", "DENY"},
                     {"Content-Security-Policy", "default-src 'self'"}, {"Referrer-Policy", "same-origin"}};
  core::PageData d;
  // The page number keeps titles distinct, as `words` alone has three different results for a
  // given length.
  d.titles = {words(8, i) + " " + std::to_string(i)};
  d.meta_descriptions = {words(24, i + 1)};
  d.meta_keywords = {words(5, i + 2)};
  d.h1 = {words(6, i + 3)};
  d.h2 = {words(5, i + 4), words(4, i + 5), words(7, i + 6)};
  d.canonicals = {r.url};
  d.lang = "en";
  d.charset = "utf-8";
  d.viewport = "width=device-width, initial-scale=1";
  d.word_count = 600 + i % 400;
  d.sentence_count = 40 + i % 20;
  d.text = words(250, i);
  d.body_text_len = d.text.size();
  d.html_len = r.fetch.size_bytes;
  d.content_hash = "0123456789abcdef0123456789abcdef";
  for (std::size_t k = 0; k < 30; ++k) {
    core::Link l;
    l.from = r.url;
    // For i = 1 and k = 2 this is section-3/page-33.
    l.to = "https://bench.test/section-" + std::to_string((i + k) % 100) + "/page-" + std::to_string((i * 31 + k) % 100000) +
           ".html";
    l.anchor = words(3, i + k);
    l.position = core::LinkPosition::Content;
    d.links.push_back(std::move(l));
  }
  d.og = {{"og:title", d.titles[0]}, {"og:type", "article"}};
  // `d` is moved from here, so whatever reads it, such as the og:title copy of the first title,
  // has to come earlier.
  r.data = std::move(d);
  r.inlinks = static_cast<std::uint32_t>(5 + i % 40);
  // Inlinks run from 5 to 44, so the subtraction cannot wrap below zero.
  r.unique_inlinks = r.inlinks - 1;
  r.outlinks = 30;
  r.link_score = 0.5 + static_cast<double>(i % 100) / 200.0;
  r.readability = 55.0 + static_cast<double>(i % 30);
  r.title_px = 300 + static_cast<std::uint32_t>(i % 300);
  return r;
}

// Crawl files built once per process, kept until it ends.
class Crawls {
 public:
  // The stores are released before their directory is deleted. The error code overload reports a
  // failed removal through `ec` instead of throwing, which in a destructor would end the process.
  ~Crawls() {
    stores_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Builds the crawl of this size on the first request and returns the same store afterwards. The
  // map holds a shared pointer, so the reference stays valid when other sizes are added. A failure
  // to create, fill or close a crawl aborts the process, since no measurement would mean anything
  // without it.
  store::CrawlStore& get(std::size_t pages) {
    if (auto it = stores_.find(pages); it != stores_.end()) return *it->second;
    if (dir_.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "brinvalk-bench-export-XXXXXX").string();
      // mkdtemp replaces the X's in place, which is why it gets a writable string of its own.
      dir_ = mkdtemp(tmpl.data());
    }
    core::CrawlConfig config;
    config.start_urls = {"https://bench.test/"};
    auto store = store::CrawlStore::create((dir_ / ("crawl-" + std::to_string(pages) + ".brinvalk")).string(), config);
    if (!store) std::abort();
    for (std::size_t i = 0; i < pages; ++i) {
      if (!(*store)->queue_page(bench_page(i))) std::abort();
    }
    // Closed before any export process opens the file by its path. The object is kept, and the
    // benchmark asks it only for that path.
    if (!(*store)->close()) std::abort();
    stores_[pages] = *store;
    return **store;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::map<std::size_t, std::shared_ptr<store::CrawlStore>> stores_;
};

// Created on first use and destroyed at normal process exit, which deletes the crawl files. The
// export process does not call this, so it neither builds crawls nor removes the directory its
// parent still needs.
Crawls& crawls() {
  static Crawls c;
  return c;
}

// Resident memory not backed by files: the crawl file's mapped pages, which
// the kernel may drop at any time, are left out.
std::uint64_t resident_bytes() {
  long size = 0, resident = 0, shared = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // An incomplete read zeroes both values used below, so the result is 0 rather than a
    // difference of unrelated numbers.
    if (std::fscanf(f, "%ld %ld %ld", &size, &resident, &shared) != 3) resident = shared = 0;
    std::fclose(f);
  }
  return static_cast<std::uint64_t>(resident - shared) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The largest resident size seen while it lives.
class PeakSampler {
 public:
  // The thread starts inside the initialiser list and at once uses `done_` and `peak_`. Members
  // are initialised in order of declaration, so `thread_` has to stay the last one.
  PeakSampler() : thread_([this] {
      while (!done_) {
        auto now = resident_bytes();
        if (now > peak_) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }) {}
  std::uint64_t stop() {
    done_ = true;
    thread_.join();
    // One more reading after the join covers growth since the last sample, which may be about 2 ms
    // old.
    return std::max(peak_.load(), resident_bytes());
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

// The export itself, in a process of its own so that its memory is measured
// from a clean start: prints the rows written and the peak anonymous
// resident memory in bytes.
int export_child(const char* crawl_path, const char* format_name, const char* out) {
  auto format = exports::writers::parse_export_format(format_name);
  auto crawl = store::CrawlStore::open(crawl_path);
  if (!format || !crawl) return 2;
  // Sampling begins once the crawl is open, but memory that opening left resident is still part of
  // each reading.
  PeakSampler sampler;
  auto table = exports::tab_export_rows(**crawl, core::TabId::Internal, std::nullopt);
  if (!table) return 3;
  auto summary = exports::writers::write_table(std::move(*table), *format, out, exports::writers::default_write_options());
  // Stopped before the summary is checked, so the thread is joined whether the write succeeded or
  // not.
  std::uint64_t peak = sampler.stop();
  if (!summary) return 4;
  // This line is the whole protocol with the parent, which scans two numbers, rows and then bytes.
  // Anything printed before it on standard output would break that scan.
  std::printf("%llu %llu\n", static_cast<unsigned long long>(summary->rows), static_cast<unsigned long long>(peak));
  return 0;
}

// Resolved here, in the parent: used inside the command itself, /proc/self/exe would name the
// program that reads the link, not this benchmark.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

void BM_ExportInternalTab(benchmark::State& state) {
  auto pages = static_cast<std::size_t>(state.range(0));
  auto format = static_cast<core::Format>(state.range(1));
  // Built before the loop, so creating the crawl is not timed. It must also come before `dir()`
  // below, which is empty until the first crawl is made.
  store::CrawlStore& crawl = crawls().get(pages);
  std::string ext(exports::writers::format_extension(format));
  auto out = crawls().dir() / ("internal." + ext);
  std::uint64_t rows = 0, peak = 0;
  for (auto _ : state) {
    // The extension doubles as the format name that the export process parses. The single quotes
    // keep paths with spaces in one piece.
    std::string cmd = "'" + self_path() + "' --export-child '" + crawl.path() + "' " + ext + " '" + out.string() + "'";
    FILE* child = popen(cmd.c_str(), "r");
    unsigned long long r = 0, p = 0;
    int got = child ? std::fscanf(child, "%llu %llu", &r, &p) : 0;
    int rc = child ? pclose(child) : -1;
    // A run counts only if both numbers arrived and the process ended with status 0; pclose waits
    // for it and returns that status.
    if (got != 2 || rc != 0) {
      state.SkipWithError("the export process failed");
      return;
    }
    rows += r;
    // The largest peak over the iterations, while rows are summed.
    peak = std::max<std::uint64_t>(peak, p);
  }
  // The rate divides the summed rows by the measured time. That is wall time here, as registered
  // with UseRealTime, because the work is done in another process whose CPU time is not this
  // one's.
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["peak_anon_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
  state.SetLabel(ext);
}

}  // namespace

// Two sizes by two formats make four runs of two iterations. The formats travel as integers and
// are cast back in the benchmark.
BENCHMARK(BM_ExportInternalTab)
    ->ArgsProduct({{25000, 100000}, {static_cast<int>(core::Format::Csv), static_cast<int>(core::Format::Xlsx)}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  // Checked before the benchmark library sees the arguments, or the export process would start
  // running benchmarks itself. The five arguments are the program, the flag, the crawl path, the
  // format and the output path.
  if (argc == 5 && std::string_view(argv[1]) == "--export-child") return export_child(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
