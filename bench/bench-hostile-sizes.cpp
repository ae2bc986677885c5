// brinvalk::core brinvalk::parse brinvalk::crawler brinvalk::mirror
// Hostile inputs beyond the page parser, each at two sizes ten times apart:
// the cost should grow about ten times, not a hundred.
#include <benchmark/benchmark.h>

#include <string>

#include "brinvalk/core/robots/robots_txt.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/mirror/filter.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/parse/custom.hpp"

namespace {

namespace links = brinvalk::mirror::links;

// Reserves the final size up front, so building a large input does not reallocate on the way. A
// count of 0 gives an empty string.
std::string repeated(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// One wildcard rule made of `unit` n times, then "b", against a URL of ten
// times n a's that almost matches at every place: one long literal run, or
// many stars each before a byte.
void RobotsWildcard(benchmark::State& state, std::string_view unit) {
  const auto n = std::size_t(state.range(0));
  const auto rules =
      brinvalk::core::robots::parse_robots_for("User-agent: *\nDisallow: /*" + repeated(unit, n) + "b\n", "bot");
  // The URL has no "b", so the rule cannot match and the matcher must fail at every start. Pattern
  // and URL both grow with n: 1,000 against 10,000 letters, then 10,000 against 100,000. A matcher
  // whose cost is their product would take a hundred times longer.
  const std::string url = "https://site.test/" + repeated("a", n * 10);
  for (auto _ : state) benchmark::DoNotOptimize(rules.allowed(url));
}
BENCHMARK_CAPTURE(RobotsWildcard, long_literal, "a")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RobotsWildcard, many_stars, "*a")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A robots.txt of n rules: parsed, then one URL checked.
void RobotsManyRules(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  std::string text = "User-agent: *\n";
  // Rule 1 is "/p1*x$". The URL checked below starts with /p1 but ends in "y", so neither this
  // rule nor another one matches and no early match can cut the check short.
  for (std::size_t i = 0; i < n; ++i) text += "Disallow: /p" + std::to_string(i) + "*x$\n";
  for (auto _ : state) {
    // Parsing is inside the loop here, unlike in RobotsWildcard, so both costs are measured
    // together.
    auto rules = brinvalk::core::robots::parse_robots_for(text, "bot");
    benchmark::DoNotOptimize(rules.allowed("https://site.test/p1/y"));
  }
}
BENCHMARK(RobotsManyRules)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Grows the number of entries while each stays short; SitemapHugeLoc does the opposite with a
// single entry.
void SitemapEntries(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  std::string xml = "<?xml version='1.0'?><urlset xmlns='http://www.sitemaps.org/schemas/sitemap/0.9'>";
  for (std::size_t i = 0; i < n; ++i)
    xml += "<url><loc>https://site.test/p" + std::to_string(i) + "</loc><lastmod>2024-01-01</lastmod></url>";
  xml += "</urlset>";
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::crawler::sitemap::parse_sitemap_xml(xml));
}
BENCHMARK(SitemapEntries)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void SitemapHugeLoc(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  // One address of 500,000 or 5,000,000 letters, which shows up any repeated copying of the text
  // collected so far.
  const std::string xml = "<urlset><url><loc>https://site.test/" + repeated("a", n) + "</loc></url></urlset>";
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::crawler::sitemap::parse_sitemap_xml(xml));
}
BENCHMARK(SitemapHugeLoc)->Arg(500000)->Arg(5000000)->Unit(benchmark::kMillisecond);

