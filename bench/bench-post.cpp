// brinvalk::analysis brinvalk::store brinvalk::core brinvalk::crawler brinvalk::fetch brinvalk::parse
// The whole post-crawl analysis on two crawl files (or one given by
// BRINVALK_BENCH_CRAWL or BRINVALK_BENCH_SITE): a crawl of the JDK 17 API
// documentation (openjdk-17-doc served by nginx on loopback, crawled by the crawl
// engine with the page parser and the page rules; about 10,000 pages), and a
// synthetic site of 100,000 pages. The files are made once and kept
// (BRINVALK_BENCH_DATA, default /tmp/brinvalk-bench-post); every iteration
// analyses a fresh copy. Reports the time of the analysis, per phase, its
// peak resident memory (and the largest anonymous part, in all and per
// phase, sampled every 20 ms) and, for the JDK, how long the crawl took.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/analysis/post/compare.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/analysis/post/driver.hpp"
#include "brinvalk/analysis/rules.hpp"
#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/store/crawl_store.hpp"

using namespace brinvalk;
namespace fs = std::filesystem;

namespace {

const fs::path kJdkRoot = "/usr/share/doc/openjdk-17-doc";

fs::path data_dir() {
  const char* d = std::getenv("BRINVALK_BENCH_DATA");
  return d && *d ? fs::path(d) : fs::path("/tmp/brinvalk-bench-post");
}


std::string hex_hash(std::string_view text) {
  const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return buf;
}

core::PageRecord html_record(std::string url, std::uint32_t depth, std::string text) {
  core::PageRecord r;
  r.url = url;
  r.depth = depth;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html";
  core::PageData d;
  d.word_count = analysis::text::count_words(text);
  d.content_hash = d.word_count ? hex_hash(text) : "";
  d.simhash = analysis::text::simhash64(text);
  d.text = std::move(text);
  r.data = std::move(d);
  return r;
}

// The page rules while crawling; the post-crawl work is measured apart.
class PageRules final : public crawler::AnalysisSeam {
 public:
  std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) override {
    return analysis::rules::check_page(page, config);
  }
  core::Status crawl_finished(crawler::StoreSeam&, const core::CrawlConfig&, crawler::PhaseSink&) override { return {}; }
};

