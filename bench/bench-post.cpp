// brinvalk::analysis brinvalk::store brinvalk::core
// The whole post-crawl analysis on two crawl files: one built from the JDK 17
// API documentation (every HTML page of openjdk-17-doc, read with a plain
// extractor, about 10,000 pages), and a synthetic site of 100,000 pages. The
// files are made once and kept (BRINVALK_BENCH_DATA, default
// /tmp/brinvalk-bench-post); every iteration analyses a fresh copy. Reports
// the time and the peak resident memory of the analysis.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/analysis/post/driver.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/store/crawl_store.hpp"

using namespace brinvalk;
namespace fs = std::filesystem;

namespace {

const fs::path kJdkApi = "/usr/share/doc/openjdk-17-jre-headless/api";
const std::string kJdkOrigin = "https://docs.example.org";

fs::path data_dir() {
  const char* d = std::getenv("BRINVALK_BENCH_DATA");
  return d && *d ? fs::path(d) : fs::path("/tmp/brinvalk-bench-post");
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The inner texts of every <tag …>…</tag>, as plain text.
std::vector<std::string> elements(std::string_view html, std::string_view tag) {
  std::vector<std::string> out;
  const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
  for (std::size_t at = 0; (at = html.find(open, at)) != std::string_view::npos;) {
    const char next = at + open.size() < html.size() ? html[at + open.size()] : '\0';
    const std::size_t gt = html.find('>', at);
    if (gt == std::string_view::npos) break;
    at = gt + 1;
    if (next != '>' && next != ' ') continue;
    const std::size_t end = html.find(close, at);
    if (end == std::string_view::npos) break;
    out.push_back(analysis::text::html_to_text(html.substr(at, end - at)));
    at = end + close.size();
  }
  return out;
}

std::string attribute_after(std::string_view html, std::string_view marker) {
  const auto at = html.find(marker);
  if (at == std::string_view::npos) return {};
  const auto b = at + marker.size();
  return std::string(html.substr(b, html.find('"', b) - b));
}

// `href` resolved against the page's folder URL; "" for links that are not.
std::string resolve(const std::string& folder, std::string_view href) {
  if (href.starts_with("http://") || href.starts_with("https://")) return std::string(href);
  if (href.empty() || href.starts_with("javascript:") || href.starts_with("mailto:")) return {};
  std::string path = folder + std::string(href);
  // Fold "./" and "../" segments below the origin.
  const std::size_t root = kJdkOrigin.size();
  std::vector<std::string> parts;
  std::size_t i = root + 1;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (seg != "." && !(seg.empty() && j != path.size())) {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = kJdkOrigin;
  for (const auto& p : parts) out += "/" + p;
  return out;
}

std::string hex_hash(std::string_view text) {
  const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return buf;
}

core::PageRecord html_record(std::string url, std::uint32_t depth, std::string text) {
  core::PageRecord r;
  r.url = url;
  r.depth = depth;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html";
  core::PageData d;
  d.word_count = analysis::text::count_words(text);
  d.content_hash = d.word_count ? hex_hash(text) : "";
  d.simhash = analysis::text::simhash64(text);
  d.text = std::move(text);
  r.data = std::move(d);
  return r;
}

bool build_jdk(const std::string& path) {
  core::CrawlConfig config = core::default_crawl_config();
  config.start_urls = {kJdkOrigin + "/api/index.html"};
  auto store = store::CrawlStore::create(path, config);
  if (!store) return false;
  for (const auto& entry : fs::recursive_directory_iterator(kJdkApi)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
    const std::string html = read_file(entry.path());
    const std::string rel = fs::relative(entry.path(), kJdkApi).string();
    const std::string url = kJdkOrigin + "/api/" + rel;
    const std::string folder = url.substr(0, url.rfind('/') + 1);
    const auto body_at = html.find("<body");
    auto r = html_record(url, static_cast<std::uint32_t>(std::count(rel.begin(), rel.end(), '/')),
                         analysis::text::html_to_text(html.substr(body_at == std::string::npos ? 0 : body_at)));
    auto& d = *r.data;
    d.titles = elements(html, "title");
    d.h1 = elements(html, "h1");
    d.h2 = elements(html, "h2");
    d.lang = attribute_after(html, "<html lang=\"");
    if (auto desc = attribute_after(html, "<meta name=\"description\" content=\""); !desc.empty())
      d.meta_descriptions = {desc};
    for (std::size_t at = 0; (at = html.find("href=\"", at)) != std::string::npos;) {
      at += 6;
      const std::string to = resolve(folder, std::string_view(html).substr(at, html.find('"', at) - at));
      if (to.empty() || to.ends_with(".css") || to.ends_with(".js")) continue;
      core::Link l;
      l.from = url;
      l.to = to;
      l.anchor = "link";
      d.links.push_back(std::move(l));
    }
    const auto links = d.links;
    if (!(*store)->queue_page_with(r, links, {})) return false;
  }
  core::SiteFacts facts{kJdkOrigin, "User-agent: GPTBot\nDisallow: /api/java.desktop/\n", 404};
  return (*store)->set_site_facts(facts) && (*store)->close();
}

// 100,000 pages of a shop: product names drawn evenly from a vocabulary of
// 6,000 words, texts from a Zipf-like draw of it, about 40 links a page, 5 % exact copies, 2 % redirects, 1 %
// missing pages, most pages in one of 20 sitemaps.
bool build_synthetic(const std::string& path, int pages) {
  const std::string origin = "https://shop.example.com";
  core::CrawlConfig config = core::default_crawl_config();
  config.start_urls = {origin + "/"};
  auto store = store::CrawlStore::create(path, config);
  if (!store) return false;
  std::mt19937_64 rng(2024);
  std::vector<std::string> vocab;
  const char* syll[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "pa", "do", "be", "gu", "fi"};
  for (int i = 0; i < 6000; ++i) {
    std::string w;
    for (int k = 0, n = 1 + i % 3 + (i > 1500); k < n; ++k) w += syll[rng() % std::size(syll)];
    vocab.push_back(w);
  }
  auto word = [&] {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return vocab[static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(vocab.size() - 1))];
  };
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + word();
    return s;
  };
  // Product names draw evenly from the whole vocabulary, so they rarely repeat.
  auto name_of = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocab[rng() % vocab.size()];
    return s;
  };
  auto url_of = [&](int i) { return i == 0 ? origin + "/" : origin + "/p/" + std::to_string(i) + "-" + vocab[i % 6000]; };
  std::string copy_text = sentence(200);
  for (int i = 0; i < pages; ++i) {
    std::string text;
    if (i % 20 == 7)
      text = copy_text;
    else
      for (int s = 0; s < 20; ++s) text += sentence(15) + ". ";
    auto r = html_record(url_of(i), i == 0 ? 0 : 1 + static_cast<std::uint32_t>(rng() % 5), text);
    auto& d = *r.data;
    const std::string name = name_of(2 + static_cast<int>(rng() % 2));
    d.titles = {name + " | Shop"};
    d.h1 = {name};
    d.h2 = {sentence(3), sentence(3)};
    d.meta_descriptions = {sentence(20)};
    d.lang = "en";
    if (i % 50 == 3) {
      r.fetch.redirect_chain = {{r.url, 301, url_of((i + 1) % pages)}};
      r.fetch.final_url = url_of((i + 1) % pages);
      r.indexability = core::Indexability::NonIndexable;
    } else if (i % 100 == 5) {
      r.fetch.status = 404;
      r.indexability = core::Indexability::NonIndexable;
    }
    std::vector<core::Link> links;
    auto add = [&](std::string to, core::LinkKind kind = core::LinkKind::Hyperlink) {
      core::Link l;
      l.from = r.url;
      l.to = std::move(to);
      l.kind = kind;
      l.anchor = sentence(2);
      l.nofollow = rng() % 50 == 0;
      links.push_back(std::move(l));
    };
    for (int k = 0; k < 10; ++k) add(url_of(k * 97 % pages));  // navigation
    for (int k = 0; k < 30; ++k) {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      add(url_of(static_cast<int>(std::pow(u, 2.0) * (pages - 1))));
    }
    add("https://cdn.example.net/img/" + std::to_string(i) + ".jpg", core::LinkKind::Image);
    d.links = links;
    if (i % 10 != 9) {
      core::Link l;
      l.from = origin + "/sitemap-" + std::to_string(i % 20) + ".xml";
      l.to = r.url;
      l.kind = core::LinkKind::Sitemap;
      links.push_back(std::move(l));
    }
    if (!(*store)->queue_page_with(r, links, {})) return false;
  }
  core::SiteFacts facts{origin, "User-agent: CCBot\nDisallow: /\n", 200};
  return (*store)->set_site_facts(facts) && (*store)->close();
}

