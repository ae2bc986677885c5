/*
 * Tests the import of server logs into a crawl, from single records up to the whole run. The first
 * tests turn bot hits and reader statistics into stored records without a service. The fixture
 * then builds a crawl of two pages and a log of four lines, and import_logs takes them through
 * reading, storing and the readings drawn from both. The later tests rewrite the log or use
 * another crawl to show that a refused or cancelled import leaves the stored data as it was.
 */
#include <gtest/gtest.h>

#include "brinvalk/service/log_import.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/store/files.hpp"

#include "crawl_fixture.hpp"

namespace brinvalk::service::logs {
namespace {

// The numbers add up, two good answers and one client error making three hits, and stay the same
// for each call. Tests vary only the bot and the URL.
core::BotHit hit(std::string bot, std::string url) {
  core::BotHit h;
  h.url = std::move(url);
  h.bot_id = std::move(bot);
  h.hits = 3;
  h.s2xx = 2;
  h.s4xx = 1;
  h.bytes = 900;
  return h;
}

TEST(LogImportRecords, FamiliesAndRobotsVerdicts) {
  std::vector<core::BotHit> in = {hit("googlebot", "https://a.test/private/x"),
                                            hit("gptbot", "https://a.test/private/x"),
                                            hit("gptbot", "https://a.test/open")};
  // Without a robots.txt nothing counts as blocked. The family is looked up from the bot's id.
  auto plain = bot_hit_rows(in, std::nullopt);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 3u);
  EXPECT_EQ((*plain)[0].family, core::BotFamily::Search);
  EXPECT_EQ((*plain)[1].family, core::BotFamily::Ai);
  EXPECT_EQ((*plain)[0].hits, 3u);
  EXPECT_EQ((*plain)[0].bytes, 900u);
  for (const auto& r : *plain) EXPECT_FALSE(r.robots_blocked);

  EXPECT_FALSE((*bot_hit_rows(in, "User-agent: *\nAllow: /\n"))[1].robots_blocked);
  // The group names GPTBot alone, so googlebot may fetch the same private URL. The third row is
  // the right bot on a path the rule does not cover.
  auto rows = bot_hit_rows(in, "User-agent: GPTBot\nDisallow: /private\n");
  ASSERT_TRUE(rows);
  EXPECT_FALSE((*rows)[0].robots_blocked);
  EXPECT_TRUE((*rows)[1].robots_blocked);
  EXPECT_FALSE((*rows)[2].robots_blocked);

  EXPECT_TRUE(bot_hit_rows({}, std::nullopt)->empty());
  // Ids are matched by exact case: "GPTBot" is not "gptbot". One unknown id fails the whole batch,
  // although the row before it is good.
  auto unknown = bot_hit_rows({hit("googlebot", "u"), hit("GPTBot", "u")}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ServiceErrorKind::Internal);
  EXPECT_EQ(unknown.error().message, "log import: the reader returned the unknown bot 'GPTBot'");
}

TEST(LogImportRecords, RecordCopiesTheStatistics) {
  analysis::logs::LogImportResult stats;
  // The byte FF is valid nowhere in UTF-8. In the record it becomes U+FFFD, the bytes EF BF BD, so
  // the file name can be kept as text.
  stats.files = {"/var/log/access.log", std::filesystem::path("/logs/bad\xff.log")};
  stats.lines_read = 10;
  stats.lines_parsed = 8;
  stats.lines_unreadable = 2;
  stats.bot_lines = 5;
  stats.other_host_lines = 1;
  stats.host = "a.test";
  stats.urls_capped = true;
  auto r = log_import_record(std::move(stats), core::DateTime{1700000000, 0});
  EXPECT_EQ(r.files, (std::vector<std::string>{"/var/log/access.log", "/logs/bad\xEF\xBF\xBD.log"}));
  EXPECT_EQ(r.imported_at, (core::DateTime{1700000000, 0}));
  EXPECT_EQ(r.lines_parsed, 8u);
  EXPECT_EQ(r.host, "a.test");
  EXPECT_TRUE(r.urls_capped);
}

constexpr const char* kGooglebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
constexpr const char* kGptbot = "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2)";

// One line in the combined log format, with a dash for the referrer and the agent last. The minute
// is padded to two digits, so it has to be between 0 and 59.
std::string line(const std::string& path, int status, const char* agent, int minute) {
  return "203.0.113.9 - - [01/Mar/2026:08:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
         ":00 +0000] \"GET " + path + " HTTP/1.1\" " + std::to_string(status) + " 512 \"-\" \"" + agent + "\"\n";
}

class LogImport : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = testing::open_test_service(dir.path());
    crawl = testing::crawl_with(*svc, "c", {testing::html_page("https://site.test/"),
                                           testing::html_page("https://site.test/a")},
                                {});
    log = dir / "access.log";
    // Three lines come from bots: googlebot on "/", googlebot with a 404 on "/a", and GPTBot on
    // "/gone", which the crawl does not hold. The curl line is read but is no bot's.
    testing::write_text(log, line("/", 200, kGooglebot, 1) + line("/a", 404, kGooglebot, 2) +
                                 line("/gone", 200, kGptbot, 3) + line("/a", 200, "curl/8.0", 4));
  }
  // The time has nanoseconds below the millisecond on purpose; the first test shows what becomes
  // of them.
  LogImportRequest request() const {
    return {{log}, std::nullopt, analysis::logs::LogFormat::Auto, {1700000000, 123456789}};
  }

  // Declared first and so destroyed last: the service and the crawl keep their files in it.
  testing::TempDir dir;
  std::shared_ptr<Service> svc;
  crawls::CrawlHandle crawl;
  std::filesystem::path log;
};

