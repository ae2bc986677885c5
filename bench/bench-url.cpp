// brinvalk::core
// Resolves, normalises and classifies the links of real pages: the JDK API
// documentation of Debian's openjdk-17-doc (about 10,000 pages, over a
// million links), as the crawl does for every link it finds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/url_utils.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brinvalk::core;

constexpr const char* kDocs = "/usr/share/doc/openjdk-17-doc/api";
constexpr const char* kSite = "https://docs.site.test/api/";

struct Page {
  std::string url;
  std::vector<std::string> links;
};

std::string unescape_amp(std::string s) {
  for (std::size_t i = 0; (i = s.find("&amp;", i)) != std::string::npos; ++i) s.erase(i + 1, 4);
  return s;
}

// The href values of every page, taken with a plain pattern (no HTML parser).
const std::vector<Page>& pages() {
  static const std::vector<Page> all = [] {
    std::vector<Page> out;
    const RE2 href("href=\"([^\"]*)\"");
    const fs::path root = fs::canonical(kDocs);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string html = text.str();
      Page page;
      page.url = kSite + fs::relative(f, root).generic_string();
      re2::StringPiece input(html);
      std::string value;
      while (RE2::FindAndConsume(&input, href, &value)) page.links.push_back(unescape_amp(value));
      if (!page.links.empty()) out.push_back(std::move(page));
    }
    std::size_t links = 0;
    for (const auto& p : out) links += p.links.size();
    std::fprintf(stderr, "%zu pages, %zu links\n", out.size(), links);
    return out;
  }();
  return all;
}

CrawlConfig crawl_config(bool rules) {
  CrawlConfig c = default_crawl_config();
  c.start_urls = {kSite};
  c.url_rewrite.remove_parameters = {"utm_source", "utm_medium"};
  c.exclude = {".*\\.(zip|jar)", ".*/legal/.*"};
  if (rules) {
    c.include = {"https://docs\\.site\\.test/.*"};
    c.url_rewrite.regex_replace = {{"/index\\.html$", "/"}, {"^http://", "https://"}};
    c.url_rewrite.lowercase = true;
  }
  return c;
}

enum class Form { Parsed, Text };

// One iteration is one page: its base is parsed once, then every link is
// resolved and normalised, and each http(s) result is classified, either as
// the parsed URL the normaliser returns or as its text (parsed again by each
// test).
void run(benchmark::State& state, bool rules, Form form) {
  const auto& all = pages();
  if (all.empty()) {
    state.SkipWithError("no pages: install openjdk-17-doc");
    return;
  }
  const CrawlConfig config = crawl_config(rules);
  const url_utils::LinkNormalizer normalizer(config.url_rewrite);
  const url_utils::UrlScope scope(config);
  std::size_t page = 0, links = 0, internal = 0, crawlable = 0, errors = 0;
  for (auto _ : state) {
    const Page& p = all[page];
    page = (page + 1) % all.size();
    const url_utils::LinkBase base(p.url);
    for (const auto& link : p.links) {
      if (form == Form::Parsed) {
        auto r = normalizer.resolve_url(&base, link);
        if (!r) {
          ++errors;
          continue;
        }
        if (!*r) continue;
        internal += scope.is_internal_url(**r);
        crawlable += scope.should_crawl_url(**r);
      } else {
        auto r = normalizer.resolve(&base, link);
        if (!r) {
          ++errors;
          continue;
        }
        if (!*r) continue;
        internal += scope.is_internal_url(std::string_view(**r));
        crawlable += scope.should_crawl_url(std::string_view(**r));
      }
    }
    links += p.links.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(links));
  state.counters["links"] = static_cast<double>(links);
  state.counters["internal"] = static_cast<double>(internal) / std::max<std::size_t>(links, 1);
  state.counters["crawlable"] = static_cast<double>(crawlable) / std::max<std::size_t>(links, 1);
  state.counters["errors"] = static_cast<double>(errors);
}

// The parser alone, for comparison.
void BM_ParseLinksAgainstBase(benchmark::State& state) {
  const auto& all = pages();
  std::size_t page = 0, links = 0;
  for (auto _ : state) {
    const Page& p = all[page];
    page = (page + 1) % all.size();
    const auto base = Url::parse(p.url);
    for (const auto& link : p.links) benchmark::DoNotOptimize(Url::parse(link, &*base));
    links += p.links.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(links));
}

void BM_ResolveNormaliseClassify(benchmark::State& state) { run(state, false, Form::Parsed); }
void BM_ResolveNormaliseClassifyAsText(benchmark::State& state) { run(state, false, Form::Text); }
void BM_ResolveNormaliseClassifyWithRewriteRules(benchmark::State& state) { run(state, true, Form::Parsed); }

BENCHMARK(BM_ParseLinksAgainstBase)->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveNormaliseClassify)->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveNormaliseClassifyAsText)->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveNormaliseClassifyWithRewriteRules)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
