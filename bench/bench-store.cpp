// brinvalk::core brinvalk::store
// Page record codec and crawl-file write/read throughput on records built
// from the JDK API documentation pages (about 107 links each), shaped as the
// crawler queues them: the record without its links and body, the links and
// a few findings queued beside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/files.hpp"

using namespace brinvalk;

namespace {

namespace fs = std::filesystem;

// Measures the page record codec, the crawl store's write, read and frontier paths, and bare
// SQLite inserts for comparison. jdk_samples turns the documentation files into samples once, and
// page_of stretches them to a crawl of any length by giving repeated copies their own URLs. The
// store benchmarks work in a temporary directory named after the process id, which they clear
// before and after each iteration. They take their own clock readings around the part of interest
// and report rates as counters. This prefix starts every sample URL, and page_of relies on it to
// recognize links between samples.
constexpr const char* kSiteRoot = "https://docs.oracle.com/en/java/javase/17/docs/api/";

// The links stay outside the record because the store takes them through a separate call, and the
// record's own link list is left unfilled.
struct Sample {
  core::PageRecord record;
  std::vector<core::Link> links;
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so bytes above 127 must go through
  // unsigned char first.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text of an HTML fragment: tags, scripts and styles dropped, white space collapsed.
std::string visible_text(std::string_view html) {
  std::string out;
  out.reserve(html.size() / 2);
  // Starts as true so that leading white space and tags add nothing. It means a further separator
  // would be redundant.
  bool space = true;
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      auto close = html.find('>', i);
      if (close == std::string_view::npos) break;
      // Six characters are enough to recognize "script" and "style". A closing tag starts with a
      // slash here, so it never matches.
      std::string tag = lower_ascii(html.substr(i + 1, std::min<std::size_t>(6, close - i - 1)));
      i = close + 1;
      for (const char* skip : {"script", "style"}) {
        if (tag.rfind(skip, 0) == 0) {
          // Lowercasing keeps the length, so the offset found in the copy is valid in html.
          // Scanning resumes at the closing tag, which the next round drops like other tags;
          // without one, the rest of the text is skipped.
          auto end = lower_ascii(html.substr(i)).find(std::string("</") + skip);
          i = end == std::string::npos ? html.size() : i + end;
        }
      }
      // A tag separates words, so "foo<b>bar</b>" becomes "foo bar", and a run of tags adds a
      // single space.
      if (!space) out += ' ';
      space = true;
      continue;
    }
    if (c == '&') {
      auto semi = html.find(';', i);
      // Takes entities of up to eight characters, including the ampersand and semicolon. Three are
      // decoded and the others, such as &nbsp;, become a space. A longer one, or a lone ampersand,
      // is copied as ordinary text.
      if (semi != std::string_view::npos && semi - i < 8) {
        std::string_view ent = html.substr(i, semi - i + 1);
        out += ent == "&lt;" ? "<" : ent == "&gt;" ? ">" : ent == "&amp;" ? "&" : " ";
        space = false;
        i = semi + 1;
        continue;
      }
    }
    bool ws = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (ws) {
      if (!space) out += ' ';
      space = true;
    } else {
      out += c;
      space = false;
    }
    ++i;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The inner text of every <tag …>…</tag>.
std::vector<std::string> elements(std::string_view html, const std::string& tag) {
  std::vector<std::string> out;
  std::size_t at = 0;
  const std::string open = "<" + tag, close = "</" + tag + ">";
  while ((at = html.find(open, at)) != std::string_view::npos) {
    // The name must end here, so that a longer tag name with the same beginning isn't taken.
    // Stepping one byte on keeps find from returning the same place again.
    char next = at + open.size() < html.size() ? html[at + open.size()] : '>';
    if (next != '>' && next != ' ') {
      ++at;
      continue;
    }
    auto body = html.find('>', at);
    // If body is npos this search also gives npos, so one test can cover both failures.
    auto end = html.find(close, body);
    if (body == std::string_view::npos || end == std::string_view::npos) break;
    out.push_back(visible_text(html.substr(body + 1, end - body - 1)));
    // Goes on from the first closing tag, so an element nested in another of the same name gets no
    // entry of its own. The table and list counts in sample_from follow from this.
    at = end;
  }
  return out;
}

// Finds the name followed by an equals sign and a double quote, and returns the raw value up to
// the next quote, with entities left as they are. Unlike an empty value, a missing attribute gives
// nullopt.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  auto at = tag.find(std::string(name) + "=\"");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the name, the equals sign and the quote: for href="String.html" that is 4 + 2 = 6
  // characters, which lands on the S.
  at += name.size() + 2;
  auto end = tag.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(at, end - at));
}