fs::path fixture(const std::string& name, const std::function<bool(const std::string&)>& build) {
  const fs::path p = data_dir() / (name + ".brinvalk");
  if (fs::exists(p)) return p;
  fs::create_directories(data_dir());
  const fs::path tmp = data_dir() / (name + ".building.brinvalk");
  fs::remove(tmp);
  // Built in a child process, so that this one's peak memory is the analysis's.
  const pid_t child = fork();
  if (child == 0) _exit(build(tmp.string()) ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "could not build %s\n", p.c_str());
    std::exit(1);
  }
  fs::rename(tmp, p);
  return p;
}

// The peak resident set of this process, in MB. Memory freed by an earlier
// run stays with the process, so the figure is the analysis's own only for
// the first benchmark run in a process (use --benchmark_filter).
double peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void analyse(benchmark::State& state, const fs::path& pristine) {
  const fs::path work = data_dir() / "work.brinvalk";
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(pristine, work, fs::copy_options::overwrite_existing);
    auto store = store::CrawlStore::open(work.string());
    if (!store) state.SkipWithError(store.error().display().c_str());
    const auto pages = (*store)->page_count();
    const auto config = (*store)->config();
    // Seconds spent in each phase, from the progress reports.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> marks;
    auto progress = [&](std::string_view phase, float) {
      if (marks.empty() || marks.back().first != phase) marks.emplace_back(std::string(phase), std::chrono::steady_clock::now());
    };
    state.ResumeTiming();
    auto st = analysis::post::run_post_analysis(**store, **store, config, progress);
    state.PauseTiming();
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
      state.counters["s_" + marks[i].first] = std::chrono::duration<double>(marks[i + 1].second - marks[i].second).count();
    if (!st) state.SkipWithError(st.error().display().c_str());
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["pages"] = static_cast<double>(pages);
    store->reset();
    fs::remove(work);
    fs::remove(work.string() + "-wal");
    fs::remove(work.string() + "-shm");
    state.ResumeTiming();
  }
}

void BM_PostAnalysisJdk(benchmark::State& state) { analyse(state, fixture("jdk-api", build_jdk)); }
BENCHMARK(BM_PostAnalysisJdk)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PostAnalysisSynthetic100k(benchmark::State& state) {
  analyse(state, fixture("synthetic-100k-v2", [](const std::string& p) { return build_synthetic(p, 100000); }));
}
BENCHMARK(BM_PostAnalysisSynthetic100k)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
