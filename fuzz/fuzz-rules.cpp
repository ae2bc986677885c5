// brinvalk::analysis brinvalk::core
// Page records built from arbitrary bytes, judged by the per-page rules: no
// input may crash them or trip the sanitizers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "brinvalk/analysis/rules.hpp"

namespace {

using namespace brinvalk;

// Texts that steer the rules into their interesting branches, mixed with
// arbitrary ones.
const char* const kWords[] = {
    "https://a.example/",  "http://a.example/x?utm_source=1&q=2", "HTTPS://WWW.A.EXAMPLE:443/A_B//a/a",
    "//cdn.example/x.js",  "http://localhost/", "mailto:x@a.example", "#top", "/rel", "x-default", "en-GB",
    "noindex, nofollow",   "googlebot: noindex", "max-snippet: 20", "width=device-width, maximum-scale=1.0",
    "user-scalable=no",    "5; url=/x", "summary_large_image", "<title>T</title><h1>H</h1>",
    R"(<meta name="robots" content="none"><link rel="canonical" href="/c"><meta name="fragment">)",
    R"({"@context":"https://schema.org","@type":"Product","name":"x","offers":{"price":"1"}})",
    R"({"@graph":[{"@type":"BreadcrumbList","itemListElement":[{"item":{}}]}],"datePublished":"2020-01-01"})",
    "[error] Uncaught", "error: x", "lorem ipsum", "page not found", "\xEF\xBB\xBF<!doctype html>",
    "\x89PNG\r\n\x1A\n", "text/html", "image/png", "application/octet-stream", "sid=1; Secure; HttpOnly",
    "strict-origin, unsafe-url", "frame-ancestors 'none'", "link[rel=canonical]", "title", "*/wp-admin/*",
    "[", "(a+)+$", "\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80", "\xFF\xFE", "2024-02-30T10:00:00+02:00",
};

// Gives a listed word or up to 256 arbitrary bytes, which need not be valid UTF-8. Once the input
// is used up, ConsumeBool gives false and the result is an empty string, so building a record ends
// on any input length.
std::string text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  return in.ConsumeRandomLengthString(256);
}

// True means absent, so used-up input gives a present but empty string, not nullopt.
std::optional<std::string> maybe_text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return text(in);
}

// The length is drawn first, from 0 to max inclusive, and then each slot is filled. Used-up input
// gives an empty list.
std::vector<std::string> texts(FuzzedDataProvider& in, std::size_t max = 6) {
  std::vector<std::string> out(in.ConsumeIntegralInRange<std::size_t>(0, max));
  for (auto& t : out) t = text(in);
  return out;
}

// last is inclusive and written by hand at each call: with 8, the values 0 to 8 are drawn. An
// enumerator numbered above it is not reached until the call is changed.
template <class E>
E pick_enum(FuzzedDataProvider& in, int last) {
  return static_cast<E>(in.ConsumeIntegralInRange<int>(0, last));
}