// Builds a record with fixed response metadata and content taken from html by plain string search.
// It draws from rng twice, for the response time and the simhash, so adding or removing a draw
// changes the values of all later samples.
Sample sample_from(const std::string& url, std::string_view html, std::mt19937& rng) {
  Sample s;
  core::PageRecord& r = s.record;
  r.url = url;
  r.depth = 3;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.headers = {{"content-type", "text/html"},
                     {"server", "nginx"},
                     {"etag", "\"5f3a-1b2c\""},
                     {"last-modified", "Tue, 19 Jul 2022 10:00:00 GMT"},
                     {"content-length", std::to_string(html.size())},
                     {"cache-control", "max-age=3600"},
                     {"date", "Wed, 20 Jul 2022 08:00:00 GMT"}};
  r.fetch.request_headers = {{"user-agent", "Brinvalk"}, {"accept", "text/html"}};
  r.fetch.content_type = "text/html";
  r.fetch.size_bytes = html.size();
  // Gives 20 to 219 ms.
  r.fetch.response_ms = 20 + rng() % 200;

  core::PageData d;
  d.titles = elements(html, "title");
  if (auto head = html.find("<meta name=\"description\""); head != std::string_view::npos)
    if (auto content = attribute(html.substr(head, html.find('>', head) - head), "content"))
      d.meta_descriptions.push_back(*content);
  d.h1 = elements(html, "h1");
  d.h2 = elements(html, "h2");
  d.lang = "en";
  d.charset = "utf-8";
  auto body = html.find("<body");
  d.text = visible_text(body == std::string_view::npos ? html : html.substr(body));
  // visible_text separates words by spaces, so "a b c" has two spaces and counts as three words.
  // Empty text counts as one.
  d.word_count = static_cast<std::uint64_t>(std::count(d.text.begin(), d.text.end(), ' ') + 1);
  // Counts full stops, so java.lang.String adds two. The figure is a rough one.
  d.sentence_count = static_cast<std::uint64_t>(std::count(d.text.begin(), d.text.end(), '.'));
  d.body_text_len = d.text.size();
  d.html_len = html.size();
  d.content_hash = "0123456789abcdef0123456789abcdef";
  d.simhash = rng();
  d.has_head = true;
  d.head_count = 1;
  d.body_count = 1;
  d.tables = static_cast<std::uint64_t>(elements(html, "table").size());
  d.lists = static_cast<std::uint64_t>(elements(html, "ul").size());
  d.og.set("og:title", d.titles.empty() ? std::string() : d.titles[0]);

  auto base = core::Url::parse(url);
  // Pairs each opening tag with the next closing one and stops at the first anchor that isn't
  // complete. Anchors without a double-quoted href are passed over.
  for (std::size_t at = 0; (at = html.find("<a ", at)) != std::string_view::npos;) {
    auto close = html.find('>', at);
    auto end = html.find("</a>", close);
    if (close == std::string_view::npos || end == std::string_view::npos) break;
    auto href = attribute(html.substr(at, close - at), "href");
    if (href) {
      auto target = core::Url::parse(*href, &*base);
      // Drops targets that don't parse and schemes such as mailto or javascript. The parse result
      // must be tested before scheme is called on it.
      if (target && (target->scheme() == "https" || target->scheme() == "http")) {
        target->set_fragment(std::nullopt);
        core::Link l;
        l.from = url;
        l.to = std::string(target->href());
        l.anchor = visible_text(html.substr(close + 1, end - close - 1));
        l.position = core::LinkPosition::Content;
        // Judged by the href as written, since l.to is absolute by now. Whatever doesn't start
        // with "http" counts as path-relative, including an href that starts with a slash.
        l.path_type = href->starts_with("http") ? core::LinkPathType::Absolute : core::LinkPathType::PathRelative;
        s.links.push_back(std::move(l));
      }
    }
    at = end;
  }
  r.data = std::move(d);
  return s;
}

