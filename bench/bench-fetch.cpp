// brinvalk::core brinvalk::fetch
// 10,000 small files from nginx on 127.0.0.1 at 4, 16 and 64 concurrent
// requests: the fetch client, wget2 --max-threads=N on the same list, and the
// libcurl shapes the client could take (an easy handle per worker, with its own
// connections or a shared connection cache, or one multi handle driving every
// transfer from one thread).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/fetch/fetch.hpp"

namespace {

constexpr int kFiles = 10000;
constexpr int kPort = 18391;

// Owns the server process and its directory: the constructor writes the files, the URL list and
// the configuration, starts nginx and returns once it answers; the destructor undoes both.
struct Nginx {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "brinvalk-bench-fetch";
  pid_t pid = -1;
  std::vector<std::string> urls;
  std::filesystem::path list;

  Nginx() {
    // The directory has a fixed name, so what an earlier run left behind is cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "www" / "f");
    std::filesystem::create_directories(dir / "tmp");
    std::string body(600, 'x');
    for (int i = 0; i < kFiles; ++i) {
      // The stream is a temporary, so each file is flushed and closed at the end of this
      // statement.
      std::ofstream(dir / "www" / "f" / (std::to_string(i) + ".html")) << "<html><p>" << i << "</p>" << body << "</html>\n";
      urls.push_back("http://127.0.0.1:" + std::to_string(kPort) + "/f/" + std::to_string(i) + ".html");
    }
    list = dir / "urls.txt";
    // This stream stays open until the constructor returns, and only then is the list sure to be
    // complete on disk. Readers must therefore wait for the finished object, as those going
    // through `nginx()` do.
    std::ofstream out(list);
    for (const auto& u : urls) out << u << "\n";
    auto tmp = (dir / "tmp").string();
    // With "daemon off" nginx stays the process forked below, so `pid` is the one to signal and
    // wait for. The keep-alive limit of 1,000,000 requests is far above the 30,000 of one
    // registered run, so nginx does not close connections for that reason. Temporary paths lie
    // inside `dir` and go away with it.
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 4;\nuser root;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << ";\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n access_log off;\n keepalive_requests 1000000;\n"
        << " client_body_temp_path " << tmp << ";\n proxy_temp_path " << tmp << ";\n fastcgi_temp_path " << tmp
        << ";\n uwsgi_temp_path " << tmp << ";\n scgi_temp_path " << tmp << ";\n"
        << " server {\n  listen 127.0.0.1:" << kPort << ";\n  root " << (dir / "www").string() << ";\n }\n}\n";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/usr/sbin/nginx", "nginx", "-c", (dir / "nginx.conf").c_str(), "-e", (dir / "error.log").c_str(),
              static_cast<char*>(nullptr));
      // Reached only if exec failed. _Exit skips the flushing of streams and the destructors of
      // statics, which belong to the parent.
      std::_Exit(127);
    }
    // Wait until it answers.
    for (int i = 0; i < 100; ++i) {
      CURL* h = curl_easy_init();
      curl_easy_setopt(h, CURLOPT_URL, urls[0].c_str());
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(h, CURLOPT_PROXY, "");
      // Any HTTP answer counts as up, whatever its status, because curl is not told to fail on
      // error codes.
      bool up = curl_easy_perform(h) == CURLE_OK;
      curl_easy_cleanup(h);
      if (up) return;
      // With 100 tries the pauses add up to about five seconds before giving up.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("nginx did not start");
  }
  ~Nginx() {
    // After a failed fork `pid` is -1, and kill with -1 would signal every process this user may
    // signal. The wait makes sure nginx is gone before its files are deleted.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
  }
};

// Started by the first benchmark that asks, before its timed loop, and shared by the later ones
// until the process exits.
Nginx& nginx() {
  static Nginx n;
  return n;
}

// Returning the full size tells libcurl that the data was taken; a smaller number would abort the
// transfer.
size_t discard(char*, size_t s, size_t n, void*) { return s * n; }

void setup_easy(CURL* h) {
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br, deflate");
  // Keeps libcurl from using signals for timeouts, which is required when several threads run
  // transfers.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, discard);
}

