// brinvalk::core brinvalk::store
// Page record codec and crawl-file write/read throughput on records shaped
// like API documentation pages (about 107 links each).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"

using namespace brinvalk;

namespace {

const char* kWords[] = {"Returns", "the", "element", "at", "specified", "position", "in", "this", "list",
                        "Parameters", "index", "of", "to", "return", "Throws", "IndexOutOfBoundsException",
                        "if", "is", "out", "range", "java.util", "Collection", "interface", "method"};

std::string words(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % std::size(kWords)];
  }
  return s;
}

core::PageRecord api_page(int n, std::mt19937& rng) {
  std::string url = "https://docs.example.org/api/java.base/java/util/Class" + std::to_string(n) + ".html";
  core::PageRecord r;
  r.url = url;
  r.depth = 3;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.headers = {{"content-type", "text/html"}, {"server", "nginx"}, {"etag", "\"5f3a-1b2c\""},
                     {"last-modified", "Tue, 19 Jul 2022 10:00:00 GMT"}, {"content-length", "48213"}};
  r.fetch.request_headers = {{"user-agent", "Brinvalk"}, {"accept", "text/html"}};
  r.fetch.content_type = "text/html";
  r.fetch.size_bytes = 48213;
  r.fetch.response_ms = 38;
  core::PageData d;
  d.titles = {"Class" + std::to_string(n) + " (Java SE 17 & JDK 17)"};
  d.meta_descriptions = {"declaration: module: java.base, package: java.util, class: Class" + std::to_string(n)};
  d.h1 = {"Class Class" + std::to_string(n)};
  d.h2 = {"Field Summary", "Constructor Summary", "Method Summary", "Method Details"};
  d.lang = "en";
  d.charset = "utf-8";
  d.text = words(rng, 2500);
  d.word_count = 2500;
  d.sentence_count = 180;
  d.body_text_len = d.text.size();
  d.html_len = 48213;
  d.content_hash = "0123456789abcdef0123456789abcdef";
  d.simhash = rng();
  for (int i = 0; i < 107; ++i) {
    core::Link l;
    l.from = url;
    l.to = "https://docs.example.org/api/java.base/java/util/Class" + std::to_string(rng() % 5000) + ".html#method" +
           std::to_string(i);
    l.anchor = words(rng, 2);
    l.position = core::LinkPosition::Content;
    l.path_type = core::LinkPathType::PathRelative;
    d.links.push_back(std::move(l));
  }
  d.og.set("og:title", d.titles[0]);
  d.has_head = true;
  d.head_count = 1;
  d.body_count = 1;
  r.data = std::move(d);
  return r;
}

std::vector<core::PageRecord> sample_pages(int n) {
  std::mt19937 rng(42);
  std::vector<core::PageRecord> v;
  for (int i = 0; i < n; ++i) v.push_back(api_page(i, rng));
  return v;
}

void BM_EncodePageRecord(benchmark::State& state) {
  auto pages = sample_pages(64);
  std::size_t json_bytes = 0, i = 0;
  for (auto _ : state) {
    const auto& p = pages[i++ % pages.size()];
    auto blob = store::codec::encode_page_record(p);
    benchmark::DoNotOptimize(blob);
    json_bytes += store::codec::page_record_json(p)->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(json_bytes));
}
BENCHMARK(BM_EncodePageRecord);

void BM_DecodePageRecord(benchmark::State& state) {
  auto pages = sample_pages(64);
  std::vector<std::string> blobs;
  std::size_t total_json = 0;
  for (const auto& p : pages) {
    blobs.push_back(*store::codec::encode_page_record(p));
    total_json += store::codec::page_record_json(p)->size();
  }
  std::size_t json_bytes = 0, i = 0;
  for (auto _ : state) {
    auto rec = store::codec::decode_page_record(blobs[i % blobs.size()]);
    benchmark::DoNotOptimize(rec);
    json_bytes += total_json / blobs.size();
    ++i;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(json_bytes));
  state.counters["json_bytes_per_record"] = static_cast<double>(total_json / blobs.size());
}
BENCHMARK(BM_DecodePageRecord);

// 100,000 pages with 107 links each through the write path, then one walk
// over every stored record.
void BM_WriteThenWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto pages = sample_pages(256);
  for (auto _ : state) {
    auto dir = std::filesystem::temp_directory_path() / ("bench-store-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::string path = (dir / "crawl.brinvalk").string();
    double write_secs = 0, walk_secs = 0;
    {
      auto store = *store::CrawlStore::create(path, core::default_crawl_config());
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; ++i) {
        core::PageRecord p = pages[i % pages.size()];
        p.url += "?v=" + std::to_string(i);
        p.fetch.url = p.url;
        p.fetch.final_url = p.url;
        for (auto& l : p.data->links) l.from = p.url;
        auto links = p.data->links;
        if (!store->queue_page_with(p, links, {})) state.SkipWithError("write failed");
      }
      if (!store->flush()) state.SkipWithError("flush failed");
      auto t1 = std::chrono::steady_clock::now();
      std::size_t seen = 0;
      if (!store->for_each_page_record([&](const core::PageRecord&) { return ++seen > 0; }))
        state.SkipWithError("walk failed");
      auto t2 = std::chrono::steady_clock::now();
      write_secs = std::chrono::duration<double>(t1 - t0).count();
      walk_secs = std::chrono::duration<double>(t2 - t1).count();
      if (!store->close()) state.SkipWithError("close failed");
    }
    state.counters["pages_per_s_written"] = n / write_secs;
    state.counters["records_per_s_read"] = n / walk_secs;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove_all(dir);
  }
}
BENCHMARK(BM_WriteThenWalk)->Arg(5000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