// Every API page of the JDK documentation, in path order.
const std::vector<Sample>& jdk_samples() {
  // The first call reads and parses all the files, which is slow, so the benchmarks call this
  // before they start timing. The root directory must exist, as the iterator throws otherwise.
  static const std::vector<Sample> samples = [] {
    const char* env = std::getenv("BRINVALK_JDK_API");
    fs::path root = env ? env : "/usr/share/doc/openjdk-17-doc/api";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink))
      if (e.path().extension() == ".html") files.push_back(e.path());
    // Besides giving page numbers a stable meaning, the order decides which random values each
    // file gets, because one generator with a fixed seed serves them all.
    std::sort(files.begin(), files.end());
    std::vector<Sample> out;
    std::mt19937 rng(42);
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out.push_back(sample_from(kSiteRoot + fs::relative(f, root).string(), ss.str(), rng));
    }
    return out;
  }();
  return samples;
}

// Page i of a crawl of n pages: the documentation repeated, each copy under
// its own query so that copies link among themselves.
Sample page_of(std::size_t i) {
  const auto& samples = jdk_samples();
  // Works on a copy, because the cached samples are shared by the benchmarks and by the writer
  // threads.
  Sample s = samples[i % samples.size()];
  // With 1,000 samples, page 2,500 is sample 500 in copy 2 and gets "?copy=2". Copy 0 keeps the
  // original URLs.
  std::size_t copy = i / samples.size();
  if (copy == 0) return s;
  std::string suffix = "?copy=" + std::to_string(copy);
  auto relabel = [&](std::string& u) {
    // Only addresses under the site root without a query are changed. Links that lead elsewhere
    // stay the same in all copies.
    if (u.rfind(kSiteRoot, 0) == 0 && u.find('?') == std::string::npos) u += suffix;
  };
  // Has to come first, as the fetch URLs and the links' sources are copied from the new address.
  relabel(s.record.url);
  s.record.fetch.url = s.record.url;
  s.record.fetch.final_url = s.record.url;
  for (auto& l : s.links) {
    l.from = s.record.url;
    relabel(l.to);
  }
  return s;
}

std::vector<core::Issue> findings_of(const Sample& s) {
  return {{"content.low_text_ratio", s.record.url, std::nullopt}, {"h2.multiple", s.record.url, std::nullopt}};
}

void BM_EncodePageRecord(benchmark::State& state) {
  const auto& samples = jdk_samples();
  std::vector<std::size_t> sizes;
  // Sizes are taken before the loop so that producing the JSON isn't timed. Throughput is counted
  // in JSON bytes here and in the decode benchmark, which makes the two rates comparable.
  for (const auto& s : samples) sizes.push_back(store::codec::page_record_json(s.record)->size());
  std::size_t json_bytes = 0, i = 0;
  for (auto _ : state) {
    auto k = i++ % samples.size();
    auto blob = store::codec::encode_page_record(samples[k].record);
    benchmark::DoNotOptimize(blob);
    json_bytes += sizes[k];
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(json_bytes));
}
BENCHMARK(BM_EncodePageRecord);

void BM_DecodePageRecord(benchmark::State& state) {
  const auto& samples = jdk_samples();
  std::vector<std::string> blobs;
  std::vector<std::size_t> sizes;
  std::size_t total_json = 0, total_blob = 0;
  for (const auto& s : samples) {
    // Encodes all samples up front, so the loop below times decoding alone.
    blobs.push_back(*store::codec::encode_page_record(s.record));
    sizes.push_back(store::codec::page_record_json(s.record)->size());
    total_json += sizes.back();
    total_blob += blobs.back().size();
  }
  std::size_t json_bytes = 0, i = 0;
  for (auto _ : state) {
    auto k = i++ % blobs.size();
    auto rec = store::codec::decode_page_record(blobs[k]);
    benchmark::DoNotOptimize(rec);
    json_bytes += sizes[k];
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(json_bytes));
  // The division is done on integers, so the average is cut to whole bytes.
  state.counters["json_bytes_per_record"] = static_cast<double>(total_json / blobs.size());
  state.counters["blob_bytes_per_record"] = static_cast<double>(total_blob / blobs.size());
  state.counters["links_per_page"] = [&] {
    std::size_t n = 0;
    for (const auto& s : samples) n += s.links.size();
    return static_cast<double>(n) / static_cast<double>(samples.size());
  }();
}
BENCHMARK(BM_DecodePageRecord);