void BM_FetchClient(benchmark::State& state) {
  auto& server = nginx();
  int workers = static_cast<int>(state.range(0));
  auto config = brinvalk::core::default_crawl_config();
  config.threads = static_cast<std::size_t>(workers);
  config.cookies = brinvalk::core::CookieMode::Session;
  for (auto _ : state) {
    // A new client for each iteration, so building it is part of the time and connections kept by
    // the previous one are not reused.
    auto client = *brinvalk::fetch::build_http_client(config, std::nullopt);
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        // The atomic counter gives each index to exactly one worker, and a fast worker simply
        // takes more. Each worker leaves on its first index past the end, so with 4 workers `next`
        // finishes at 10,004.
        for (int i; (i = next++) < kFiles;) {
          auto r = brinvalk::fetch::fetch_with_retries(*client, server.urls[i]);
          if (r.status != 200) ++failed;
        }
      });
    }
    for (auto& t : threads) t.join();
    // Read after the joins, when no worker can still add to it.
    if (failed > 0) state.SkipWithError("failed fetches");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Wget2(benchmark::State& state) {
  auto& server = nginx();
  // Bodies go to /dev/null: the client keeps them in memory, so disk writes would not compare.
  std::string cmd = "wget2 --no-config -q --no-robots --max-threads=" + std::to_string(state.range(0)) +
                    " -O /dev/null -i " + server.list.string();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("wget2 failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Shape A: one easy handle per worker thread, DNS shared; connections shared
// too (which libcurl does not support between concurrent threads) or each
// handle's own.
void easy_per_worker(benchmark::State& state, bool share_connections) {
  auto& server = nginx();
  int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CURLSH* share = curl_share_init();
    // One mutex for each kind of shared data. The array is static because the callbacks below are
    // lambdas without captures, as the conversion to a C function pointer demands, and can reach
    // only such storage.
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    // The access argument is ignored, so readers exclude each other too.
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void*) { locks[d].lock(); });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void*) { locks[d].unlock(); });
    if (share_connections) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        CURL* h = curl_easy_init();
        setup_easy(h);
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        // Lets the shared cache keep one connection per worker.
        if (share_connections) curl_easy_setopt(h, CURLOPT_MAXCONNECTS, static_cast<long>(workers));
        for (int i; (i = next++) < kFiles;) {
          curl_easy_setopt(h, CURLOPT_URL, server.urls[i].c_str());
          curl_easy_perform(h);
        }
        // Each handle is released in its own thread. After the joins none uses the share any more,
        // which curl_share_cleanup needs: it refuses while a handle is attached.
        curl_easy_cleanup(h);
      });
    }
    for (auto& t : threads) t.join();
    curl_share_cleanup(share);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ShapeEasySharedConnections(benchmark::State& state) { easy_per_worker(state, true); }
void BM_ShapeEasyOwnConnections(benchmark::State& state) { easy_per_worker(state, false); }

// Shape B: one thread drives every transfer through a multi handle.
void BM_ShapeMulti(benchmark::State& state) {
  auto& server = nginx();
  int width = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(width));
    std::vector<CURL*> handles(width);
    int next = 0, running = 0;
    for (auto& h : handles) {
      h = curl_easy_init();
      setup_easy(h);
      // Every handle gets a first URL without a bounds check, so the width must not exceed kFiles;
      // the largest one registered is 64.
      curl_easy_setopt(h, CURLOPT_URL, server.urls[next++].c_str());
      curl_multi_add_handle(multi, h);
    }
    do {
      curl_multi_perform(multi, &running);
      int queued;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        // The handle is copied out first, because the message `m` points to does not survive the
        // removal on the next line.
        CURL* h = m->easy_handle;
        // A finished handle has to be removed and added again to start another transfer. The same
        // easy handles thus serve all files.
        curl_multi_remove_handle(multi, h);
        if (next < kFiles) {
          curl_easy_setopt(h, CURLOPT_URL, server.urls[next++].c_str());
          curl_multi_add_handle(multi, h);
          // curl_multi_perform set `running` before this transfer was added. Suppose the last 4
          // files are handed out when 4 transfers end together: `running` is 0 and `next` reaches
          // 10,000, so without the increment the loop would stop with those 4 unfetched.
          ++running;
        }
      }
      // Sleeps until a socket is ready, at most 100 ms. It is skipped when nothing runs, so the
      // loop can end at once.
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running > 0 || next < kFiles);
    for (auto* h : handles) curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

// Wall time is used because the work happens in other threads or, for wget2, in another process.
BENCHMARK(BM_FetchClient)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wget2)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeEasySharedConnections)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeEasyOwnConnections)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeMulti)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
