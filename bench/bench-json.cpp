// brinvalk::core
// Reads and writes a large record through the record descriptors.
#include <benchmark/benchmark.h>

#include "brinvalk/core/json/json.hpp"

namespace b {
// The score is optional so that the measured text holds links both with and without a value for
// it.
struct Link {
  std::string url;
  std::string anchor;
  std::uint32_t status = 0;
  bool nofollow = false;
  std::optional<double> score;
};
struct Page {
  std::string url;
  std::string title;
  std::vector<std::string> headings;
  std::vector<Link> links;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t size = 0;
  double ratio = 0;
};
}  // namespace b

BRINVALK_JSON_RECORD(b::Link)
BRINVALK_JSON_RECORD(b::Page)

using namespace brinvalk::core::json;

// Each entry ties a member pointer to its JSON key. A new member of the struct takes part in
// reading and writing only once it is listed here.
BRINVALK_JSON_DESCRIBE(b::Link) {
  return record<b::Link>("Link", {field<&b::Link::url>("url"), field<&b::Link::anchor>("anchor"),
                                  field<&b::Link::status>("status"), field<&b::Link::nofollow>("nofollow"),
                                  field<&b::Link::score>("score")});
}
BRINVALK_JSON_DESCRIBE(b::Page) {
  return record<b::Page>("Page", {field<&b::Page::url>("url"), field<&b::Page::title>("title"),
                                  field<&b::Page::headings>("headings"), field<&b::Page::links>("links"),
                                  field<&b::Page::headers>("headers"), field<&b::Page::size>("size"),
                                  field<&b::Page::ratio>("ratio")});
}

namespace {

// The content depends on the loop counters alone, so the write, read and tree benchmarks all work
// on the same record. The 20,000 links make up nearly all of its size.
b::Page make_page() {
  b::Page p;
  p.url = "https://docs.example.test/api/java.base/java/util/concurrent/ConcurrentHashMap.html";
  // The quotes must be escaped in JSON and the three escaped bytes are a UTF-8 dash, so the string
  // path meets more than plain ASCII.
  p.title = "ConcurrentHashMap (Java SE 17 & JDK 17) \xe2\x80\x94 \"Overview\"";
  for (int i = 0; i < 40; ++i) p.headings.push_back("Method Summary section " + std::to_string(i));
  for (int i = 0; i < 20000; ++i) {
    b::Link l;
    l.url = "https://docs.example.test/api/java.base/java/util/package-summary.html#m" + std::to_string(i);
    l.anchor = "computeIfAbsent(K key, Function<? super K,? extends V> mappingFunction)";
    l.status = 200;
    l.nofollow = i % 7 == 0;
    // Multiples of 3 leave the score empty, which is 6,667 of the 20,000 links. The others get
    // fractions without a short decimal form, such as 4 / 3.0 = 1.333..., so number formatting and
    // parsing have many digits to handle.
    if (i % 3) l.score = i / 3.0;
    p.links.push_back(std::move(l));
  }
  for (int i = 0; i < 20; ++i) p.headers.emplace_back("x-header-" + std::to_string(i), "value " + std::to_string(i));
  p.size = 1234567;
  p.ratio = 0.85;
  return p;
}

// The record is built before the loop and only the writing is timed. The bytes are summed from
// each output, while the read benchmarks multiply one fixed text size by the iteration count.
void BM_WriteCompact(benchmark::State& st) {
  auto page = make_page();
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto text = to_compact(page);
    bytes += text->size();
    benchmark::DoNotOptimize(text);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_ReadText(benchmark::State& st) {
  // The text is made once, outside the timed loop, and each iteration reads the same string into a
  // new record.
  auto text = *to_compact(make_page());
  for (auto _ : st) {
    auto p = from_text<b::Page>(text);
    if (!p) st.SkipWithError(p.error().display().c_str());
    benchmark::DoNotOptimize(p);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);

// The input is the same as in BM_ReadText, but it is parsed into a generic value tree and no
// struct is filled. Comparing the two shows what reading through the descriptors costs against
// building a tree.
void BM_ParseTree(benchmark::State& st) {
  auto text = *to_compact(make_page());
  for (auto _ : st) {
    auto v = parse(text);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMillisecond);

// A page's Open Graph map of 100,000 keys, as a stored record holds it.
void BM_ReadLargeOrderedMap(benchmark::State& st) {
  // The keys run from og:x0 to og:x99999 without a duplicate. At this count, a reader that
  // searched all earlier keys for each new one would show up clearly as quadratic time.
  OrderedMap<std::string> m;
  for (int i = 0; i < 100000; ++i) m.emplace_back("og:x" + std::to_string(i), "v");
  auto text = *to_compact(m);
  for (auto _ : st) {
    auto r = from_text<OrderedMap<std::string>>(text);
    if (!r) st.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}
BENCHMARK(BM_ReadLargeOrderedMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
