// brinvalk::analysis brinvalk::core brinvalk::parse
// The per-page rules over page records of the JDK API documentation (Debian's
// openjdk-17-doc). The records come from a small pattern-based extraction of
// each page (titles, meta tags, headings, links, images, visible text), close
// to what the HTML parser stores. One thread: the rate is pages per second
// per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brinvalk/analysis/rules.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/parse/measures.hpp"
#include "re2/re2.h"

namespace {

namespace fs = std::filesystem;
using namespace brinvalk;

// Measures how fast check_page runs over records made from installed HTML documentation.
// read_jdk_pages walks the directory, takes a sample of the sorted paths and passes each file to
// record_of, which fills the fetch fields with fixed values and the page data from regular
// expressions. The four benchmarks share the loop in run and differ in the configuration, the
// origin or the rendered HTML given to it. Page lists are function-local statics, so they are
// built once, before the timed loop, and stay in memory until exit.
constexpr const char* kDocs = "/usr/share/doc/openjdk-17-doc/api";
constexpr std::size_t kEvery = 4;  // every 4th page in path order: about 2,500 pages

struct Patterns {
  re2::RE2 title{R"((?is)<title\b[^>]*>(.*?)</title>)"};
  re2::RE2 h1{R"((?is)<h1\b[^>]*>(.*?)</h1>)"};
  re2::RE2 h2{R"((?is)<h2\b[^>]*>(.*?)</h2>)"};
  re2::RE2 meta{R"((?is)<meta\b[^>]*>)"};
  re2::RE2 link_tag{R"((?is)<link\b[^>]*>)"};
  // Group 1 holds the attributes and group 2 the inner HTML. The lazy match ends at the first
  // closing tag, and the s flag lets it run across line breaks.
  re2::RE2 anchor{R"((?is)<a\b([^>]*)>(.*?)</a>)"};
  re2::RE2 img{R"((?is)<img\b[^>]*>)"};
  re2::RE2 html_lang{R"re((?is)<html\b[^>]*\blang\s*=\s*"([^"]*)")re"};
  // The character required after the name keeps <header> from counting as a head.
  re2::RE2 head{R"((?i)<head[\s>])"};
  re2::RE2 body{R"((?i)<body[\s>])"};
  // Group 1 is the name; the value lands in group 2, 3 or 4 for double-quoted, single-quoted or
  // bare values. The pattern itself contains a parenthesis followed by a quote, which would end a
  // plain raw string, hence the re delimiter.
  re2::RE2 attr{R"re((?is)\b([a-z][a-z0-9:_\-]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Walks the name=value pairs in order and returns the first value whose name matches, with
// entities decoded. For a meta tag with name="description" content="A &amp; B", asking for content
// passes over the first pair and yields "A & B". A missing attribute and an empty one both give an
// empty string.
std::string attribute(std::string_view tag, std::string_view name) {
  re2::StringPiece g[5];
  std::size_t pos = 0;
  while (patterns().attr.Match(tag, pos, tag.size(), re2::RE2::UNANCHORED, g, 5)) {
    if (core::iequals_ascii(std::string_view(g[1].data(), g[1].size()), name))
      for (int k = 2; k <= 4; ++k)
        if (g[k].data()) return analysis::text::decode_basic_entities(std::string_view(g[k].data(), g[k].size()));
    pos = static_cast<std::size_t>(g[0].data() - tag.data()) + g[0].size();
  }
  return {};
}

// Calls f for successive matches, with g[0] as the whole match and the groups after it. The pieces
// point into html and g is reused for the next match, so f must copy what it keeps, as view does.
// Moving on by at least one byte keeps an empty match from looping forever.
template <class F>
void each_match(const re2::RE2& re, std::string_view html, int groups, F&& f) {
  std::vector<re2::StringPiece> g(static_cast<std::size_t>(groups));
  std::size_t pos = 0;
  while (pos < html.size() && re.Match(html, pos, html.size(), re2::RE2::UNANCHORED, g.data(), groups)) {
    f(g);
    pos = static_cast<std::size_t>(g[0].data() - html.data()) + std::max<std::size_t>(g[0].size(), 1);
  }
}

std::string view(const re2::StringPiece& p) { return std::string(p.data(), p.size()); }

core::PageRecord record_of(const fs::path& file, const std::string& html, std::string_view origin) {
  const auto& P = patterns();
  core::PageRecord page;
  page.url = std::string(origin) + "/api/" + fs::relative(file, kDocs).generic_string();
  page.depth = static_cast<std::uint32_t>(std::count(page.url.begin(), page.url.end(), '/') - 3);
  page.is_internal = true;
  page.resource_type = core::ResourceType::Html;
  auto& f = page.fetch;
  f.url = f.final_url = page.url;
  f.status = 200;
  f.content_type = "text/html";
  f.headers = {{"Content-Type", "text/html"}, {"Server", "nginx"}, {"Cache-Control", "max-age=600"},
               {"Strict-Transport-Security", "max-age=31536000"}};
  f.body = html;
  f.size_bytes = html.size();
  f.response_ms = 40;

  core::PageData d;
  each_match(P.title, html, 2, [&](auto& g) { d.titles.push_back(analysis::text::html_to_text(view(g[1]))); });
  each_match(P.h1, html, 2, [&](auto& g) { d.h1.push_back(analysis::text::html_to_text(view(g[1]))); });
  each_match(P.h2, html, 2, [&](auto& g) { d.h2.push_back(analysis::text::html_to_text(view(g[1]))); });
  each_match(P.meta, html, 1, [&](auto& g) {
    const std::string tag = view(g[0]);
    const std::string name = core::ascii_lowercase(attribute(tag, "name"));
    const std::string content = attribute(tag, "content");
    if (name == "description") d.meta_descriptions.push_back(content);
    else if (name == "keywords") d.meta_keywords.push_back(content);
    else if (name == "viewport") d.viewport = content;
  });
  each_match(P.link_tag, html, 1, [&](auto& g) {
    const std::string tag = view(g[0]);
    if (core::ascii_lowercase(attribute(tag, "rel")) == "canonical") d.canonicals.push_back(attribute(tag, "href"));
  });
  const auto base = core::Url::parse(page.url);
  each_match(P.anchor, html, 3, [&](auto& g) {
    const std::string attrs = view(g[1]);
    const std::string href = attribute(attrs, "href");
    if (href.empty()) return;
    core::Link l;
    l.from = page.url;
    if (auto to = core::Url::parse(href, &*base)) {
      auto resolved = *to;
      // Links to different sections of one page thus get the same target address. An href that
      // doesn't parse is kept as written.
      resolved.set_fragment(std::nullopt);
      l.to = std::string(resolved.href());
    } else {
      l.to = href;
    }
    l.anchor = analysis::text::html_to_text(view(g[2]));
    l.target = attribute(attrs, "target");
    // attribute gives an empty string for a missing target, so the optional is cleared to record
    // that as absent.
    if (l.target->empty()) l.target.reset();
    d.links.push_back(std::move(l));
  });
  each_match(P.img, html, 1, [&](auto& g) {
    const std::string tag = view(g[0]);
    core::ImageRef img;
    img.src = attribute(tag, "src");
    // The name is looked for first because attribute can't tell alt="" from no alt at all; only
    // the first sets the field.
    if (tag.find("alt=") != std::string::npos) img.alt = attribute(tag, "alt");
    if (tag.find("width=") != std::string::npos) img.width = attribute(tag, "width");
    if (tag.find("height=") != std::string::npos) img.height = attribute(tag, "height");
    d.images.push_back(std::move(img));
  });
  std::string lang;
  if (re2::RE2::PartialMatch(html, P.html_lang, &lang)) d.lang = lang;
  each_match(P.head, html, 1, [&](auto&) { ++d.head_count; });
  each_match(P.body, html, 1, [&](auto&) { ++d.body_count; });
  d.has_head = d.head_count > 0;
  d.text = analysis::text::html_to_text(html);
  // The text's counts as the parser leaves them.
  const auto m = parse::measure_text(d.text);
  d.word_count = m.word_count;
  d.sentence_count = m.sentence_count;
  // Reads the text's size while d still owns it; d is moved into the page right after.
  d.letter_words = {m.letter_words, m.syllables, d.text.size()};
  page.data = std::move(d);
  return page;
}

std::vector<core::PageRecord> read_jdk_pages(std::string_view origin) {
  std::vector<fs::path> files;
  if (fs::exists(kDocs))
    for (const auto& e : fs::recursive_directory_iterator(kDocs, fs::directory_options::follow_directory_symlink))
      if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  // Directory iteration has no defined order, so without the sort the sampling below could pick
  // other pages on another machine.
  std::sort(files.begin(), files.end());
  std::vector<core::PageRecord> out;
  for (std::size_t i = 0; i < files.size(); i += kEvery) {
    std::ifstream in(files[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back(record_of(files[i], ss.str(), origin));
  }
  return out;
}

const std::vector<core::PageRecord>& jdk_pages() {
  static const std::vector<core::PageRecord> pages = read_jdk_pages("https://docs.example.org");
  return pages;
}

// Checks one page per iteration and goes round the list. A missing documentation directory gives
// an empty list, which has to be turned away before pages[i] is read.
void run(benchmark::State& state, const std::vector<core::PageRecord>& pages, const core::CrawlConfig& config) {
  if (pages.empty()) {
    state.SkipWithError("openjdk-17-doc is not installed");
    return;
  }
  std::size_t i = 0, issues = 0, bytes = 0;
  for (auto _ : state) {
    const auto& page = pages[i];
    auto found = analysis::rules::check_page(page, config);
    issues += found.size();
    // Counts the served body only, so the byte rate of BM_CheckRenderedPage leaves out the
    // rendered copy.
    bytes += page.fetch.body.size();
    benchmark::DoNotOptimize(found);
    if (++i == pages.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["issues/page"] = static_cast<double>(issues) / static_cast<double>(state.iterations());
}

void BM_CheckPage(benchmark::State& state) { run(state, jdk_pages(), core::CrawlConfig{}); }

// With exclusion patterns configured, as crawls often have them.
void BM_CheckPageWithExclusions(benchmark::State& state) {
  core::CrawlConfig config;
  config.issue_exclude_url_patterns = {"/private/", "*/class-use/*", "\\?sessionid=", "*.pdf"};
  run(state, jdk_pages(), config);
}

// The same site served from an IPv4 address, as a local copy often is.
void BM_CheckPageAddressHost(benchmark::State& state) {
  // The origin is part of the page URLs and resolved links, so this benchmark needs its own list
  // and can't reuse jdk_pages.
  static const std::vector<core::PageRecord> pages = read_jdk_pages("http://127.0.0.1:8080");
  run(state, pages, core::CrawlConfig{});
}

// Pages that were rendered: the served and rendered HTML are compared.
void BM_CheckRenderedPage(benchmark::State& state) {
  static const std::vector<core::PageRecord> rendered = [] {
    // Copies the shared list, so that setting rendered_html doesn't change the input of the other
    // benchmarks. Both HTML fields then hold equal text.
    auto pages = jdk_pages();
    for (auto& p : pages) p.fetch.rendered_html = p.fetch.body;
    return pages;
  }();
  run(state, rendered, core::CrawlConfig{});
}

BENCHMARK(BM_CheckPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckPageWithExclusions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckPageAddressHost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckRenderedPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