// Fills the fetch side first, then in most cases the parsed page data. Fields are drawn
// independently, so the rules also meet contradictory records, such as an error beside status 200.
// The order of draws decides what an input means: adding or moving one changes how saved inputs
// are read.
core::PageRecord page_from(FuzzedDataProvider& in) {
  core::PageRecord p;
  p.url = text(in);
  p.depth = in.ConsumeIntegral<std::uint32_t>();
  p.is_internal = in.ConsumeBool();
  p.resource_type = pick_enum<core::ResourceType>(in, 8);
  // True for about one input in ten, and also once the bytes have run out, because the probability
  // is then 0.
  p.blocked_by_robots = in.ConsumeProbability<float>() < 0.1f;
  p.indexability = pick_enum<core::Indexability>(in, 1);
  // The draw covers the whole finite range of double, negatives included, but gives no NaN or
  // infinity.
  if (in.ConsumeBool()) p.readability = in.ConsumeFloatingPoint<double>();

  auto& f = p.fetch;
  f.final_url = text(in);
  // Half the draws take a common status, or 0; the rest cover all 16 bits, including numbers that
  // are no HTTP status.
  f.status = in.ConsumeBool() ? static_cast<std::uint16_t>(in.PickValueInArray({0, 200, 301, 302, 404, 500}))
                              : in.ConsumeIntegral<std::uint16_t>();
  // The count is drawn once, in the loop's initialiser. Names come from a fixed list because
  // random bytes would hardly ever spell one, and the same name may come up twice with different
  // values.
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n)
    f.headers.emplace_back(in.PickValueInArray({"Content-Type", "Location", "Refresh", "Referrer-Policy",
                                                "Content-Security-Policy", "X-Frame-Options",
                                                "X-Content-Type-Options", "Strict-Transport-Security"}),
                           text(in));
  f.cookies = texts(in, 4);
  f.content_type = maybe_text(in);
  f.body = text(in);
  // Either an arbitrary size or the body's real length, so a stated size can disagree with the
  // body. This must follow the body's assignment.
  f.size_bytes = in.ConsumeBool() ? in.ConsumeIntegral<std::uint64_t>() : f.body.size();
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n)
    f.redirect_chain.push_back({text(in), in.ConsumeIntegral<std::uint16_t>(), text(in)});
  f.response_ms = in.ConsumeIntegral<std::uint64_t>();
  if (in.ConsumeBool()) f.error = {{pick_enum<core::FetchErrorKind>(in, 6), text(in)}};
  f.console_log = texts(in, 4);
  f.rendered_html = maybe_text(in);
  // Metrics can be missing as a whole or one by one, so a record may have perf set with no timing
  // in it.
  if (in.ConsumeBool()) {
    core::PerfMetrics m;
    if (in.ConsumeBool()) m.lcp_ms = in.ConsumeIntegral<std::uint64_t>();
    if (in.ConsumeBool()) m.lcp_element = text(in);
    if (in.ConsumeBool()) m.cls = in.ConsumeFloatingPoint<double>();
    if (in.ConsumeBool()) m.tbt_ms = in.ConsumeIntegral<std::uint64_t>();
    if (in.ConsumeBool()) m.fcp_ms = in.ConsumeIntegral<std::uint64_t>();
    m.transfer_bytes = in.ConsumeIntegral<std::uint64_t>();
    m.request_count = in.ConsumeIntegral<std::uint32_t>();
    f.perf = m;
  }
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n) {
    core::AxeViolation v;
    v.id = text(in);
    v.impact = text(in);
    v.tags = texts(in, 3);
    f.axe_violations.push_back(std::move(v));
  }

  // About one record in ten stops here with no parsed data. So does any record whose input has run
  // out by now, which means short inputs exercise the rules on fetch data alone.
  if (in.ConsumeProbability<float>() < 0.1f) return p;
  core::PageData d;
  d.titles = texts(in);
  d.meta_descriptions = texts(in);
  d.meta_keywords = texts(in);
  d.h1 = texts(in);
  d.h2 = texts(in);
  d.canonicals = texts(in);
  d.canonical_relative = in.ConsumeBool();
  d.directives.meta_robots = texts(in, 3);
  d.directives.x_robots = texts(in, 3);
  // These flags are not derived from the directive texts above: noindex may be set with no such
  // text, or unset beside one.
  d.directives.noindex = in.ConsumeBool();
  d.directives.nofollow = in.ConsumeBool();
  d.directives.none = in.ConsumeBool();
  d.directives.max_snippet = maybe_text(in);
  d.directives.outside_head = in.ConsumeBool();
  d.lang = maybe_text(in);
  d.viewport = maybe_text(in);
  d.word_count = in.ConsumeIntegral<std::uint64_t>();
  d.text = text(in);
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 8); n > 0; --n) {
    core::Link l;
    l.to = text(in);
    l.kind = pick_enum<core::LinkKind>(in, 14);
    l.anchor = text(in);
    l.alt = maybe_text(in);
    l.nofollow = in.ConsumeBool();
    l.path_type = pick_enum<core::LinkPathType>(in, 3);
    l.target = maybe_text(in);
    l.rel = maybe_text(in);
    l.in_rendered_only = in.ConsumeBool();
    d.links.push_back(std::move(l));
  }
  // Unset, or a count with no relation to the links just built.
  if (in.ConsumeBool()) d.unnamed_links = in.ConsumeIntegral<std::uint64_t>();
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n) {
    core::ImageRef i;
    i.src = text(in);
    i.alt = maybe_text(in);
    i.width = maybe_text(in);
    i.height = maybe_text(in);
    i.is_background = in.ConsumeBool();
    d.images.push_back(std::move(i));
  }
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n) {
    core::HreflangRef h;
    h.lang = text(in);
    h.url = text(in);
    d.hreflang.push_back(std::move(h));
  }
  // All keys are drawn before the first value, since the range expression is evaluated once. Keys
  // may repeat or be empty.
  for (const auto& k : texts(in, 3)) d.og.set(k, text(in));
  for (const auto& k : texts(in, 2)) d.twitter.set(k, text(in));
  // This key is not in the word list, so it is set by name to reach code that looks it up.
  if (in.ConsumeBool()) d.twitter.set("twitter:card", text(in));
  d.structured.json_ld = texts(in, 3);
  d.structured.microdata_types = texts(in, 2);
  d.structured.rdfa_types = texts(in, 2);
  d.structured.parse_errors = texts(in, 2);
  d.meta_refresh = maybe_text(in);
  d.amp_html_url = maybe_text(in);
  d.is_amp = in.ConsumeBool();
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n) d.forms.push_back({maybe_text(in), {}});
  for (const auto& k : texts(in, 3)) d.custom_search.set(k, in.ConsumeBool());
  for (const auto& k : texts(in, 3)) d.custom_extraction.set(k, texts(in, 2));
  for (const auto& k : texts(in, 3)) d.custom_js.set(k, text(in));
  d.has_head = in.ConsumeBool();
  // Independent of has_head, so a count of 0 can go with a head that is present, and the reverse.
  d.head_count = in.ConsumeIntegral<std::uint64_t>();
  d.body_count = in.ConsumeIntegral<std::uint64_t>();
  d.elements_outside_head = texts(in, 3);
  d.toc_links = in.ConsumeIntegral<std::uint64_t>();
  d.tables = in.ConsumeIntegral<std::uint64_t>();
  d.lists = in.ConsumeIntegral<std::uint64_t>();
  d.article_published = maybe_text(in);
  d.article_modified = maybe_text(in);
  p.data = std::move(d);
  return p;
}