void UrlLong(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  // The unit is 7 bytes long, so n is the approximate length in bytes: 200,000 / 7 gives 28,571
  // units, or 199,997 bytes. Each unit brings a slash and a percent escape.
  const std::string url = "https://site.test/" + repeated("a/b%41c", n / 7);
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::core::Url::parse(url));
}
BENCHMARK(UrlLong)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void UrlManyParams(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  // Here n counts parameters, at 4 bytes each, and they all have the same name.
  const std::string url = "https://site.test/?" + repeated("q=1&", n);
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::core::Url::parse(url));
}
BENCHMARK(UrlManyParams)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Dot segments, each of which takes back the segment before it.
void UrlDotSegments(benchmark::State& state, std::string_view unit) {
  const auto n = std::size_t(state.range(0));
  // By the WHATWG URL rules "a/../" cancels itself at each repeat, so the path ends as /end. "a/"
  // holds no dot segment and only deepens the path. "%2e%2e/%2E/" counts as ".." and ".", which at
  // the root leave nothing to take back.
  const std::string url = "https://site.test/" + repeated(unit, n) + "end";
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::core::Url::parse(url));
}
BENCHMARK_CAPTURE(UrlDotSegments, up, "a/../")->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UrlDotSegments, deep_then_up, "a/")->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UrlDotSegments, escaped, "%2e%2e/%2E/")->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A link of n query parameters through the crawl's normaliser, with
// parameters to remove.
void NormaliseManyParams(benchmark::State& state, bool all) {
  const auto n = std::size_t(state.range(0));
  brinvalk::core::UrlRewrite rewrite;
  rewrite.remove_all_parameters = all;
  // Half of the parameters built below are "q", which is on this list, so with `all` false some
  // are removed and others kept.
  rewrite.remove_parameters = {"utm_source", "q"};
  rewrite.lowercase = true;
  const brinvalk::core::url_utils::LinkNormalizer normaliser(rewrite);
  const brinvalk::core::url_utils::LinkBase base("https://site.test/a/b");
  std::string link = "/x?";
  // For n = 4 the link is "/x?p0=%41&q=1&p2=%41&q=1&": distinct names with an escaped value
  // alternate with a repeated name.
  for (std::size_t i = 0; i < n; ++i) link += (i % 2 ? "q=1&" : "p" + std::to_string(i) + "=%41&");
  // The normaliser and the base are built once outside the loop, so only resolving the link is
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(normaliser.resolve(&base, link));
}
BENCHMARK_CAPTURE(NormaliseManyParams, some, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NormaliseManyParams, all, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void MirrorCollect(benchmark::State& state, brinvalk::mirror::FileKind kind, std::string_view unit) {
  const auto n = std::size_t(state.range(0));
  const std::string doc = repeated(unit, n);
  // Parsed without a check, as the address is a constant known to be valid.
  const auto url = *brinvalk::core::Url::parse("https://site.test/a/page");
  for (auto _ : state) benchmark::DoNotOptimize(links::collect_links(doc, kind, url, std::nullopt, {}));
}
void MirrorConvert(benchmark::State& state, brinvalk::mirror::FileKind kind, std::string_view unit) {
  const auto n = std::size_t(state.range(0));
  const std::string doc = repeated(unit, n);
  const auto url = *brinvalk::core::Url::parse("https://site.test/a/page");
  // Left as constructed and shared by the iterations, so the conversion runs without any entries
  // added by this benchmark.
  links::ConversionContext ctx;
  for (auto _ : state)
    benchmark::DoNotOptimize(links::convert_document(doc, kind, url, "site.test/a/page.html", std::nullopt, ctx));
}

// The documents of the two above: a unit repeated, from `small` times to ten
// times as many; constructs left open are the hostile ones.
struct MirrorDocument {
  const char* name;
  brinvalk::mirror::FileKind kind;
  const char* unit;
  std::int64_t small;
  // Whether the document is also run through MirrorConvert; the table sets it for the two without
  // open constructs.
  bool convert;
};
// The lambda runs while statics are initialised, so the benchmarks are registered before main
// looks for them. The constant exists only for that effect, hence the attribute.
[[maybe_unused]] const bool kMirrorRegistered = [] {
  using brinvalk::mirror::FileKind;
  static const MirrorDocument kDocuments[] = {
      {"html", FileKind::Html, "<a href=x/y.html>t</a><img src=i.png>", 10000, true},
      {"css", FileKind::Css, "a{background:url(x/y.png)}@import 'b.css';", 10000, true},
      {"css_open_comments", FileKind::Css, "/*", 100000, false},
      {"css_open_url", FileKind::Css, "url(", 100000, false},
      {"css_open_string", FileKind::Css, "@import \"", 100000, false},
      {"html_open_tags", FileKind::Html, "<a href=\"x", 100000, false},
      {"html_open_comments", FileKind::Html, "<!--<a href=x>", 100000, false},
      {"html_open_style", FileKind::Html, "<style>url(", 100000, false},
  };
  for (const auto& d : kDocuments) {
    // Captures `d` by reference, which is fine because it is called within the same pass of the
    // loop. For "css_open_url" it registers 100,000 and 1,000,000 repeats.
    auto sizes = [&d](benchmark::internal::Benchmark* b) {
      b->Arg(d.small)->Arg(d.small * 10)->Unit(benchmark::kMillisecond);
    };
    // The argument is appended to the name, giving for example MirrorCollect/html/10000.
    sizes(benchmark::RegisterBenchmark((std::string("MirrorCollect/") + d.name).c_str(), MirrorCollect, d.kind, d.unit));
    if (d.convert)
      sizes(benchmark::RegisterBenchmark((std::string("MirrorConvert/") + d.name).c_str(), MirrorConvert, d.kind, d.unit));
  }
  return true;
}();

// Files of one local name (index.html of every folder under -nd): each
// takes the next free number.
void MirrorSameName(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  for (auto _ : state) {
    // Fresh claims for each iteration; otherwise the second one would find the names of the first
    // taken and be slower.
    brinvalk::mirror::paths::PathClaims claims;
    // If each file tried the numbers from the start, 300 files would need about 45,000 tries and
    // 3,000 about 4.5 million, a hundred times as many.
    for (std::size_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(brinvalk::mirror::paths::unique_local_path(claims, "site.test/index.html",
                                                                          "https://site.test/" + std::to_string(i) + "/"));
  }
}
BENCHMARK(MirrorSameName)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// One local path n folders deep (a hostile link), claimed.
void MirrorDeepPath(benchmark::State& state) {
  // For 3,000 folders the path is 6,018 bytes long. Work that copies every parent folder's path
  // would grow with the square of the depth.
  const std::string path = "site.test/" + repeated("u/", std::size_t(state.range(0))) + "end.html";
  for (auto _ : state) {
    brinvalk::mirror::paths::PathClaims claims;
    benchmark::DoNotOptimize(brinvalk::mirror::paths::unique_local_path(claims, path, "https://site.test/deep"));
  }
}
BENCHMARK(MirrorDeepPath)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

// The directory of such a link against an -I pattern that none of its
// folders matches, with and without --ignore-case.
void MirrorDeepDirectory(benchmark::State& state, bool fold) {
  const std::string directory = "/" + repeated("u/", std::size_t(state.range(0))) + "end";
  // The directory begins with "/u", so the pattern fails on it and on each parent that might be
  // tried.
  const std::vector<std::string> patterns = {"/docs*"};
  for (auto _ : state)
    benchmark::DoNotOptimize(brinvalk::mirror::filter::directory_matches_any(patterns, directory, fold));
}
BENCHMARK_CAPTURE(MirrorDeepDirectory, exact, false)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MirrorDeepDirectory, ignore_case, true)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

void CustomRegex(benchmark::State& state, std::string expr) {
  const auto n = std::size_t(state.range(0));
  const std::string page = "<html><body>" + repeated("<p class=x>word</p>", n) + "</body></html>";
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::parse::extract_by_regex(page, expr));
}
BENCHMARK_CAPTURE(CustomRegex, every, std::string("<p[^>]*>([a-z]+)</p>"))->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
// "x*" also matches the empty string, so there is a match at nearly every position of the page.
// The search has to step forward after an empty match or it would not end.
BENCHMARK_CAPTURE(CustomRegex, empty, std::string("x*"))->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

