// brinvalk::core brinvalk::fetch brinvalk::store brinvalk::parse brinvalk::crawler
// A whole crawl of the JDK API pages (Debian openjdk-17-doc, about 10,000
// pages) from nginx on 127.0.0.1, with the real fetch client, page parser and
// crawl file, at 4 and 16 threads. Each run writes the URLs it fetched
// (status 2xx) to $TMPDIR/brinvalk-bench-crawl/crawl-<threads>.txt;
// scripts/bench-crawl-jdk runs wget2 -r --max-threads=N beside it and compares.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace fs = std::filesystem;
using namespace brinvalk;

namespace {

// BENCH_CRAWL_PORT names a port where a server already serves the docs root
// (started by the caller, so that perf and strace see only the crawl);
// otherwise the benchmark starts its own nginx on 18393.
const char* external_port() { return std::getenv("BENCH_CRAWL_PORT"); }
int port() {
  static const int p = [] {
    const char* v = external_port();
    return v != nullptr ? std::atoi(v) : 18393;
  }();
  return p;
}
const char* kSiteRoot = "/usr/share/doc/openjdk-17-doc";

fs::path work_dir() { return fs::temp_directory_path() / "brinvalk-bench-crawl"; }
std::string start_url() { return "http://127.0.0.1:" + std::to_string(port()) + "/api/index.html"; }

struct Nginx {
  fs::path dir = work_dir() / "nginx";
  pid_t pid = -1;

  Nginx() {
    if (external_port() != nullptr) return;
    if (!fs::exists(fs::path(kSiteRoot) / "api" / "index.html"))
      throw std::runtime_error("install openjdk-17-doc (scripts/install-deps)");
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    auto tmp = (dir / "tmp").string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 4;\nuser root;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << ";\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n include /etc/nginx/mime.types;\n access_log off;\n keepalive_requests 1000000;\n"
        << " client_body_temp_path " << tmp << ";\n proxy_temp_path " << tmp << ";\n fastcgi_temp_path " << tmp
        << ";\n uwsgi_temp_path " << tmp << ";\n scgi_temp_path " << tmp << ";\n"
        << " server {\n  listen 127.0.0.1:" << port() << ";\n  root " << kSiteRoot << ";\n }\n}\n";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/usr/sbin/nginx", "nginx", "-c", (dir / "nginx.conf").c_str(), "-e", (dir / "error.log").c_str(),
              static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Nginx() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Nginx& nginx() {
  static Nginx n;
  return n;
}

rusage usage() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u;
}
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

void write_list(const std::string& name, int threads, const std::set<std::string>& urls) {
  std::ofstream out(work_dir() / (name + "-" + std::to_string(threads) + ".txt"));
  for (const auto& u : urls) out << u << "\n";
}

void BM_Crawl(benchmark::State& state) {
  nginx();
  const int threads = static_cast<int>(state.range(0));
  std::uint64_t pages = 0;
  std::set<std::string> fetched;
  double crawl_secs = 0;
  for (auto _ : state) {
    const fs::path file = work_dir() / ("crawl-" + std::to_string(threads) + ".brinvalk");
    fs::remove(file);
    fs::remove(file.string() + "-wal");
    core::CrawlConfig config = core::default_crawl_config();
    config.start_urls = {start_url()};
    config.threads = static_cast<std::size_t>(threads);
    // Links leave the site for the web: those are never fetched here.
    config.exclude = {R"(https?://[^/]*[A-Za-z][^/]*(/.*)?)"};
    core::async::Runtime runtime;
    auto raw = store::CrawlStore::create(file.string(), config);
    if (!raw) throw std::runtime_error(raw.error().display());
    std::shared_ptr<store::StoreSeam> store = *raw;
    auto seams = crawler::make_crawl_seams(fetch::open_http_client(config),
                                           std::make_shared<crawler::PageParserSeam>(),
                                           std::make_shared<crawler::NoAnalysis>());
    auto crawl = crawler::engine::new_crawler(store, config, std::move(seams));
    crawl.with_runtime(runtime.handle());
    auto rx = crawler::subscribe_crawl_events(crawl);
    const auto t0 = std::chrono::steady_clock::now();
    if (auto st = crawler::engine::run_crawler(crawl); !st) throw std::runtime_error(st.error().display());
    for (;;) {
      auto ev = rx.blocking_recv();
      if (!ev) continue;
      if (auto* p = std::get_if<crawler::CrawlEvent::PageWritten>(&ev->value)) {
        ++pages;
        if (p->status >= 200 && p->status <= 299) fetched.insert(p->url);
      }
      if (auto* s = std::get_if<crawler::CrawlEvent::State>(&ev->value); s && s->state == core::CrawlState::Analysing)
        crawl_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (auto* s = std::get_if<crawler::CrawlEvent::State>(&ev->value);
          s && (s->state == core::CrawlState::Finished || s->state == core::CrawlState::Failed))
        break;
    }
  }
  write_list("crawl", threads, fetched);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages_per_sec"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  // Up to the end of the crawl phase: every page fetched, parsed and in the
  // crawl file; the rest of the run is the file's closing (sort indexes).
  state.counters["crawl_s"] = crawl_secs;
  state.counters["crawl_pages_per_sec"] = crawl_secs > 0 ? static_cast<double>(pages) / crawl_secs : 0;
  // The whole process, nginx not included.
  const rusage u = usage();
  state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  state.counters["cpu_s"] = seconds(u.ru_utime) + seconds(u.ru_stime);
  state.counters["minor_faults"] = static_cast<double>(u.ru_minflt);
  state.counters["ctx_switches"] = static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
}

}  // namespace

BENCHMARK(BM_Crawl)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