TEST_F(LogImport, StoresHitsRecordAndReadings) {
  auto out = import_logs(*crawl, request(), nullptr, nullptr);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->hits, 3u);
  EXPECT_EQ(out->summary.lines_read, 4u);
  EXPECT_EQ(out->summary.bot_lines, 3u);
  // The time is cut to whole milliseconds: 123456789 nanoseconds become 123000000. The returned
  // summary already has the shorter time, which lets it equal the stored one below.
  EXPECT_EQ(out->summary.imported_at, (core::DateTime{1700000000, 123000000}));
  ASSERT_EQ(out->formats.size(), 1u);
  EXPECT_EQ(out->formats[0].second, "combined");
  std::vector<std::string> ids;
  for (const auto& [id, n] : out->readings) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"logs.bot_error", "logs.hit_despite_robots", "logs.hit_not_in_crawl",
                                           "logs.indexable_never_hit"}));
  // The 404 on "/a" is the one bot error, and "/gone" the one hit outside the crawl.
  EXPECT_EQ(out->readings["logs.bot_error"], 1u);
  EXPECT_EQ(out->readings["logs.hit_not_in_crawl"], 1u);

  auto stored = log_import_summary(*crawl->store);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, out->summary);
  auto bots = bot_totals(*crawl->store);
  ASSERT_TRUE(bots);
  ASSERT_EQ(bots->size(), 2u);
  EXPECT_EQ((*bots)[0].bot_id, "googlebot");
  EXPECT_EQ((*bots)[0].errors, 1u);
  auto counts = filter_counts(*crawl->store);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->bot_error, 1u);
}

// The Bot hits tab counts the URLs bots requested, not the crawl's pages.
TEST_F(LogImport, BotHitsTabTotalCountsTheHitUrls) {
  auto logs_total = [&]() -> std::optional<std::uint64_t> {
    auto tabs = queries::tab_filter_counts(*svc, *crawl);
    EXPECT_TRUE(tabs);
    if (tabs)
      for (const auto& t : *tabs)
        if (t.tab == "logs") return t.total;
    // A missing logs tab gives no value, which differs from a total of zero.
    return std::nullopt;
  };
  // The crawl already has two pages, so a zero here rules out that pages are counted.
  EXPECT_EQ(logs_total(), 0u);
  ASSERT_TRUE(import_logs(*crawl, request(), nullptr, nullptr));
  auto counts = filter_counts(*crawl->store);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->all, 3u);
  EXPECT_EQ(logs_total(), 3u);
}

TEST_F(LogImport, CancelKeepsThePreviousImport) {
  ASSERT_TRUE(import_logs(*crawl, request(), nullptr, nullptr));
  auto before = log_import_summary(*crawl->store);
  auto bots_before = bot_totals(*crawl->store);

  // The new log differs from the imported one, and so does the time below. Anything stored in
  // spite of the cancel would change the summary or the totals.
  testing::write_text(log, line("/", 200, kGptbot, 5));
  auto req = request();
  req.imported_at = {1800000000, 0};
  for (bool at_start : {true, false}) {
    int files_seen = 0;
    // Counts the progress calls. The second case cancels once two have come, when there is new
    // data that could have been stored.
    auto progress = [&](std::string_view, float) { ++files_seen; };
    // Stops at once, or only after the whole file was read.
    auto cancelled = [&] { return at_start || files_seen >= 2; };
    auto out = import_logs(*crawl, req, progress, cancelled);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, kCancelledText);
  }
  EXPECT_EQ(*log_import_summary(*crawl->store), *before);
  EXPECT_EQ(*bot_totals(*crawl->store), *bots_before);
}

TEST_F(LogImport, UnreadableLogIsInvalidInput) {
  testing::write_text(log, "hello\nworld\n");
  auto out = import_logs(*crawl, request(), nullptr, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(out.error().message.rfind("log import: ", 0), 0u) << out.error().message;
  // The outer result is good and the optional inside is empty: no import was recorded.
  EXPECT_FALSE(*log_import_summary(*crawl->store));
}

TEST_F(LogImport, CrawlWithoutStartUrlIsRefused) {
  auto config = core::default_crawl_config();
  auto path = dir / "crawls" / "nostart.brinvalk";
  auto store = store::CrawlStore::create(path.string(), config);
  ASSERT_TRUE(store);
  // The store is moved into the service here; from now on it is reached through the handle.
  auto h = crawls::register_open_crawl(*svc, path, std::move(*store));
  ASSERT_TRUE(h);
  auto out = import_logs(**h, request(), nullptr, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(out.error().message, "the crawl has no start URL: import the log into a crawl that has one");
  EXPECT_FALSE(*log_import_summary(*(*h)->store));
}

TEST_F(LogImport, CrawlWrittenElsewhereIsRefusedBeforeTheLogsAreRead) {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://site.test/"};
  auto shared = testing::crawl_written_elsewhere(*svc, "shared", config);
  ASSERT_TRUE(shared.crawl);
  const auto& path = shared.path;
  auto h = &shared.crawl;

  int files_read = 0;
  // The progress callback serves as a probe: a count of zero shows that the refusal came before
  // any log was opened.
  auto out = import_logs(**h, request(), [&](std::string_view, float) { ++files_read; }, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(out.error().message, store::written_elsewhere_text(path));
  EXPECT_EQ(files_read, 0);
  EXPECT_FALSE(*log_import_summary(*(*h)->store));

  // Once the other handle is gone the same import goes through.
  shared.writer.reset();
  auto again = import_logs(**h, request(), nullptr, nullptr);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->hits, 3u);
}

}  // namespace
}  // namespace brinvalk::service::logs