// User and system time of the whole process, in seconds.
double process_cpu_seconds() {
  rusage ru{};
  // RUSAGE_SELF covers all threads of the process, so a difference between two readings includes
  // both the crawl threads and any thread the store runs itself.
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// n pages with their links and findings through the write path from the
// given number of crawl threads, then one walk over every stored record.
void BM_WriteThenWalk(benchmark::State& state) {
  // The first argument is the number of pages, the second the number of threads that queue them.
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto threads = static_cast<std::size_t>(state.range(1));
  // Loads the samples now, so that the first page_of call inside the timed part doesn't have to.
  jdk_samples();
  for (auto _ : state) {
    auto dir = fs::temp_directory_path() / ("bench-store-" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::string path = (dir / "crawl.brinvalk").string();
    double write_secs = 0, walk_secs = 0;
    std::uint64_t links = 0;
    {
      // The store lives in this inner block so that it is closed and destroyed before the closed
      // file is measured and the directory removed.
      auto store = *store::CrawlStore::create(path, core::default_crawl_config());
      std::atomic<std::size_t> next{0};
      std::atomic<std::uint64_t> link_count{0};
      std::atomic<bool> failed{false};
      double cpu0 = process_cpu_seconds();
      auto t0 = std::chrono::steady_clock::now();
      auto work = [&] {
        // The atomic increment hands each page number to exactly one thread, and a thread ends
        // when it draws a number of n or more. Copying the sample in page_of happens inside the
        // measured time.
        for (std::size_t i; (i = next++) < n;) {
          Sample s = page_of(i);
          // Must be read before the links are moved away in the condition below.
          link_count += s.links.size();
          // The links are moved, as the crawler hands over the links it queues.
          if (!store->queue_page(s.record) || !store->queue_links(std::move(s.links)) ||
              !store->queue_issues(findings_of(s)))
            failed = true;
        }
      };
      std::vector<std::thread> pool;
      for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
      for (auto& t : pool) t.join();
      // The flush comes before t1, so its cost belongs to the write figures and not to the walk.
      if (failed || !store->flush()) state.SkipWithError("write failed");
      auto t1 = std::chrono::steady_clock::now();
      double cpu1 = process_cpu_seconds();
      std::size_t seen = 0;
      if (!store->for_each_page_record([&](const core::PageRecord&) { return ++seen > 0; }))
        state.SkipWithError("walk failed");
      auto t2 = std::chrono::steady_clock::now();
      double cpu2 = process_cpu_seconds();
      // Divides by processor time summed over threads, while pages_per_s_written uses elapsed
      // time. With several threads the two can differ widely.
      state.counters["pages_per_cpu_s_written"] = static_cast<double>(n) / (cpu1 - cpu0);
      state.counters["records_per_cpu_s_read"] = static_cast<double>(n) / (cpu2 - cpu1);
      write_secs = std::chrono::duration<double>(t1 - t0).count();
      walk_secs = std::chrono::duration<double>(t2 - t1).count();
      links = link_count;
      // Taken while the store is still open; file_MB_closed gives the size after close, so the
      // pair shows what closing changes.
      state.counters["file_MB_open"] = static_cast<double>(store::crawl_file_size(path)) / 1e6;
      if (!store->close()) state.SkipWithError("close failed");
    }
    state.counters["pages_per_s_written"] = static_cast<double>(n) / write_secs;
    state.counters["links_per_page"] = static_cast<double>(links) / static_cast<double>(n);
    state.counters["records_per_s_read"] = static_cast<double>(n) / walk_secs;
    state.counters["file_MB_closed"] = static_cast<double>(fs::file_size(path)) / 1e6;
    fs::remove_all(dir);
  }
}
// One iteration already writes and reads a whole crawl. The counters are assigned, not summed, so
// with more iterations they would show the last one only.
BENCHMARK(BM_WriteThenWalk)
    ->Args({10000, 1})
    ->Args({10000, 4})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The crawler's frontier traffic for n pages: each page's link targets
// queued in one call, a claim of 32 URLs after every 32 pages.
void BM_FrontierEnqueue(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  jdk_samples();
  // All calls are prepared and kept in memory first, so neither page_of nor building the entries
  // is part of the timing.
  std::vector<std::vector<store::FrontierEntry>> calls;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Sample s = page_of(i);
    std::vector<store::FrontierEntry> call;
    for (const auto& l : s.links) call.push_back({l.to, 1});
    entries += call.size();
    calls.push_back(std::move(call));
  }
  for (auto _ : state) {
    auto dir = fs::temp_directory_path() / ("bench-frontier-" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::string path = (dir / "crawl.brinvalk").string();
    {
      auto store = *store::CrawlStore::create(path, core::default_crawl_config());
      auto t0 = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!store->enqueue_frontier(calls[i])) state.SkipWithError("enqueue failed");
        // True for i = 31, 63 and so on, that is after each full group of 32 pages. The registered
        // 20,000 pages make 625 claims.
        if (i % 32 == 31 && !store->claim_frontier_batch(32)) state.SkipWithError("claim failed");
      }
      auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.counters["pages_per_s"] = static_cast<double>(n) / secs;
      state.counters["entries_per_s"] = static_cast<double>(entries) / secs;
      (void)store->close();
    }
    fs::remove_all(dir);
  }
}
BENCHMARK(BM_FrontierEnqueue)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

