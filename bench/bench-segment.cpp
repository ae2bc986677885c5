// brinvalk::core
#include <benchmark/benchmark.h>

#include <string>

#include "brinvalk/core/segment.hpp"

namespace {

// Measures the throughput of words and sentences on an English text and a multilingual one, each
// just over 1 MiB. repeat builds them before main by appending whole pieces, so no multi-byte
// character is cut, and piece must not be empty or it would never finish.
std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

const std::string kEnglish = repeat(
    "The quick brown fox can't jump over 3.14 lazy dogs. Prices start at $19.99 (VAT incl.)!\n"
    "Read more about e-mail marketing, SEO and the site's structure; then go on. ",
    1 << 20);
const std::string kMixed = repeat(
    "Grüße aus Köln — größer als 100 Äpfel. Привет, как дела? 東京タワーは高い。 "
    "Ελληνικά κείμενα εδώ. 👍🏽 Done.\n",
    1 << 20);

void count_words(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::size_t n = 0;
    // Adds one per non-empty word. Reading each result and keeping n stops the compiler from
    // dropping the segmentation.
    for (const auto& w : brinvalk::core::words(text)) n += w.text.size() != 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void count_sentences(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& s : brinvalk::core::sentences(text)) n += s.text.size() != 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(count_words, english, kEnglish);
BENCHMARK_CAPTURE(count_words, mixed, kMixed);
BENCHMARK_CAPTURE(count_sentences, english, kEnglish);
BENCHMARK_CAPTURE(count_sentences, mixed, kMixed);
BENCHMARK_MAIN();
