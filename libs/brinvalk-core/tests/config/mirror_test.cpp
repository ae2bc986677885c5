// Mirror options and the mirror job list: defaults, JSON form, reading errors.
#include <gtest/gtest.h>

#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/version.hpp"
#include "read_check.hpp"

using namespace brinvalk::core;
using checks::ErrorCase;
using checks::text_error;

namespace {

MirrorOptions read_options(std::string_view text) {
  auto r = json::from_text<MirrorOptions>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().display();
  return r ? *r : MirrorOptions{};
}

// A job with only the required keys; `extra` is spliced in before them.
std::string job_text(std::string_view extra = "", std::string_view progress = R"({"files":1,"bytes":2,"queued":3})") {
  return "{" + std::string(extra) +
         R"("id":"abc","options":{},"status":"running","started_at":"2024-05-01T10:00:00Z",)" + R"("progress":)" +
         std::string(progress) + "}";
}

constexpr const char* kReport =
    R"({"stop_reason":"quota_reached","files_saved":5,"files_skipped":0,"files_unchanged":0,"files_failed":1,)"
    R"("bytes_downloaded":10,"documents_converted":2,"duration_secs":12,"failures":[{"url":"u","error":"e"}],)"
    R"("output_dir":"/m","state_file":"/m/.brinvalk-mirror.json"})";

}  // namespace

TEST(MirrorOptionsJson, DefaultsReadFromEmptyFormsAndWriteAllSixtyKeys) {
  EXPECT_EQ(read_options("{}"), default_mirror_options());
  EXPECT_EQ(read_options("[]"), default_mirror_options());
  std::string want =
      R"({"urls":[],"directory_prefix":".","recursive":false,"level":null,"mirror":false,"page_requisites":false,)"
      R"("convert_links":false,"backup_converted":false,"adjust_extension":false,"no_parent":false,)"
      R"("relative_only":false,"use_sitemaps":false,"span_hosts":false,"domains":[],"exclude_domains":[],)"
      R"("accept":[],"reject":[],"accept_regex":null,"reject_regex":null,"include_directories":[],)"
      R"("exclude_directories":[],"ignore_case":false,"follow_tags":[],"ignore_tags":[],)"
      R"("no_host_directories":false,"no_directories":false,"cut_dirs":0,"restrict_file_names":"auto",)"
      R"("default_page":"index.html","max_name_length":200,"wait":0.0,"random_wait":false,"waitretry":10.0,)"
      R"("limit_rate":0,"quota":0,"tries":20,"timeout":30.0,"user_agent":"Brinvalk-Mirror/)" +
      std::string(kVersion) +
      R"(","headers":[],"referer":null,"load_cookies":null,"no_cookies":false,"http_user":null,)"
      R"("http_password":null,"proxy":null,"no_proxy":false,"no_check_certificate":false,"robots":true,)"
      R"("follow_redirects":true,"max_redirects":20,"save_headers":false,"content_on_error":false,)"
      R"("max_file_size":0,"concurrency":1,"use_server_timestamps":true,"timestamping":false,)"
      R"("continue_download":false,"no_clobber":false,"ignore_state":false,"use_renderer":false})";
  EXPECT_EQ(*json::to_compact(default_mirror_options()), want);
}

