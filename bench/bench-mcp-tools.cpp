// brinvalk::mcp brinvalk::service brinvalk::store brinvalk::core
// The MCP tools over a stored, analysed crawl (the synthetic 100,000 pages of
// bench-post, kept with BRINVALK_BENCH_KEEP):
//   bench-mcp-tools <crawl file>          in-process: list_issues, the walk
//                                         through the largest issue, a deep
//                                         query_urls page, the export of the
//                                         internal tab, search_cards
//   bench-mcp-tools --logs <crawl file> <log>...   import_logs of the logs
//                                         (lines/s; peak RSS from the caller,
//                                         e.g. /usr/bin/time -v)
//   bench-mcp-tools --http <crawl file>   serves HTTP on 127.0.0.1 (token
//                                         "bench-token"), prints the URL and
//                                         the crawl id, stops at the end of
//                                         stdin; bench/mcp-transport.mjs --tools
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/logging.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/service.hpp"

namespace fs = std::filesystem;
namespace json = brinvalk::core::json;
using namespace brinvalk;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The vector is taken by value so that sorting leaves the caller's order alone, and it must not be
// empty. For 200 values, p99 is index 198, the second largest. For 100 values it is index 99, the
// maximum. The min keeps p = 100 inside the range.
double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * p / 100))];
}

// One tool call's answer, parsed.
json::Value call(const mcp::McpServer& server, const std::string& name, json::Value arguments) {
  // Each call gets a new session, so no session state carries over from one measured call to the
  // next.
  mcp::McpSession session;
  json::Value params = json::Value::Object{{"name", name}, {"arguments", std::move(arguments)}};
  auto answer = server.handle_request(session, "tools/call", &params);
  if (!answer) return json::Value();
  // The tool's JSON answer arrives as a string inside the first content item and has to be parsed
  // again, so the measured times include that parsing. Text that is not JSON goes to stderr, cut
  // to 300 bytes, and the caller gets a null value.
  const auto& text = answer->find("content")->as_array()[0].find("text")->as_string();
  auto v = json::parse(text);
  if (!v) std::fprintf(stderr, "%s: %s\n", name.c_str(), text.substr(0, 300).c_str());
  return v ? *v : json::Value();
}

}  // namespace

