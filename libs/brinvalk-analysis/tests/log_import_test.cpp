/*
 * Runs import_server_logs on small log files written into a temporary folder and compares the
 * counts, URLs, days and error texts it returns. Most tests build their lines with line(), which
 * defaults to a Googlebot request, and call the importer through import(), which fills in the
 * arguments a test does not care about. Failures go through error_of(), so the tests pin the exact
 * wording that users see.
 */
#include "brinvalk/analysis/log_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "log_files.hpp"

namespace brinvalk::analysis::logs {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kSite = "https://shop.test/";
constexpr std::string_view kGoogle = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
constexpr std::string_view kGpt = "Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)";

// Several expected errors embed this sentence, so it has to match the importer's text word for
// word.
constexpr std::string_view kAccepted =
    "accepted formats are Combined/Common Log Format (Apache, nginx) and W3C Extended (a #Fields: header, as "
    "written by IIS and CloudFront).";

// One line of the Combined format. The size is text, not a number, so that a test can pass "-" or
// a value beyond 64 signed bits.
std::string line(std::string_view path, std::string_view ua = kGoogle, int status = 200,
                 std::string_view stamp = "07/Mar/2024:10:00:00 +0000", std::string_view bytes = "100") {
  return "10.0.0.1 - - [" + std::string(stamp) + "] \"GET " + std::string(path) + " HTTP/1.1\" " +
         std::to_string(status) + " " + std::string(bytes) + " \"-\" \"" + std::string(ua) + "\"\n";
}

std::string repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Without a host argument the importer takes the host from the site URL, so most tests pass
// neither.
core::Result<LogImportResult> import(std::vector<fs::path> paths, LogFormat format = LogFormat::Auto,
                                     std::optional<std::string_view> host = std::nullopt, std::string_view site = kSite,
                                     const core::UrlRewrite& rewrite = {}) {
  return import_server_logs(paths, site, host, format, rewrite, {}, {});
}

// An unexpected success is reported here and returned as "<success>", because a successful result
// holds no error to display.
std::string error_of(const core::Result<LogImportResult>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? "<success>" : r.error().display();
}

TEST(LogImport, CollectsTheFilesOfFolders) {
  TempDir dir;
  write_file(dir / "access.log", line("/a"));
  write_file(dir / "error.LOG", line("/b"));
  // Two gzip members in a row are one valid gzip file. A reader that stopped after the first would
  // lose /d.
  write_file(dir / "old.log.gz", testing::gzip_member(line("/c")) + testing::gzip_member(line("/d")));
  write_file(dir / "notes.md", "not a log");
  write_file(dir / ".hidden", line("/e"));
  // logrotate's newest rotation, numbered or dated; other numbered files are
  // no logs.
  write_file(dir / "access.log.1", line("/h"));
  write_file(dir / "access.log-20261220", line("/j"));
  write_file(dir / "notes.md.1", "not a log");
  write_file(dir / ".log.1", line("/i"));
  // A folder is not searched recursively: /f stays out of the result even though both names end in
  // .log.
  fs::create_directory(dir / "sub.log");
  write_file(dir / "sub.log" / "x.log", line("/f"));
  // The folder scan passes over this suffix. The file is read below because it is also named
  // directly.
  write_file(dir / "data.csv", line("/g"));

  const auto r = import({dir.path(), dir / "data.csv"});
  ASSERT_TRUE(r) << r.error().display();
  // Files of a folder come sorted by name, byte by byte: '-' (0x2D) sorts before '.' (0x2E), which
  // puts the dated rotation ahead of access.log.1. The directly named file follows in argument
  // order.
  EXPECT_EQ(r->files,
            (std::vector<fs::path>{dir / "access.log", dir / "access.log-20261220", dir / "access.log.1",
                                   dir / "error.LOG", dir / "old.log.gz", dir / "data.csv"}));
  // Hits are ordered by URL, not by file: /a, /b, /c, /d, /g, /h, /j. In file order index 3 would
  // be /b.
  ASSERT_EQ(r->hits.size(), 7u);
  EXPECT_EQ(r->hits[0].url, "https://shop.test/a");
  EXPECT_EQ(r->hits[3].url, "https://shop.test/d");  // the second gzip member
  EXPECT_EQ(r->formats.size(), 6u);
  EXPECT_EQ(r->formats[4], (std::pair<std::string, LogFormat>{(dir / "old.log.gz").string(), LogFormat::Combined}));

  TempDir empty;
  write_file(empty / "readme.md", "x");
  EXPECT_EQ(error_of(import({empty.path()})), "log import: no .log, .txt or .gz file in " + empty.path().string());
  EXPECT_EQ(error_of(import({})), "log import: no file to read");
  // Among several logs the failing one is named.
  EXPECT_EQ(error_of(import({dir / "access.log", dir / "missing.log"})),
            "io: cannot open " + (dir / "missing.log").string() + ": No such file or directory");
  write_file(dir / "broken.gz", testing::gzip_member(line("/x")).substr(0, 20));
  EXPECT_EQ(error_of(import({dir / "broken.gz"})).substr(0, 4), "io: ");
}

// A log named twice, through its folder, another spelling of its path or a
// link, is read once: its hits are not counted twice.
TEST(LogImport, ALogNamedTwiceIsReadOnce) {
  TempDir dir;
  write_file(dir / "access.log", line("/a") + line("/a"));
  write_file(dir / "other.log", line("/b"));
  fs::create_symlink(dir / "access.log", dir / "link.txt");
  // Four arguments lead to access.log, and the folder scan meets link.txt as well. The spelling
  // seen first is the one kept in files, and the three lines read are two from access.log and one
  // from other.log.
  const auto r = import({dir / "access.log", dir.path(), dir / "." / "access.log", dir / "link.txt"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->files, (std::vector<fs::path>{dir / "access.log", dir / "other.log"}));
  EXPECT_EQ(r->lines_read, 3u);
  ASSERT_EQ(r->hits.size(), 2u);
  EXPECT_EQ(r->hits[0].hits, 2u);
}

// Among a folder of rotated logs the damaged one is named.
TEST(LogImport, DamagedGzipFilesAreNamed) {
  TempDir dir;
  write_file(dir / "access.log", line("/a"));
  write_file(dir / "access.log.2.gz", testing::gzip_member(line("/b")));
  // A gzip member ends in an 8-byte trailer. Cutting 6 bytes leaves the compressed text whole, yet
  // the import still has to fail instead of accepting it.
  const std::string member = testing::gzip_member(line("/c") + line("/d"));
  const struct {
    std::string bytes, error;
  } cases[] = {
      {member.substr(0, member.size() - 6), ": unexpected end of file in gzip data"},  // cut while written
      {line("/c"), ": corrupt gzip data: incorrect header check"},                      // never compressed
  };
  for (const auto& c : cases) {
    write_file(dir / "access.log.3.gz", c.bytes);
    EXPECT_EQ(error_of(import({dir.path()})), "io: " + (dir / "access.log.3.gz").string() + c.error);
  }
}

TEST(LogImport, SiteAndHost) {
  TempDir dir;
  write_file(dir / "a.log", line("/p"));
  EXPECT_EQ(error_of(import({dir / "a.log"}, LogFormat::Auto, std::nullopt, "ftp://shop.test/")),
            "invalid url: ftp://shop.test/: ftp sites have no server logs");
  EXPECT_EQ(error_of(import({dir / "a.log"}, LogFormat::Auto, std::nullopt, "shop")),
            "invalid url: shop: relative URL without a base");
  // Nothing is left of this host once blanks and dots are stripped, so it is an error and not a
  // fallback to the site's host.
  EXPECT_EQ(error_of(import({dir / "a.log"}, LogFormat::Auto, " ...")),
            "invalid url: https://shop.test/: no host to resolve log paths against");

  // A host may be given as a URL, of which the path and the trailing dot are dropped. A blank one
  // counts as not given, and then the site's host is used with its port.
  const std::vector<std::pair<std::optional<std::string_view>, std::string>> hosts = {
      {"https://www.shop.test./some/path", "www.shop.test"},
      {"  ", "shop.test:8443"},
      {std::nullopt, "shop.test:8443"},
  };
  for (const auto& [arg, host] : hosts) {
    const auto r = import({dir / "a.log"}, LogFormat::Auto, arg, "  https://shop.test:8443/start ");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->host, host);
  }
}

TEST(LogImport, CountsHitsDaysAndHosts) {
  TempDir dir;
  // Eleven lines: three for /p, three for /q and the www line are bot hits (7). The two /r lines
  // name no known crawler, and elsewhere.test and other.test belong to other hosts (2).
  write_file(
      dir / "a.log",
      line("/p?b=2&a=1#frag") + line("/p?b=2&a=1", kGoogle, 304, "07/Mar/2024:12:00:00 +0000", "-") +
          line("/p?b=2&a=1", kGpt, 404, "07/Mar/2024:23:30:00 -0200", "50") + line("/q", kGoogle, 101) +
          line("/q", kGoogle, 600) + line("/q", kGoogle, 503) + line("/r", "Mozilla/5.0 Googlebot Google-Extended") +
          line("/r", "Mozilla/5.0 Firefox") + line("https://elsewhere.test/x") +
          "other.test 10.0.0.1 - - [07/Mar/2024:10:00:00 +0000] \"GET /v HTTP/1.1\" 200 1 \"-\" \"Googlebot\"\n" +
          "www.shop.test 10.0.0.1 - - [07/Mar/2024:10:00:00 +0000] \"GET /w HTTP/1.1\" 200 1 \"-\" \"Googlebot\"\n");
  const auto r = import({dir / "a.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_read, 11u);
  EXPECT_EQ(r->lines_parsed, 11u);
  EXPECT_EQ(r->lines_unreadable, 0u);
  EXPECT_EQ(r->other_host_lines, 2u);
  EXPECT_EQ(r->bot_lines, 7u);
  EXPECT_EQ(r->first, (core::DateTime{1709805600, 0}));  // 2024-03-07 10:00 UTC
  EXPECT_EQ(r->last, (core::DateTime{1709861400, 0}));   // 2024-03-08 01:30 UTC
  EXPECT_FALSE(r->urls_capped);

  ASSERT_EQ(r->hits.size(), 4u);
  const core::BotHit& p_google = r->hits[0];
  EXPECT_EQ(p_google.url, "https://shop.test/p?b=2&a=1");
  EXPECT_EQ(p_google.bot_id, "googlebot");
  EXPECT_EQ(p_google.family, core::BotFamily::Search);
  EXPECT_EQ(p_google.hits, 2u);
  EXPECT_EQ(p_google.s2xx, 1u);
  EXPECT_EQ(p_google.s3xx, 1u);
  // The 304 line logs "-" as its size, which adds nothing to the 100 bytes of the first request.
  EXPECT_EQ(p_google.bytes, 100u);
  EXPECT_EQ(p_google.first, (core::DateTime{1709805600, 0}));
  EXPECT_EQ(p_google.last, (core::DateTime{1709812800, 0}));
  EXPECT_EQ(r->hits[1].bot_id, "gptbot");
  EXPECT_EQ(r->hits[1].family, core::BotFamily::Ai);
  EXPECT_EQ(r->hits[1].s4xx, 1u);
  const core::BotHit& q = r->hits[2];
  EXPECT_EQ(q.url, "https://shop.test/q");
  // Statuses 101 and 600 count as hits but belong to no class from 2xx to 5xx, so the class counts
  // need not add up to hits: here 1 of 3.
  EXPECT_EQ(q.hits, 3u);
  EXPECT_EQ(q.s2xx + q.s3xx + q.s4xx, 0u);
  EXPECT_EQ(q.s5xx, 1u);
  EXPECT_EQ(r->hits[3].url, "https://www.shop.test/w");  // the site's own www host

  // 23:30 at -0200 is the next UTC day.
  EXPECT_EQ(r->days, (std::vector<core::BotDay>{{{2024, 3, 7}, "googlebot", 6}, {{2024, 3, 8}, "gptbot", 1}}));
}

// A size no response has (a damaged line) stops the sum at what the crawl
// file keeps, instead of wrapping into a negative that reads back as 0.
TEST(LogImport, ByteSumsStayWithinTheStoredRange) {
  TempDir dir;
  const std::string huge = "18446744073709551615";
  // For /a one value alone is 2^64-1, and adding the second would wrap around. For /b the sum
  // starts exactly at INT64_MAX and the next 100 bytes would pass it. Both have to stop at
  // INT64_MAX.
  write_file(dir / "a.log", line("/a", kGoogle, 200, "07/Mar/2024:10:00:00 +0000", huge) +
                                line("/a", kGoogle, 200, "07/Mar/2024:10:00:00 +0000", huge) +
                                line("/b", kGoogle, 200, "07/Mar/2024:10:00:00 +0000", "9223372036854775807") +
                                line("/b"));
  const auto r = import({dir / "a.log"});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->hits.size(), 2u);
  for (const auto& h : r->hits) EXPECT_EQ(h.bytes, static_cast<std::uint64_t>(INT64_MAX)) << h.url;
}

TEST(LogImport, UrlRewritingOfTheCrawl) {
  TempDir dir;
  write_file(dir / "a.log", line("/Shop/Item?utm_source=x&id=7"));
  core::UrlRewrite rewrite;
  rewrite.lowercase = true;
  rewrite.remove_parameters = {"utm_source"};
  const auto r = import({dir / "a.log"}, LogFormat::Combined, std::nullopt, kSite, rewrite);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].url, "https://shop.test/shop/item?id=7");
}