// nginx serving the JDK pages on 127.0.0.1, as in the crawl benchmark, so
// that the crawl's time is the crawler's and not a slow test server's.
class Nginx {
 public:
  Nginx(const fs::path& dir, const fs::path& root) : dir_(dir) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    const std::string tmp = (dir_ / "tmp").string();
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nworker_processes 4;\nuser root;\npid " << (dir_ / "nginx.pid").string() << ";\n"
        << "error_log " << (dir_ / "error.log").string() << ";\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n include /etc/nginx/mime.types;\n access_log off;\n keepalive_requests 1000000;\n"
        << " client_body_temp_path " << tmp << ";\n proxy_temp_path " << tmp << ";\n fastcgi_temp_path " << tmp
        << ";\n uwsgi_temp_path " << tmp << ";\n scgi_temp_path " << tmp << ";\n"
        << " server {\n  listen 127.0.0.1:" << kPort << ";\n  root " << root.string() << ";\n }\n}\n";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/nginx", "nginx", "-c", (dir_ / "nginx.conf").c_str(), "-e", (dir_ / "error.log").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  static constexpr int kPort = 18394;

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

// Crawls the site in `root` from `start` into `path` with the program's
// defaults (links that leave the site are stored but not fetched: there is
// no web here); the crawl's seconds go to `path`.seconds.
bool crawl_site(const std::string& path, const fs::path& root, const std::string& start) {
  Nginx nginx(data_dir() / "nginx", root);
  core::CrawlConfig config = core::default_crawl_config();
  config.start_urls = {"http://127.0.0.1:" + std::to_string(Nginx::kPort) + start};
  config.exclude = {R"(https?://[^/]*[A-Za-z][^/]*(/.*)?)"};
  auto created = store::CrawlStore::create(path, config);
  if (!created) return false;
  std::shared_ptr<store::StoreSeam> store = *created;
  auto seams = crawler::make_crawl_seams(fetch::open_http_client(config), std::make_shared<crawler::PageParserSeam>(),
                                         std::make_shared<PageRules>());
  core::async::Runtime runtime;
  {
    crawler::Crawler crawl = crawler::engine::new_crawler(store, config, std::move(seams));
    crawl.with_runtime(runtime.handle());
    auto events = crawler::subscribe_crawl_events(crawl);
    const auto t0 = std::chrono::steady_clock::now();
    if (!crawler::engine::run_crawler(crawl)) return false;
    std::uint64_t pages = 0;
    for (bool done = false; !done;) {
      auto ev = events.blocking_recv();
      if (!ev) continue;
      if (std::holds_alternative<crawler::CrawlEvent::PageWritten>(ev->value)) ++pages;
      if (auto* st = std::get_if<crawler::CrawlEvent::State>(&ev->value)) {
        if (st->state == core::CrawlState::Failed) return false;
        done = st->state == core::CrawlState::Finished;
      }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "crawled %llu URLs in %.1f s\n", static_cast<unsigned long long>(pages), secs);
    std::ofstream(path + ".seconds") << secs;
  }
  const bool ok = static_cast<bool>((*created)->close());
  runtime.shutdown();
  return ok;
}

bool crawl_jdk(const std::string& path) {
  if (!fs::exists(kJdkRoot / "api" / "index.html")) {
    std::fprintf(stderr, "install openjdk-17-doc (scripts/install-deps)\n");
    return false;
  }
  return crawl_site(path, kJdkRoot, "/api/index.html");
}

// 100,000 pages of a shop: product names drawn evenly from a vocabulary of
// 6,000 words, texts from a Zipf-like draw of it, about 40 links a page, 5 % exact copies, 2 % redirects, 1 %
// missing pages, most pages in one of 20 sitemaps. With `retitled`, every
// tenth page's title is another: the same crawl as it reads later.
bool build_synthetic(const std::string& path, int pages, bool retitled = false) {
  const std::string origin = "https://shop.example.com";
  core::CrawlConfig config = core::default_crawl_config();
  config.start_urls = {origin + "/"};
  auto store = store::CrawlStore::create(path, config);
  if (!store) return false;
  std::mt19937_64 rng(2024);
  std::vector<std::string> vocab;
  const char* syll[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "pa", "do", "be", "gu", "fi"};
  for (int i = 0; i < 6000; ++i) {
    std::string w;
    for (int k = 0, n = 1 + i % 3 + (i > 1500); k < n; ++k) w += syll[rng() % std::size(syll)];
    vocab.push_back(w);
  }
  auto word = [&] {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return vocab[static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(vocab.size() - 1))];
  };
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + word();
    return s;
  };
  // Product names draw evenly from the whole vocabulary, so they rarely repeat.
  auto name_of = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocab[rng() % vocab.size()];
    return s;
  };
  auto url_of = [&](int i) { return i == 0 ? origin + "/" : origin + "/p/" + std::to_string(i) + "-" + vocab[i % 6000]; };
  std::string copy_text = sentence(200);
  for (int i = 0; i < pages; ++i) {
    std::string text;
    if (i % 20 == 7)
      text = copy_text;
    else
      for (int s = 0; s < 20; ++s) text += sentence(15) + ". ";
    auto r = html_record(url_of(i), i == 0 ? 0 : 1 + static_cast<std::uint32_t>(rng() % 5), text);
    auto& d = *r.data;
    const std::string name = name_of(2 + static_cast<int>(rng() % 2));
    d.titles = {name + (retitled && i % 10 == 1 ? " | New shop" : " | Shop")};
    d.h1 = {name};
    d.h2 = {sentence(3), sentence(3)};
    d.meta_descriptions = {sentence(20)};
    d.lang = "en";
    if (i % 50 == 3) {
      r.fetch.redirect_chain = {{r.url, 301, url_of((i + 1) % pages)}};
      r.fetch.final_url = url_of((i + 1) % pages);
      r.indexability = core::Indexability::NonIndexable;
    } else if (i % 100 == 5) {
      r.fetch.status = 404;
      r.indexability = core::Indexability::NonIndexable;
    }
    std::vector<core::Link> links;
    auto add = [&](std::string to, core::LinkKind kind = core::LinkKind::Hyperlink) {
      core::Link l;
      l.from = r.url;
      l.to = std::move(to);
      l.kind = kind;
      l.anchor = sentence(2);
      l.nofollow = rng() % 50 == 0;
      links.push_back(std::move(l));
    };
    for (int k = 0; k < 10; ++k) add(url_of(k * 97 % pages));  // navigation
    for (int k = 0; k < 30; ++k) {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      add(url_of(static_cast<int>(std::pow(u, 2.0) * (pages - 1))));
    }
    add("https://cdn.example.net/img/" + std::to_string(i) + ".jpg", core::LinkKind::Image);
    d.links = links;
    if (i % 10 != 9) {
      core::Link l;
      l.from = origin + "/sitemap-" + std::to_string(i % 20) + ".xml";
      l.to = r.url;
      l.kind = core::LinkKind::Sitemap;
      links.push_back(std::move(l));
    }
    if (!(*store)->queue_page_with(r, links, {})) return false;
  }
  core::SiteFacts facts{origin, "User-agent: CCBot\nDisallow: /\n", 200};
  return (*store)->set_site_facts(facts) && (*store)->close();
}