TEST(MirrorOptionsJson, GivenKeysStayAndTheRestDefault) {
  MirrorOptions o = read_options(R"({"urls":["https://a.test/"],"Recursive":true,"x":{"y":[1]},"level":null})");
  MirrorOptions want = default_mirror_options();
  want.urls = {"https://a.test/"};
  EXPECT_EQ(o, want);
  EXPECT_EQ(read_options(R"({"level":0})").level, 0u);
  EXPECT_EQ(read_options(R"({"restrict_file_names":"windows"})").restrict_file_names, RestrictFileNames::Windows);
  EXPECT_EQ(read_options(R"({"restrict_file_names":{"windows":null}})").restrict_file_names,
            RestrictFileNames::Windows);

  o = read_options(R"([["https://a.test/"],"out"])");
  EXPECT_EQ(o.urls.size(), 1u);
  EXPECT_EQ(o.directory_prefix, "out");
  EXPECT_EQ(o.tries, 20u);

  o = read_options(R"({"wait":2})");
  EXPECT_EQ(o.wait, 2.0);
  EXPECT_NE(json::to_compact(o)->find(R"("wait":2.0,)"), std::string::npos);
}

TEST(MirrorOptionsJson, ReadingAndWritingErrors) {
  std::string sixty = R"([[],".",false,null,false,false,false,false,false,false,false,false,false,[],[],[],[],)"
                      R"(null,null,[],[],false,[],[],false,false,0,"auto","index.html",200,0.0,false,10.0,0,0,20,)"
                      R"(30.0,"ua",[],null,null,false,null,null,null,false,false,true,true,20,false,false,0,1,)"
                      R"(true,false,false,false,false,false)";
  std::string sixty_one = sixty + ",false]";
  std::string trailing_comma = sixty + ",]";
  ErrorCase cases[] = {
      {R"({"level":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"level":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"wait":null})", "invalid type: null, expected f64"},
      {R"({"quota":"500m"})", "invalid type: string \"500m\", expected u64"},
      {R"({"concurrency":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"robots":"false"})", "invalid type: string \"false\", expected a boolean"},
      {R"({"urls":null})", "invalid type: null, expected a sequence"},
      {R"({"urls":"https://a.test/"})", "invalid type: string \"https://a.test/\", expected a sequence"},
      {R"({"urls":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"directory_prefix":1})", "invalid type: integer `1`, expected path string"},
      {R"({"restrict_file_names":"Windows"})",
       "unknown variant `Windows`, expected one of `auto`, `unix`, `windows`, `nocontrol`, `ascii`, `lowercase`, "
       "`uppercase`"},
      {R"({"restrict_file_names":2})", "expected value"},
      {R"({"restrict_file_names":null})", "expected value"},
      {R"({"restrict_file_names":{"windows":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"urls":[],"urls":[]})", "duplicate field `urls`"},
      {R"({"level":null,"level":1})", "duplicate field `level`"},
      {sixty_one.c_str(), "trailing characters"},
      {trailing_comma.c_str(), "trailing comma"},
      {"true", "invalid type: boolean `true`, expected struct MirrorOptions"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<MirrorOptions>(c.text), c.want) << c.text;

  MirrorOptions o = default_mirror_options();
  o.load_cookies = std::filesystem::path("/tmp/\xff.txt");
  auto w = json::to_pretty(o);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "path contains invalid UTF-8 characters");
}

TEST(MirrorJobJson, JobsWithAndWithoutTheirResult) {
  auto job = json::from_text<MirrorJob>(job_text());
  ASSERT_TRUE(job) << job.error().display();
  EXPECT_EQ(job->status, MirrorJobStatus::Running);
  EXPECT_EQ(job->options, default_mirror_options());
  EXPECT_EQ(job->progress, (MirrorProgress{1, 2, 3}));
  EXPECT_FALSE(job->finished_at || job->report || job->error);
  std::string text = *json::to_compact(*job);
  EXPECT_NE(text.find(R"("finished_at":null,"progress":{"files":1,"bytes":2,"queued":3},"report":null,"error":null})"),
            std::string::npos)
      << text;

  std::string done = R"({"id":"abc","options":{},"status":{"cancelled":null},"started_at":"2024-05-01T10:00:00Z",)"
                     R"("finished_at":"2024-05-01T12:00:00+02:00","progress":{"files":5,"bytes":10,"queued":0},)"
                     R"("report":)" +
                     std::string(kReport) + "}";
  job = json::from_text<MirrorJob>(done);
  ASSERT_TRUE(job) << job.error().display();
  EXPECT_EQ(job->status, MirrorJobStatus::Cancelled);
  ASSERT_TRUE(job->report);
  EXPECT_EQ(job->report->stop_reason, MirrorStopReason::QuotaReached);
  EXPECT_EQ(job->report->duration_secs, 12.0);
  EXPECT_FALSE(job->report->root_index_path);
  EXPECT_EQ(format_instant(*job->finished_at), "2024-05-01T10:00:00Z");
  text = *json::to_compact(*job);
  EXPECT_NE(text.find(R"("duration_secs":12.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("status":"cancelled")"), std::string::npos);
  EXPECT_NE(text.find(R"("root_index_path":null,)"), std::string::npos);

  auto counters = json::from_text<MirrorProgress>(R"({"files":18446744073709551615,"bytes":0,"queued":0})");
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->files, 18446744073709551615u);
}

TEST(MirrorJobJson, JobListFile) {
  using Jobs = std::vector<MirrorJob>;
  EXPECT_EQ(*json::to_pretty(Jobs{}), "[]");
  auto one = json::from_text<Jobs>("[" + job_text() + "]\n");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  std::string pretty = *json::to_pretty(*one);
  EXPECT_EQ(pretty.substr(0, 22), "[\n  {\n    \"id\": \"abc\",");
  EXPECT_EQ(pretty.back(), ']');

  EXPECT_EQ(text_error<Jobs>("[] x"), "trailing characters");
  EXPECT_EQ(text_error<Jobs>(job_text()), "invalid type: map, expected a sequence");
}

TEST(MirrorJobJson, ReadingErrors) {
  std::string no_progress = R"({"id":"abc","options":{},"status":"running","started_at":"2024-05-01T10:00:00Z"})";
  std::string paused = job_text().replace(job_text().find("running"), 7, "paused");
  std::string capital = job_text().replace(job_text().find("running"), 7, "Running");
  std::string status_one = job_text().replace(job_text().find("\"running\""), 9, R"({"completed":1})");
  std::string negative = job_text("", R"({"files":-1,"bytes":0,"queued":0})");
  std::string fraction = job_text("", R"({"files":1.5,"bytes":0,"queued":0})");
  std::string short_progress = job_text("", "[1,2]");
  std::string long_progress = job_text("", "[1,2,3,4]");
  std::string five = "`, expected one of `running`, `completed`, `cancelled`, `failed`, `interrupted`";
  std::string unknown_paused = "unknown variant `paused" + five;
  std::string unknown_capital = "unknown variant `Running" + five;
  ErrorCase cases[] = {
      {no_progress.c_str(), "missing field `progress`"},
      {paused.c_str(), unknown_paused.c_str()},
      {capital.c_str(), unknown_capital.c_str()},
      {status_one.c_str(), "invalid type: integer `1`, expected unit"},
      {negative.c_str(), "invalid value: integer `-1`, expected u64"},
      {fraction.c_str(), "invalid type: floating point `1.5`, expected u64"},
      {short_progress.c_str(), "invalid length 2, expected struct MirrorProgress with 3 elements"},
      {long_progress.c_str(), "trailing characters"},
      {R"(["abc",{},"running","2024-05-01T10:00:00Z",null,[0,0,0],null])",
       "invalid length 7, expected struct MirrorJob with 8 elements"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"("job")", "invalid type: string \"job\", expected struct MirrorJob"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<MirrorJob>(c.text), c.want) << c.text;

  ErrorCase report_cases[] = {
      {R"({"stop_reason":"done"})",
       "unknown variant `done`, expected one of `completed`, `cancelled`, `quota_reached`"},
      {R"({"stop_reason":"completed","files_saved":0,"files_skipped":0,"files_unchanged":0,"files_failed":0,)"
       R"("bytes_downloaded":0,"documents_converted":0,"duration_secs":1,"output_dir":"/m","state_file":"/s"})",
       "missing field `failures`"},
      {R"(["completed",0,0,0,0,0,0,1.5,[],"/m",null])",
       "invalid length 11, expected struct MirrorReport with 12 elements"},
  };
  for (const auto& c : report_cases) EXPECT_EQ(text_error<MirrorReport>(c.text), c.want) << c.text;
  EXPECT_EQ(text_error<FailureRecord>(R"({"url":"u"})"), "missing field `error`");
  EXPECT_EQ(text_error<FailureRecord>(R"(["u"])"), "invalid length 1, expected struct FailureRecord with 2 elements");
}