int main(int argc, char** argv) {
  core::init_logging(core::LogLevel::Warn);
  bool http = argc == 3 && std::strcmp(argv[1], "--http") == 0;
  bool logs = argc >= 4 && std::strcmp(argv[1], "--logs") == 0;
  if (argc != 2 && !http && !logs) {
    std::fprintf(stderr, "usage: bench-mcp-tools [--http] <crawl file> | --logs <crawl file> <log>...\n");
    return 2;
  }
  // With --logs the crawl file is followed by the logs, so it is argument 2. In the other two
  // modes it is the last argument.
  fs::path file = logs ? argv[2] : argv[argc - 1];
  char dir_template[] = "/tmp/brinvalk-bench-mcp-XXXXXX";
  fs::path dir = ::mkdtemp(dir_template);
  core::async::Runtime rt;
  auto svc = service::open_service({.data_dir = dir}, std::make_shared<service::SystemClock>());
  if (!svc) return 1;
  auto id = rt.block_on(service::crawls::open_crawl(*svc, file));
  // The outer check covers a failed call and the inner one the result it carries. Both must hold
  // before the double dereference below.
  if (!id || !*id) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  const std::string crawl = **id;
  auto server = mcp::make_service_server(*svc, rt.handle());

  if (logs) {
    json::Value::Array paths;
    for (int i = 3; i < argc; ++i) paths.emplace_back(std::string(argv[i]));
    auto t0 = Clock::now();
    auto r = call(*server, "import_logs", json::Value::Object{{"crawl_id", crawl}, {"paths", std::move(paths)}});
    const double secs = ms_since(t0) / 1000;
    const auto* summary = r.find("summary");
    if (!summary) return 1;
    const auto lines = summary->find("lines_read")->as_uint();
    std::printf("import_logs: %llu lines in %.1f s, %.0f lines/s, %llu hit rows\n",
                static_cast<unsigned long long>(lines), secs, lines / secs,
                static_cast<unsigned long long>(r.find("hits")->as_uint()));
  } else if (http) {
    // Port 0 lets the system choose a free port, so the caller has to read the real address from
    // the first line printed.
    auto started = mcp::start_http_server(server, "127.0.0.1", 0, "bench-token");
    if (!started) return 1;
    std::printf("%s\n%s\n", (*started)->url().c_str(), crawl.c_str());
    // Output to a pipe is block buffered. Without the flush, a parent process waiting for the URL
    // would not see it while this one waits on stdin.
    std::fflush(stdout);
    char buf[256];
    // The input itself is dropped. read returns 0 at end of input and a negative value on error,
    // and both end the wait.
    while (::read(0, buf, sizeof buf) > 0) {
    }
    (*started)->stop();
  } else {
    // This adds the crawl id that the tools called below are given. The extra members come in by
    // value, so they can be moved out one by one.
    auto args = [&](json::Value::Object extra) {
      json::Value v = json::Value::Object{{"crawl_id", crawl}};
      for (auto& [k, val] : extra) v.set(k, std::move(val));
      return v;
    };
    // The first call is timed on its own, so that any one-time cost stays out of the percentiles
    // of the 200 calls after it. Its answer is kept to choose the issue for the walk.
    auto t0 = Clock::now();
    auto issues = call(*server, "list_issues", args({{"limit", 300}}));
    std::printf("list_issues limit 300, first call: %.1f ms\n", ms_since(t0));
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
      t0 = Clock::now();
      call(*server, "list_issues", args({{"limit", 300}}));
      times.push_back(ms_since(t0));
    }
    std::printf("list_issues limit 300, 200 calls after it: p50 %.1f ms, p99 %.1f ms\n", pct(times, 50), pct(times, 99));

    // The finding with the most URLs, walked 200 rows at a time.
    std::string largest;
    // The comparison is strict, so the first of several equally large issues wins. Only the issues
    // in the answer above, at most 300 requested, are considered.
    std::uint64_t most = 0;
    for (const auto& row : issues.find("issues")->as_array())
      if (row.find("urls")->as_uint() > most) {
        most = row.find("urls")->as_uint();
        largest = row.find("id")->as_string();
      }
    std::vector<double> pages;
    std::uint64_t rows = 0;
    auto walk0 = Clock::now();
    // The tool's own next_offset drives the walk, and null ends it. An issue with 450 URLs would
    // take three calls, returning 200, 200 and 50 rows.
    for (json::Value offset = json::Value(0); !offset.is_null();) {
      t0 = Clock::now();
      auto page = call(*server, "get_issue_urls", args({{"issue_id", largest}, {"limit", 200}, {"offset", offset}}));
      pages.push_back(ms_since(t0));
      rows += page.find("returned")->as_uint();
      offset = *page.find("next_offset");
    }
    // Printing the first and last page side by side shows whether a call gets slower as the offset
    // grows.
    std::printf("get_issue_urls walk of %s (%llu rows, %zu pages): %.0f ms in all, first page %.1f ms, last page %.1f ms\n",
                largest.c_str(), static_cast<unsigned long long>(rows), pages.size(), ms_since(walk0), pages.front(),
                pages.back());

    times.clear();
    for (int i = 0; i < 100; ++i) {
      t0 = Clock::now();
      call(*server, "crawl_status", args({}));
      times.push_back(ms_since(t0));
    }
    std::printf("crawl_status, 100 calls: p50 %.1f ms, p99 %.1f ms\n", pct(times, 50), pct(times, 99));

    // Offset 99,800 with 200 rows reaches the very end of a crawl of 100,000 pages. It runs twice
    // and prints both times, so a cold and a repeated call can be told apart.
    for (int i = 0; i < 2; ++i) {
      t0 = Clock::now();
      auto deep = call(*server, "query_urls", args({{"offset", 99800}, {"limit", 200}}));
      std::printf("query_urls offset 99,800 limit 200 (%llu rows): %.1f ms\n",
                  static_cast<unsigned long long>(deep.find("returned")->as_uint()), ms_since(t0));
    }

    // The same writer as the command line's `export`: compare with it.
    times.clear();
    // All five calls name the same output path, and the row count is printed for the first only.
    // The median is index 2 of the five sorted times.
    for (int i = 0; i < 5; ++i) {
      t0 = Clock::now();
      auto out = call(*server, "export", args({{"tab", "internal"}, {"path", "bench-internal.csv"}}));
      times.push_back(ms_since(t0));
      if (i == 0)
        std::printf("export internal to CSV: %llu rows\n", static_cast<unsigned long long>(out.find("rows")->as_uint()));
    }
    std::printf("export internal to CSV, 5 calls: median %.0f ms\n", pct(times, 50));

    times.clear();
    std::uint64_t found = 0;
    // Even calls search for "shoes" and odd ones for "page", so the percentiles mix both queries.
    // The total printed is from call 19, which is "page". With 20 values, p99 is simply the
    // slowest call.
    for (int i = 0; i < 20; ++i) {
      t0 = Clock::now();
      auto page = call(*server, "search_cards", args({{"query", i % 2 ? "page" : "shoes"}}));
      times.push_back(ms_since(t0));
      found = page.find("total")->as_uint();
    }
    std::printf("search_cards over the first 20,000 cards, 20 calls (last total %llu): p50 %.0f ms, p99 %.0f ms\n",
                static_cast<unsigned long long>(found), pct(times, 50), pct(times, 99));
  }
  // The server was built on the service and the runtime's handle, so it is released first, then
  // the service, then the runtime. The service's data directory is deleted last, when its user is
  // gone.
  server.reset();
  svc->reset();
  rt.shutdown();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
