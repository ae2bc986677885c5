// brinvalk::core brinvalk::parse
// The page parser over real documentation pages (Debian's openjdk-17-doc and
// python3.11-doc), beside a bare parse of the same files by the HTML5 tree
// builder underneath. Each iteration parses the whole corpus on one thread.
#include <benchmark/benchmark.h>
#include <myhtml/myhtml.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "brinvalk/parse/parse.hpp"
#include "brinvalk/parse/pretty.hpp"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  std::vector<std::string> pages;
  std::size_t bytes = 0;
};

const Corpus& corpus(const std::string& dir) {
  static std::map<std::string, Corpus> cache;
  auto& c = cache[dir];
  if (!c.pages.empty() || !fs::exists(dir)) return c;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    std::ifstream f(p, std::ios::binary);
    c.pages.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    c.bytes += c.pages.back().size();
  }
  return c;
}

const char* kJdk = "/usr/share/doc/openjdk-17-doc/api";
const char* kPython = "/usr/share/doc/python3.11/html";

void BareTreeBuilder(benchmark::State& state, const char* dir) {
  const auto& c = corpus(dir);
  if (c.pages.empty()) return state.SkipWithError("corpus not installed");
  myhtml_t* mh = myhtml_create();
  myhtml_init(mh, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
  for (auto _ : state) {
    for (const auto& page : c.pages) {
      myhtml_tree_t* tree = myhtml_tree_create();
      myhtml_tree_init(tree, mh);
      myhtml_parse(tree, MyENCODING_UTF_8, page.data(), page.size());
      benchmark::DoNotOptimize(myhtml_tree_get_document(tree));
      myhtml_tree_destroy(tree);
    }
  }
  myhtml_destroy(mh);
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.bytes));
  state.counters["pages"] = double(c.pages.size());
}

void ParsePage(benchmark::State& state, const char* dir) {
  const auto& c = corpus(dir);
  if (c.pages.empty()) return state.SkipWithError("corpus not installed");
  auto config = brinvalk::core::default_crawl_config();
  brinvalk::core::FetchResult f;
  f.url = "https://docs.test/page.html";
  f.content_type = "text/html";
  std::uint64_t links = 0, words = 0;
  for (auto _ : state) {
    for (const auto& page : c.pages) {
      f.body = page;
      auto data = brinvalk::parse::parse_page(f, config);
      links += data.links.size();
      words += data.word_count;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.bytes));
  state.counters["pages"] = double(c.pages.size());
  state.counters["links/page"] = double(links) / double(state.iterations() * c.pages.size());
  state.counters["words/page"] = double(words) / double(state.iterations() * c.pages.size());
}

// Parses one hostile page per iteration with the default configuration.
void ParseHostile(benchmark::State& state, const std::string& name, const std::string& body) {
  brinvalk::core::FetchResult f;
  f.url = "https://docs.test/" + name + ".html";
  f.body = body;
  auto config = brinvalk::core::default_crawl_config();
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::parse::parse_page(f, config));
  state.SetBytesProcessed(std::int64_t(state.iterations() * f.body.size()));
}

std::string repeated(std::string_view piece, int n) {
  std::string s;
  s.reserve(piece.size() * std::size_t(n));
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A hostile page: a million unclosed <b> tags (cut at 3000 open ones).
void NestedBold(benchmark::State& state) { ParseHostile(state, "bold", repeated("<b>", 1000000) + "x"); }

// A hostile page: 60,000 distinct microdata types and as many JSON-LD ones;
// the type lists keep no repeats and must not compare each with all before.
void ManyTypes(benchmark::State& state) {
  std::string body = "<script type=application/ld+json>[";
  for (int i = 0; i < 60000; ++i) body += (i ? ",{\"@type\":\"J" : "{\"@type\":\"J") + std::to_string(i) + "\"}";
  body += "]</script>";
  for (int i = 0; i < 60000; ++i) body += "<i itemscope itemtype=https://schema.org/M" + std::to_string(i) + "></i>";
  ParseHostile(state, "types", body);
}

// A hostile page: 100,000 distinct Open Graph tags; the first value of each
// key wins without a search of all keys before it.
void ManySocialTags(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "<meta property=og:x" + std::to_string(i) + " content=v>";
  ParseHostile(state, "og", body);
}

// Hostile pages of elements that nest but are no containers: tree building
// walks its stack of open elements for their start tags, so they are cut at
// the nesting limit as containers are.
void NestedLists(benchmark::State& state) { ParseHostile(state, "dl", repeated("<dl><dd>", 100000)); }

// A hostile page: 200,000 links, canonicals and descriptions 2,999 levels
// deep; what each asks of its ancestors is worked out once per ancestor.
void DeepLinks(benchmark::State& state) {
  ParseHostile(state, "deep",
               repeated("<div>", 2999) +
                   repeated("<a href=/l></a><link rel=canonical href=/c><meta name=description content=x>", 200000));
}

// Broken markup: comments and scripts opened and never closed.
void UnclosedComments(benchmark::State& state) { ParseHostile(state, "comments", repeated("<!--<script>", 100000)); }

// The page-source view of broken markup: "<a" after "<a" and never a ">".
void PrettyUnclosedTags(benchmark::State& state) {
  const std::string html = repeated("<a", 200000);
  for (auto _ : state)
    benchmark::DoNotOptimize(brinvalk::parse::pretty::source_view_lines(brinvalk::parse::pretty::pretty_print_html(html)));
  state.SetBytesProcessed(std::int64_t(state.iterations() * html.size()));
}

}  // namespace

BENCHMARK(NestedLists)->Unit(benchmark::kMillisecond);
BENCHMARK(PrettyUnclosedTags)->Unit(benchmark::kMillisecond);
BENCHMARK(UnclosedComments)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(NestedBold)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyTypes)->Unit(benchmark::kMillisecond);
BENCHMARK(ManySocialTags)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareTreeBuilder, jdk, kJdk)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK_CAPTURE(ParsePage, jdk, kJdk)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK_CAPTURE(BareTreeBuilder, python, kPython)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK_CAPTURE(ParsePage, python, kPython)->Unit(benchmark::kMillisecond)->MinTime(5);

BENCHMARK_MAIN();