// Exclusion patterns are compiled once per process and kept, so the fuzzer
// draws them from a bounded set: the word list and short regex fragments.
std::string pattern(FuzzedDataProvider& in) {
  // Half the patterns are whole words from the list, among them an unclosed bracket and a nested
  // repeat.
  if (in.ConsumeBool()) return kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  static constexpr char kChars[] = "*?.[]()^$/a\\+{}| ";
  std::string p;
  // The 17 characters give at most 1 + 17 + 289 + 4913 = 5220 fragments of up to three characters.
  // Raising the length multiplies what the process keeps by 17 for each step. The upper index is
  // sizeof minus 2, which leaves out the terminating NUL.
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n)
    p += kChars[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kChars - 2)];
  return p;
}

// Draws the settings that vary; the others keep their defaults.
core::CrawlConfig config_from(FuzzedDataProvider& in) {
  core::CrawlConfig c;
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 2); n > 0; --n)
    c.issue_exclude_url_patterns.push_back(pattern(in));
  c.crawl_subdomains = in.ConsumeBool();
  c.render = pick_enum<core::RenderMode>(in, 1);
  c.measure_performance = in.ConsumeBool();
  // Names come from the same source as the page's custom_search keys, so the two match when both
  // draw the same word.
  for (const auto& name : texts(in, 2)) c.custom_searches.push_back({name, "", false, true});
  // Half the configurations keep the default thresholds. The others take values from the full
  // range of each type, 0 and the maximum included, so comparisons and arithmetic are run at their
  // limits.
  if (in.ConsumeBool()) {
    auto& t = c.thresholds;
    t.title_max_chars = in.ConsumeIntegral<std::size_t>();
    t.title_min_px = in.ConsumeIntegral<std::uint32_t>();
    t.low_content_words = in.ConsumeIntegral<std::size_t>();
    t.high_outlinks = in.ConsumeIntegral<std::size_t>();
    t.page_weight_kb = in.ConsumeIntegral<std::uint64_t>();
    t.geo_stale_days = in.ConsumeIntegral<std::uint64_t>();
    t.url_max_chars = in.ConsumeIntegral<std::size_t>();
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The configuration is drawn before the page, so a long page cannot starve it of bytes.
  const core::CrawlConfig config = config_from(in);
  const core::PageRecord page = page_from(in);
  // A fixed time makes the outcome depend on the input alone; with the real clock, a saved input
  // could behave differently on another day.
  const analysis::rules::Clock clock = [] { return core::DateTime{1700000000, 0}; };
  const auto issues = analysis::rules::check_page(page, config, clock);
  // Each issue must carry the address of the page it was raised for. The trap stops the run
  // whether or not assertions are compiled in; an empty issue list passes.
  for (const auto& i : issues)
    if (i.url != page.url) __builtin_trap();
  return 0;
}