void CustomXPath(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  const std::string page = "<html><body>" + repeated("<p class=x>word</p>", n) + "</body></html>";
  // Takes the page as text, so whatever parsing the extraction needs is timed too; CustomCss
  // parses its document once, before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::parse::extract_by_xpath(page, "//p", std::nullopt));
}
BENCHMARK(CustomXPath)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

// A CSS extraction over deeply nested elements.
void CustomCss(benchmark::State& state, std::string expr) {
  const auto n = std::size_t(state.range(0));
  // The elements are left open. By the HTML standard a new div closes an open paragraph, so the
  // divs nest n deep, each with its own p, and the span lands in the innermost one.
  const auto doc = brinvalk::parse::html::Document::parse(repeated("<div><p>x", n) + "<span>y</span>");
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::parse::extract_by_css(doc, expr, std::nullopt));
}
// Sizes are smaller than in the other extractions because n is a nesting depth here: checking
// ancestors for each element may climb n levels.
BENCHMARK_CAPTURE(CustomCss, descendants, std::string("div div div span"))->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CustomCss, mixed, std::string("div > p div p span"))->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CustomCss, siblings, std::string("div ~ p + p"))->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void CustomSearch(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  const std::string page = repeated("<p class=x>word</p>", n);
  // Neither expression occurs in the page: both get as far as "word" in every paragraph and then
  // miss the "x". The whole page is therefore searched, with a near match at each step.
  std::vector<brinvalk::core::CustomSearch> searches{{"a", "wordx", false, true}, {"b", "w(o|r)+dx", true, false}};
  for (auto _ : state) benchmark::DoNotOptimize(brinvalk::parse::run_custom_searches(searches, page, page));
}
BENCHMARK(CustomSearch)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
