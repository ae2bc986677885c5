/*
 * Imports search statistics and server logs into a stored crawl of two pages, then reads the
 * results back through the backend's queries. The data import also feeds the priority column,
 * which the findings overview has to follow as it is chosen, cleared or deleted with its source.
 * Imports return their errors to the caller, while refused choices and deletions are reported as
 * pending notices, so the tests take those to learn the reason. The crawl has to be open in the
 * backend before anything is imported.
 */
#include <cstdlib>
#include <fstream>
#include <filesystem>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"

namespace brinvalk::backend::testing {
namespace {

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Gives each test a fresh folder and a backend showing a crawl of exactly two URLs, the home page
// and /a. Imported rows for any other address therefore count as not in the crawl.
class Imports : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      auto config = core::default_crawl_config();
      config.start_urls = {"https://site.test/"};
      path = make_crawl_file(dir.path(), "site", {page("https://site.test/"), page("https://site.test/a")}, config).path;
    }
    backend = open_backend(dir.path());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use backend
    // without checking it again.
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  }
  // Declared first and so destroyed last: the backend lets go of its files before the folder is
  // removed.
  TempDir dir;
  fs::path path;
  std::shared_ptr<ServiceBackend> backend;
};

// A Search Console export, as CSV and as the workbook of the same rows.
TEST_F(Imports, SearchConsoleCsvAndXlsxImportAlike) {
  auto csv = dir.path() / "gsc.csv";
  // The first two addresses are in the crawl and the third is not, which gives the counts of 3
  // read, 2 matched and 1 left over.
  write_text(csv, "Top pages,Clicks,Impressions,CTR,Position\n"
                  "https://site.test/,120,3400,3.5%,4.2\n"
                  "https://site.test/a,7,900,0.8%,11.9\n"
                  "https://site.test/elsewhere,1,40,2.5%,30\n");
  auto xlsx = dir.path() / "gsc.xlsx";
  // Cells of digits with at most one dot are stored as numbers, so 120 and 4.2 are numeric cells
  // in the workbook. The headings, the addresses and the percentages such as "3.5%" stay text.
  auto made = std::system(("/usr/bin/python3 -c \"import openpyxl,csv,sys; wb=openpyxl.Workbook(); ws=wb.active; "
                           "[ws.append([float(c) if c.replace('.','',1).isdigit() else c for c in r]) "
                           "for r in csv.reader(open(sys.argv[1]))]; wb.save(sys.argv[2])\" " +
                           csv.string() + " " + xlsx.string())
                              .c_str());
  ASSERT_EQ(made, 0);

  auto preview = backend->sniff_import_file(csv.string());
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->url_column, 0u);
  EXPECT_TRUE(preview->has_header);
  ASSERT_EQ(preview->columns.size(), 5u);
  EXPECT_EQ(preview->columns[1].name, "Clicks");
  EXPECT_TRUE(preview->columns[1].numeric);
  EXPECT_FALSE(preview->columns[0].numeric);
  EXPECT_EQ(preview->sample_rows.size(), 3u);
  EXPECT_EQ(preview->delimiter, ImportDelimiter::Comma);

  // The last argument is the index of the priority column, counted from 0, so 1 selects "Clicks".
  // The second import passes none and leaves that priority as it is.
  auto from_csv = backend->run_data_import(csv.string(), "gsc", std::nullopt, 1);
  ASSERT_TRUE(from_csv) << from_csv.error();
  auto from_xlsx = backend->run_data_import(xlsx.string(), "gsc-xlsx", std::nullopt, std::nullopt);
  ASSERT_TRUE(from_xlsx) << from_xlsx.error();
  EXPECT_EQ(from_csv->rows_read, 3u);
  EXPECT_EQ(from_csv->rows_matched, 2u);
  EXPECT_EQ(from_csv->rows_not_in_crawl, 1u);
  for (auto* o : {&*from_csv, &*from_xlsx}) {
    EXPECT_EQ(o->rows_read, from_csv->rows_read);
    EXPECT_EQ(o->rows_matched, from_csv->rows_matched);
  }
  EXPECT_EQ(from_xlsx->columns.size(), from_csv->columns.size());
  EXPECT_EQ(backend->active_import(), (ImportPriority{"gsc", "Clicks"}));

  auto sources = backend->import_sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].name, "gsc");
  EXPECT_EQ(sources[0].rows_not_in_crawl, 1u);
  EXPECT_EQ(backend->import_source_stats().sources, 2u);
  auto rows = backend->imported_rows({.source = "gsc", .sort = "Clicks", .descending = true});
  ASSERT_TRUE(rows) << rows.error();
  // The row for the address outside the crawl is kept and listed too. Sorted by clicks in
  // descending order, the home page with 120 comes first.
  ASSERT_EQ(rows->total, 3u);
  EXPECT_EQ(rows->rows[0].url, "https://site.test/");
  EXPECT_EQ(rows->columns.size(), 5u);

  // A refused choice keeps the priority and says why.
  const auto refusal = [&](std::pair<std::string, std::string> choice) {
    backend->set_active_import(choice);
    auto notices = backend->take_pending_events();
    EXPECT_EQ(backend->active_import(), (ImportPriority{"gsc", "Clicks"}));
    // A lambda that returns a value cannot use ASSERT, so a wrong number of notices is returned as
    // text. The caller's comparison then fails and shows the count.
    return notices.size() == 1 ? notices[0].message : std::string("notices: ") + std::to_string(notices.size());
  };
  // Three refusals in turn: a column that exists but holds addresses, a column the source does not
  // have, and a source that was never imported.
  EXPECT_EQ(refusal({"gsc", "Top pages"}),
            "the column 'Top pages' is not numeric: at least 95% of its non-empty cells must be a number; choose a "
            "numeric column as the priority column");
  EXPECT_EQ(refusal({"gsc", "Sessions"}), "the source 'gsc' has no column 'Sessions': choose one of its imported columns");
  EXPECT_EQ(refusal({"ga4", "Sessions"}), "no imported source is named 'ga4'");
  // The findings follow each choice, though their summary of the settled crawl is kept.
  EXPECT_EQ(backend->findings_overview().priority, std::pair(std::string("gsc"), std::string("Clicks")));
  backend->set_active_import(std::nullopt);
  EXPECT_FALSE(backend->active_import());
  EXPECT_FALSE(backend->findings_overview().priority);
  backend->set_active_import(std::pair(std::string("gsc"), std::string("Impressions")));
  EXPECT_EQ(backend->findings_overview().priority, std::pair(std::string("gsc"), std::string("Impressions")));
  // Deleting the source that the priority belongs to clears the priority as well.
  backend->delete_import_source("gsc");
  EXPECT_FALSE(backend->findings_overview().priority);
  ASSERT_TRUE(backend->run_data_import(csv.string(), "gsc", std::nullopt, std::nullopt));
  backend->delete_import_source("gsc-xlsx");
  EXPECT_EQ(backend->import_sources().size(), 1u);
  // The second deletion finds nothing and gives the single notice expected below; the steps before
  // it, from the clearing of the priority on, must have given none.
  backend->delete_import_source("gsc-xlsx");
  const auto notices = backend->take_pending_events();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].message, "no imported source is named 'gsc-xlsx'");
}