fs::path fixture(const std::string& name, const std::function<bool(const std::string&)>& build) {
  const fs::path p = data_dir() / (name + ".brinvalk");
  if (fs::exists(p)) return p;
  fs::create_directories(data_dir());
  const fs::path tmp = data_dir() / (name + ".building.brinvalk");
  fs::remove(tmp);
  // Built in a child process, so that this one's peak memory is the analysis's.
  const pid_t child = fork();
  if (child == 0) _exit(build(tmp.string()) ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "could not build %s\n", p.c_str());
    std::exit(1);
  }
  fs::rename(tmp, p);
  if (fs::exists(tmp.string() + ".seconds")) fs::rename(tmp.string() + ".seconds", p.string() + ".seconds");
  return p;
}

// The peak resident set of this process, in MB. Memory freed by an earlier
// run stays with the process, so the figure is the analysis's own only for
// the first benchmark run in a process (use --benchmark_filter).
double status_mb(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}
double peak_rss_mb() { return status_mb("VmHWM:"); }
// The resident set counts the pages of the crawl file that SQLite maps in;
// the anonymous part is the memory the analysis itself holds.
double anon_rss_mb() { return status_mb("RssAnon:"); }

// Returns the mean seconds of one analysis.
double analyse(benchmark::State& state, const fs::path& pristine) {
  const fs::path work = data_dir() / "work.brinvalk";
  double seconds = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(pristine, work, fs::copy_options::overwrite_existing);
    auto store = store::CrawlStore::open(work.string());
    if (!store) state.SkipWithError(store.error().display().c_str());
    const auto pages = (*store)->page_count();
    const auto config = (*store)->config();
    // Seconds spent in each phase, from the progress reports.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> marks;
    // The anonymous memory is sampled every 20 ms and its peak kept per
    // phase: the largest holders live between two progress reports.
    std::mutex mu;
    std::map<std::string, double> phase_peak;
    std::string current = "pages";
    double anon_peak = 0;
    std::atomic<bool> sampling = true;
    auto sample = [&] {
      const double anon = anon_rss_mb();
      std::lock_guard lock(mu);
      anon_peak = std::max(anon_peak, anon);
      phase_peak[current] = std::max(phase_peak[current], anon);
    };
    std::jthread sampler([&] {
      while (sampling) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto progress = [&](std::string_view phase, float) {
      sample();
      if (marks.empty() || marks.back().first != phase) {
        marks.emplace_back(std::string(phase), std::chrono::steady_clock::now());
        std::lock_guard lock(mu);
        current = phase;
      }
    };
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto st = analysis::post::run_post_analysis(**store, **store, config, progress);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sampling = false;
    sampler.join();
    for (const auto& [phase, peak] : phase_peak) state.counters["anon_" + phase] = peak;
    ++runs;
    state.PauseTiming();
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
      state.counters["s_" + marks[i].first] = std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count();
    if (!st) state.SkipWithError(st.error().display().c_str());
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["anon_rss_MB"] = std::max(state.counters["anon_rss_MB"].value, anon_peak);
    state.counters["pages"] = static_cast<double>(pages);
    store->reset();
    // BRINVALK_BENCH_KEEP names where the analysed file is kept, to compare runs.
    if (const char* keep = std::getenv("BRINVALK_BENCH_KEEP"); keep && *keep) {
      fs::copy_file(work, keep, fs::copy_options::overwrite_existing);
      fs::remove(std::string(keep) + "-wal");
      if (fs::exists(work.string() + "-wal")) fs::copy_file(work.string() + "-wal", std::string(keep) + "-wal");
    }
    fs::remove(work);
    fs::remove(work.string() + "-wal");
    fs::remove(work.string() + "-shm");
    state.ResumeTiming();
  }
  return runs ? seconds / runs : 0;
}

void BM_PostAnalysisJdk(benchmark::State& state) {
  const auto file = fixture("jdk-crawl", crawl_jdk);
  const double secs = analyse(state, file);
  double crawl_secs = 0;
  std::ifstream(file.string() + ".seconds") >> crawl_secs;
  state.counters["crawl_s"] = crawl_secs;
  // The target: at most 0.5.
  if (crawl_secs > 0) state.counters["of_crawl"] = secs / crawl_secs;
}
BENCHMARK(BM_PostAnalysisJdk)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PostAnalysisSynthetic100k(benchmark::State& state) {
  analyse(state, fixture("synthetic-100k-v2", [](const std::string& p) { return build_synthetic(p, 100000); }));
}
BENCHMARK(BM_PostAnalysisSynthetic100k)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A crawl file given by BRINVALK_BENCH_CRAWL (analysed before: its records
// are written back only where a value changed), or the crawl of a site
// folder given by BRINVALK_BENCH_SITE (such as the make-site sites that
// scripts/bench-scale keeps; crawled once, from "/", into the data folder).
void BM_PostAnalysisFile(benchmark::State& state) {
  if (const char* file = std::getenv("BRINVALK_BENCH_CRAWL"); file && *file) return (void)analyse(state, file);
  const char* site = std::getenv("BRINVALK_BENCH_SITE");
  if (!site || !*site) return state.SkipWithError("set BRINVALK_BENCH_CRAWL to a crawl file or BRINVALK_BENCH_SITE to a site");
  const fs::path root = fs::absolute(site);
  analyse(state, fixture("site-" + root.filename().string(),
                         [&](const std::string& p) { return crawl_site(p, root, "/"); }));
}
BENCHMARK(BM_PostAnalysisFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The change summary of a scheduled run: BRINVALK_BENCH_BASELINE against
// BRINVALK_BENCH_CRAWL, two crawl files. Counters: the anonymous memory's
// peak above its level before, sampled every 20 ms, and the list lengths.
void BM_ChangeSummaryFiles(benchmark::State& state) {
  const char* a = std::getenv("BRINVALK_BENCH_BASELINE");
  const char* b = std::getenv("BRINVALK_BENCH_CRAWL");
  if (!a || !*a || !b || !*b)
    return state.SkipWithError("set BRINVALK_BENCH_BASELINE and BRINVALK_BENCH_CRAWL to two crawl files");
  auto baseline = store::CrawlStore::open(a);
  auto current = store::CrawlStore::open(b);
  if (!baseline || !current) return state.SkipWithError("a crawl file does not open");
  double peak = 0;
  const double before = anon_rss_mb();
  for (auto _ : state) {
    std::atomic<bool> sampling = true;
    std::jthread sampler([&] {
      while (sampling) {
        peak = std::max(peak, anon_rss_mb());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto s = analysis::compare::summarize_changes(**baseline, **current);
    sampling = false;
    sampler.join();
    if (!s) return state.SkipWithError(s.error().display().c_str());
    // BRINVALK_BENCH_OUT keeps the summary, to compare two builds' answers.
    if (const char* out = std::getenv("BRINVALK_BENCH_OUT"); out && *out)
      if (auto text = core::json::to_pretty(*s)) std::ofstream(out) << *text;
    state.counters["new"] = static_cast<double>(s->new_findings.size());
    state.counters["resolved"] = static_cast<double>(s->resolved_findings.size());
  }
  state.counters["anon_peak_mb"] = peak - before;
}
BENCHMARK(BM_ChangeSummaryFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Only builds the 100,000-page file and its retitled copy, for the command
// benchmarks of scripts/bench-cli-analyses.
void BM_SyntheticFixtures(benchmark::State& state) {
  for (auto _ : state) {
    fixture("synthetic-100k-v2", [](const std::string& p) { return build_synthetic(p, 100000); });
    fixture("synthetic-100k-retitled", [](const std::string& p) { return build_synthetic(p, 100000, true); });
  }
}
BENCHMARK(BM_SyntheticFixtures)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