TEST(LogImport, FormatDetectionAndW3c) {
  TempDir dir;
  // The two blank lines are not counted: three garbage lines and four good ones make 7. Garbage
  // met before the format is recognised still counts as unreadable.
  write_file(dir / "late.log", "garbage one\ngarbage two\n\n   \ngarbage three\n" + repeat(line("/ok"), 4));
  auto r = import({dir / "late.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_read, 7u);
  EXPECT_EQ(r->lines_unreadable, 3u);
  EXPECT_EQ(r->formats[0].second, LogFormat::Combined);

  // The second #Fields header swaps status and path and adds a host in mid-file. Read under the
  // first header, the last line would have "200" as its path.
  write_file(dir / "iis.log",
             "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2024-03-07 00:00:00\n"
             "#Fields: date time cs-uri-stem sc-status cs(User-Agent)\n"
             "2024-03-07 10:00:00 /a 200 Googlebot/2.1\n"
             "#Fields: date time sc-status cs-uri-stem cs-host cs(User-Agent)\n"
             "2024-03-07 11:00:00 200 /b shop.test GPTBot/1.0\n");
  r = import({dir / "iis.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->formats[0].second, LogFormat::W3c);
  ASSERT_EQ(r->hits.size(), 2u);
  EXPECT_EQ(r->hits[1].url, "https://shop.test/b");
  EXPECT_EQ(r->hits[1].bot_id, "gptbot");

  // A byte-order mark in front of the header, as Windows tools save a file.
  write_file(dir / "bom.log", "\xEF\xBB\xBF#Fields: date time cs-uri-stem sc-status cs(User-Agent)\r\n"
                              "2024-03-07 10:00:00 /a 200 Googlebot/2.1\r\n");
  r = import({dir / "bom.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_parsed, 1u);
  EXPECT_EQ(r->formats[0].second, LogFormat::W3c);

  // Twenty foreign lines precede the good one, and automatic detection has refused the file by
  // then. In late.log above, three such lines did no harm.
  write_file(dir / "noise.log", repeat("this is no log line\n", 20) + line("/late"));
  EXPECT_EQ(error_of(import({dir / "noise.log"})),
            "parse: log import: " + (dir / "noise.log").string() + " is not a server log Brinvalk can read; " +
                std::string(kAccepted) + " Export the log in one of these formats, or pass the format explicitly.");
  EXPECT_EQ(error_of(import({dir / "noise.log"}, LogFormat::W3c)),
            "parse: log import: W3C data line before any #Fields: header; keep the header line or choose the "
            "Combined format");
  write_file(dir / "header.log", "#Fields: date time cs-uri-stem\n");
  EXPECT_EQ(error_of(import({dir / "header.log"})),
            "parse: log import: " + (dir / "header.log").string() +
                ": the #Fields: header needs at least date, time, cs-uri-stem and sc-status");

  // A file without data lines settles no format in auto mode; a given format is recorded.
  write_file(dir / "empty.log", "# nothing\n\n");
  r = import({dir / "empty.log"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->formats.empty());
  EXPECT_EQ(import({dir / "empty.log"}, LogFormat::Combined)->formats.size(), 1u);
}

TEST(LogImport, RefusesFilesMostlyUnreadable) {
  TempDir dir;
  // The good lines come first, so the format is recognised before any junk. With half(1500, 500)
  // the first 1,000 lines hold 500 of each, which is not more than half, although three quarters
  // of the file is junk. A shorter file is judged on what it has: 6 bad of 10 is refused with the
  // same message.
  const auto half = [&](int bad, int good) {
    write_file(dir / "h.log", repeat(line("/x"), good) + repeat("junk\n", bad));
    return import({dir / "h.log"});
  };
  const std::string message = "parse: log import: more than half of the first 1000 lines of " +
                              (dir / "h.log").string() + " could not be read; " + std::string(kAccepted) +
                              " Check that the whole file is one log format.";
  EXPECT_EQ(error_of(half(501, 499)), message);
  EXPECT_TRUE(half(500, 500));
  // Only the first 1,000 lines are checked.
  EXPECT_TRUE(half(1500, 500));
  EXPECT_EQ(error_of(half(6, 4)), message);

  // With the format given there is no detection to fail, so a file without one readable line gets
  // its own message.
  write_file(dir / "none.log", repeat("junk\n", 3));
  EXPECT_EQ(error_of(import({dir / "none.log"}, LogFormat::Combined)),
            "parse: log import: no line of " + (dir / "none.log").string() + " could be read as a server log; " +
                std::string(kAccepted) + " Check the file and its format.");
}

TEST(LogImport, OverlongLinesAreSkipped) {
  TempDir dir;
  // The long line costs one unreadable count, and reading resumes after its newline, so /b is
  // still found.
  write_file(dir / "long.log", line("/a") + std::string(200'000, 'x') + "\n" + line("/b"));
  const auto r = import({dir / "long.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_read, 3u);
  EXPECT_EQ(r->lines_unreadable, 1u);
  EXPECT_EQ(r->hits.size(), 2u);
}

TEST(LogImport, CapsDistinctUrls) {
  TempDir dir;
  std::string text;
  text.reserve(8'000'000);
  const auto short_line = [](std::size_t i) {
    return "1 - - [07/Mar/2024:10:00:00 +0000] \"GET /u" + std::to_string(i) + " HTTP/1.1\" 200 1 \"-\" \"Googlebot\"\n";
  };
  // The bound is inclusive, which makes kMaxUrls + 1 distinct URLs. The last finds no room, while
  // the repeated /u0 already has a row and still counts. So bot_lines is kMaxUrls + 2, but the day
  // gets kMaxUrls + 1.
  for (std::size_t i = 0; i <= kMaxUrls; ++i) text += short_line(i);
  text += short_line(0);
  write_file(dir / "big.log", text);
  const auto r = import({dir / "big.log"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->urls_capped);
  EXPECT_EQ(r->bot_lines, kMaxUrls + 2);
  EXPECT_EQ(r->hits.size(), kMaxUrls);
  ASSERT_EQ(r->days.size(), 1u);
  EXPECT_EQ(r->days[0].hits, kMaxUrls + 1);  // the capped hit adds no day
}

TEST(LogImport, ProgressAndCancellation) {
  TempDir dir;
  write_file(dir / "a.log", repeat(line("/a"), 5));
  write_file(dir / "b.log", line("/b"));
  std::vector<std::pair<std::string, float>> seen;
  const ImportProgress progress = [&](std::string_view label, float f) { seen.emplace_back(label, f); };
  auto r = import_server_logs({dir / "a.log", dir / "b.log"}, kSite, std::nullopt, LogFormat::Auto, {}, progress, {});
  ASSERT_TRUE(r);
  // Progress advances by files, not bytes: b.log starts at 0.5 although a.log is five times as
  // long. An empty label marks the end.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, float>>{
                      {(dir / "a.log").string(), 0.0f}, {(dir / "b.log").string(), 0.5f}, {"", 1.0f}}));

  int asked = 0;
  const CancelToken cancel_on_third = [&] { return ++asked >= 3; };
  r = import_server_logs({dir / "a.log"}, kSite, std::nullopt, LogFormat::Auto, {}, {}, cancel_on_third);
  EXPECT_EQ(error_of(r), "log import cancelled");
  EXPECT_EQ(asked, 3);
}

TEST(LogImport, ReadsNamedPipes) {
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe blocks until the other end is opened too, so the writer needs its own thread. A
  // pipe can also be read just once, which rules out opening the file a second time after
  // detecting its format.
  std::thread writer([&] { write_file(fifo, line("/piped")); });
  const auto r = import({fifo});
  // Join before the assertions: a failing ASSERT returns, and destroying a joinable thread
  // terminates the program.
  writer.join();
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].url, "https://shop.test/piped");
}

}  // namespace
}  // namespace brinvalk::analysis::logs
