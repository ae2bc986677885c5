// brinvalk::core brinvalk::analysis
// The server-log import over a generated Combined log: 200,000 lines on
// 5,000 URLs, a third of them from crawler bots, plain and gzip.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "brinvalk/analysis/log_import.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brinvalk::analysis::logs;

// The generator and the items count in BM_Import share this constant, so the reported rate stays
// right when it changes.
constexpr int kLines = 200'000;

// make_log picks an entry with rng() % 6, so that number has to follow the length of this array.
const char* const kAgents[] = {
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Version/17.5 Mobile Safari/604.1",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
};

// The fixed seed makes repeated runs of one build produce the same text, which keeps their timings
// comparable.
std::string make_log() {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    const int minute = i / 200;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/Mar/2024:%02d:%02d:%02d +0100", 1 + minute / 1440, minute / 60 % 24,
                  minute % 60, i % 60);
    // About one line in ten gets status 404. The 5,000 item paths combine with three ref values,
    // giving up to 15,000 distinct URLs when the query counts.
    text += "203.0.113." + std::to_string(rng() % 250) + " - - [" + stamp + "] \"GET /shop/item-" +
            std::to_string(rng() % 5000) + ".html?ref=" + std::to_string(rng() % 3) + " HTTP/1.1\" " +
            (rng() % 10 ? "200 " : "404 ") + std::to_string(rng() % 50000) + " \"https://example.com/\" \"" +
            kAgents[rng() % 6] + "\"\n";
  }
  return text;
}

std::string gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. Its upper bound lets the single deflate call with
  // Z_FINISH complete in one go, and the string is cut to the real length afterwards.
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The first call writes both files, whichever one is asked for. The process id in the name keeps
// runs at the same time apart.
const fs::path& log_file(bool gz) {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("brinvalk-bench-logs-" + std::to_string(::getpid()));
    fs::create_directories(d);
    const std::string text = make_log();
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // an import can open the file.
    std::ofstream(d / "access.log", std::ios::binary) << text;
    std::ofstream(d / "access.log.gz", std::ios::binary) << gzip(text);
    return d;
  }();
  static const fs::path plain = dir / "access.log", zipped = dir / "access.log.gz";
  return gz ? zipped : plain;
}

void BM_Import(benchmark::State& state) {
  const fs::path& file = log_file(state.range(0) != 0);
  for (auto _ : state) {
    auto r = import_server_logs({file}, "https://example.com/", std::nullopt, LogFormat::Auto, {}, {}, {});
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Items are log lines, not bytes, so the plain and gzip rates can be compared directly.
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Import)->Arg(0)->Arg(1)->ArgNames({"gzip"})->Unit(benchmark::kMillisecond);

// One fixed line is parsed without file access or decompression, which separates the cost of the
// line parser from the rest of the import.
void BM_ParseCombinedLine(benchmark::State& state) {
  const std::string line =
      R"x(203.0.113.9 - - [01/Mar/2024:10:00:00 +0100] "GET /shop/item-17.html?ref=1 HTTP/1.1" 200 5120 )x"
      R"x("https://example.com/" "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")x";
  for (auto _ : state) benchmark::DoNotOptimize(parse_combined_log_line(line));
}
BENCHMARK(BM_ParseCombinedLine);

}  // namespace

BENCHMARK_MAIN();