// What SQLite alone takes for the crawl's two largest row kinds, in a new
// crawl file on a connection set up as the store's writer (its checkpoints
// are made beside it, so none here): pages of 92 links (the links table with
// its index by source, sources in crawl order, 128 rows a statement) or of
// 29 findings (the findings' key, each batch in key order), 50 pages a
// transaction. No URL ids, no queuing, no encoding: the least any writer of
// these tables spends per row, to set beside the crawl's writer time.
void BM_SqliteRowFloor(benchmark::State& state) {
  const bool links = state.range(0) == 0;
  const auto kPages = static_cast<int>(state.range(1));
  state.SetLabel(links ? "links" : "findings");
  constexpr int kLinks = 92, kFindings = 29, kPagesPerBatch = 50, kRows = 128;
  for (auto _ : state) {
    auto dir = fs::temp_directory_path() / ("bench-store-floor-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The crawl file's own tables and writer settings, as a new crawl has
    // them (the lookup indexes put off); only the automatic checkpoint is off.
    auto conn = store::sqlite::Connection::open((dir / "floor.brinvalk").string(),
                                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!conn) return state.SkipWithError(conn.error().display().c_str());
    // The order matters: SQLite fixes the page size when the database is first written, so it is
    // set before the tables exist, and the indexes can be dropped only after create_schema has
    // run. The chain stops at the first step that fails.
    bool ok = conn->exec("PRAGMA page_size=" + std::to_string(store::kPageSize)) &&
              store::configure_connection(*conn, true) && store::schema::create_schema(*conn) &&
              store::schema::drop_lookup_indexes(*conn) && conn->exec("PRAGMA wal_autocheckpoint=0");
    if (!ok) return state.SkipWithError("crawl file setup failed");
    sqlite3* db = conn->handle();
    auto exec = [&](const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; };
    // Must equal the number of columns named in the statement below, since both the placeholders
    // and the bind positions are derived from it.
    const int columns = links ? 11 : 3;
    std::string sql = links ? "INSERT OR FAIL INTO links(from_id,to_id,kind,anchor,alt,nofollow,position,path_type,"
                              "target,rel,rendered_only) VALUES"
                            : "INSERT OR IGNORE INTO issues(issue_id,url_id,detail) VALUES";
    // Appends 128 groups of placeholders. For links that makes 128 * 11 = 1,408 parameters in one
    // statement, which SQLite's variable limit has to allow.
    for (int r = 0; r < kRows; ++r) {
      sql += r ? ",(" : "(";
      for (int c = 0; c < columns; ++c) sql += c ? ",?" : "?";
      sql += ")";
    }
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) == SQLITE_OK;
    if (!ok) return state.SkipWithError(sqlite3_errmsg(db));
    // These strings and anchor are bound with SQLITE_STATIC, so SQLite keeps pointers to them
    // without copying. They must stay unchanged until the statement has finished with them.
    std::vector<std::string> ids;
    for (int i = 0; i < kFindings; ++i) ids.push_back("content.finding_number_" + std::to_string(i));
    const std::string anchor = "java.lang.String";
    struct Row {
      // n is the link's number within its page, or for findings the index into ids.
      std::int64_t page, n;
    };
    std::uint64_t rows = 0;
    // Starts after the schema and the prepared statement are ready, so only building batches,
    // binding, stepping and transactions are timed.
    const auto t0 = std::chrono::steady_clock::now();
    for (int first = 0; ok && first < kPages; first += kPagesPerBatch) {
      std::vector<Row> batch;
      // Gives pages the odd ids 1, 3, 5 and so on, so page 50 has id 101. A batch always covers 50
      // pages, so the page count should be a multiple of 50, as the registered ones are.
      for (int p = first; p < first + kPagesPerBatch; ++p)
        for (int n = 0; n < (links ? kLinks : kFindings); ++n) batch.push_back({p * 2 + 1, n});
      // Orders findings by their text and then by page, while links stay in page order as built.
      // The text order puts number_10 before number_2.
      if (!links)
        std::sort(batch.begin(), batch.end(),
                  [&](const Row& a, const Row& b) { return std::tie(ids[a.n], a.page) < std::tie(ids[b.n], b.page); });
      // Takes the write lock at the start of the transaction instead of at the first insert.
      ok = exec("BEGIN IMMEDIATE");
      // Runs full statements only: 50 * 92 = 4,600 links give 35 statements with 4,480 rows, and
      // 1,450 findings give 11 with 1,408. The remainder of a batch isn't written, and rows leaves
      // it out.
      for (std::size_t i = 0; ok && i + kRows <= batch.size(); i += kRows) {
        for (int r = 0; r < kRows; ++r) {
          const Row& row = batch[i + r];
          // Offset of the row's first parameter. SQLite numbers parameters from 1, so for links
          // row 2 has offset 22 and starts at parameter 23.
          const int b = r * columns;
          if (links) {
            sqlite3_bind_int64(st, b + 1, row.page);
            // Spreads the targets over 20,000 ids. Page id 101 gets 3,131 to 3,222, and the links
            // of one page always have different targets.
            sqlite3_bind_int64(st, b + 2, (row.page * 31 + row.n) % 20000);
            sqlite3_bind_int64(st, b + 3, 0);
            sqlite3_bind_text(st, b + 4, anchor.data(), static_cast<int>(anchor.size()), SQLITE_STATIC);
            sqlite3_bind_null(st, b + 5);
            sqlite3_bind_int64(st, b + 6, 0);
            sqlite3_bind_int64(st, b + 7, 2);
            sqlite3_bind_int64(st, b + 8, 3);
            sqlite3_bind_null(st, b + 9);
            sqlite3_bind_null(st, b + 10);
            sqlite3_bind_int64(st, b + 11, 0);
          } else {
            const std::string& id = ids[row.n];
            sqlite3_bind_text(st, b + 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, b + 2, row.page);
            sqlite3_bind_text(st, b + 3, "", 0, SQLITE_STATIC);
          }
        }
        // An insert returns no rows, so success is SQLITE_DONE. The reset is needed before the
        // parameters can be bound again for the next group.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
        rows += kRows;
      }
      ok = ok && exec("COMMIT");
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The message belongs to the connection, so it is read before the statement is finalized and
    // the connection closed.
    if (!ok) state.SkipWithError(sqlite3_errmsg(db));
    // Comes before close, because SQLite won't fully close a connection that still has prepared
    // statements.
    sqlite3_finalize(st);
    conn->close();
    fs::remove_all(dir);
    state.counters["rows"] = static_cast<double>(rows);
    // Divides by the rows counted in the loop, not by pages times rows per page.
    state.counters["us_per_row"] = secs * 1e6 / static_cast<double>(rows);
    state.counters["s_per_10k_pages"] = secs * 1e4 / kPages;
  }
}
// The first argument selects links (0) or findings (1), the second is the number of pages.
BENCHMARK(BM_SqliteRowFloor)
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