// Builds one access log line with the agent in the last quoted field. The minute is padded to two
// digits, so 1 becomes 08:01; it has to lie between 0 and 59 to give a valid time.
std::string log_line(const std::string& path, int status, const char* agent, int minute) {
  return "66.249.66.1 - - [01/Mar/2026:08:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
         ":00 +0000] \"GET " + path + " HTTP/1.1\" " + std::to_string(status) + " 512 \"-\" \"" + agent + "\"\n";
}

TEST_F(Imports, NginxLogOfRealBotsImportsAndACancelKeepsThePreviousImport) {
  constexpr const char* kGooglebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
  constexpr const char* kBingbot = "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";
  constexpr const char* kGptbot =
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)";
  auto log = dir.path() / "access.log";
  // Four lines come from three bots and the curl line from none, so five lines are read and four
  // hits written. The one error is Googlebot's 404 on /a. The path /gone is not in the crawl, yet
  // its hit is written too.
  write_text(log, log_line("/", 200, kGooglebot, 1) + log_line("/a", 404, kGooglebot, 2) +
                      log_line("/a", 200, kBingbot, 3) + log_line("/gone", 200, kGptbot, 4) +
                      log_line("/", 200, "curl/8.0", 5));
  std::vector<float> shares;
  auto out = backend->import_server_logs({log.string()}, std::nullopt, LogFormat::Auto,
                                         [&](std::string_view, float share) { shares.push_back(share); }, {});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->lines_read, 5u);
  EXPECT_EQ(out->bot_lines, 4u);
  EXPECT_EQ(out->hits_written, 4u);
  EXPECT_FALSE(shares.empty());
  ASSERT_EQ(out->readings.size(), 4u);
  EXPECT_EQ(out->readings[0], (std::pair<std::string, std::uint64_t>("logs.bot_error", 1)));
  ASSERT_EQ(out->formats.size(), 1u);
  // Only the file name is compared, which leaves the form of the reported path open.
  EXPECT_EQ(std::filesystem::path(out->formats[0].first).filename(), "access.log");
  EXPECT_EQ(out->formats[0].second, "combined");
  // This is not the number of hits: four were written, spread over three paths and three bots.
  EXPECT_EQ(backend->bot_hits_summary().all, 3u);
  auto bots = backend->bot_summaries();
  ASSERT_EQ(bots.size(), 3u);
  // Googlebot comes first with two hits; the other two bots have one each.
  EXPECT_EQ(bots[0].bot_id, "googlebot");
  auto page = backend->bot_hit_rows({});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->total, 3u);

  // The callback answers true from its first call, so the import is cancelled before it can
  // replace anything. The figures of the first import, 5 lines and 3 in the summary, have to be
  // unchanged afterwards.
  auto cancelled = backend->import_server_logs({log.string()}, std::nullopt, LogFormat::Auto, {}, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "the log import was cancelled; no data was written");
  auto info = backend->log_import_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->lines_read, 5u);
  EXPECT_EQ(backend->bot_hits_summary().all, 3u);

  EXPECT_EQ(backend->filter_counts()["logs.bot_error"], 1u);
  backend->clear_log_data();
  EXPECT_FALSE(backend->log_import_info());
  // The log findings go with the hits they came from.
  EXPECT_EQ(backend->filter_counts()["logs.bot_error"], 0u);
  // The cancelled import was reported through its return value alone, and clearing the data
  // succeeded, so no notice is waiting.
  EXPECT_TRUE(backend->take_pending_events().empty());
}

}  // namespace
}  // namespace brinvalk::backend::testing
