/*
 * Pins the texts and JSON shapes that job tools answer with, and how two kinds of input are
 * recognised: filter names and log file names. Key order counts as part of an answer, so a
 * reordered field fails as well as a changed one.
 */
#include <gtest/gtest.h>

#include "brinvalk/mcp/job_answers.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

TEST(JobAnswers, BotHitsFilterNames) {
  EXPECT_EQ(parse_bot_hits_filter(" HIT_BY_AI_BOTS "), BotHitsFilter::HitByAi);
  EXPECT_EQ(parse_bot_hits_filter("Logs.All"), BotHitsFilter::All);
  EXPECT_EQ(parse_bot_hits_filter("  "), BotHitsFilter::All);
  EXPECT_EQ(parse_bot_hits_filter(std::nullopt), BotHitsFilter::All);
  EXPECT_EQ(parse_bot_hits_filter("bot_got_a_redirect"), BotHitsFilter::BotRedirect);
  for (std::string_view bad : {"logs.hit_by_ai", "logs.redirect", "hit_by_ai_bot"}) EXPECT_FALSE(parse_bot_hits_filter(bad));
  // Names are trimmed and lowercased before the lookup, and the error quotes them in that form.
  // The "logs." prefix belongs to some names and is not optional: hit_by_ai is known,
  // logs.hit_by_ai is not.
  EXPECT_EQ(parse_bot_hits_filter(" Logs.Hit_By_AI ").error(),
            "unknown Bot hits filter 'logs.hit_by_ai'. Use logs.all, logs.bot_error, logs.hit_not_in_crawl, "
            "logs.hit_despite_robots, logs.indexable_never_hit, hit_by_ai, hit_by_search, bot_redirect or hit_not_indexable");
}

TEST(JobAnswers, LogFileNames) {
  for (std::string_view ok : {"access.LOG", "day.Gz", "notes.txt", "/var/log/x.log", "access.log.1", "x.txt.12",
                              "access.log-20261220", "access.LOG-2026-12-20", "access.log.20261220"})
    EXPECT_TRUE(is_log_file_name(ok)) << ok;
  // A name needs something before the extension, and after it at most a rotation number or a date:
  // access.log.1 passes, .log.1 and access.log.old do not.
  for (std::string_view no : {"log", ".log", ".log.1", "access.log.old", "site.csv.1", "backup.tar", "..",
                              "access.log-", "access.log-old", "access.log.-1", "site.csv-20261220"})
    EXPECT_FALSE(is_log_file_name(no)) << no;
}

TEST(JobAnswers, MirrorJob) {
  brinvalk::core::MirrorJob job;
  job.id = "m1";
  job.options.urls = {"https://example.com/"};
  // One character over the limit: the answer keeps 300 and adds an ellipsis.
  job.error = std::string(301, 'e');
  auto running = mirror_job_answer(job, true);
  EXPECT_EQ(running.as_object().back().first, "hint");
  EXPECT_TRUE(running.find("finished_at")->is_null());
  EXPECT_EQ(running.find("error")->as_string(), std::string(300, 'e') + "\u2026");

  job.status = brinvalk::core::MirrorJobStatus::Completed;
  job.error.reset();
  brinvalk::core::MirrorReport report;
  // Of these 25 failures the answer lists 10, and failures_total gives the full count.
  for (int i = 0; i < 25; ++i) report.failures.push_back({"https://example.com/" + std::to_string(i), "404"});
  job.report = report;
  auto done = mirror_job_answer(job, true);
  EXPECT_EQ(done.find("hint"), nullptr);
  EXPECT_EQ(done.find("error"), nullptr);
  const json::Value& r = *done.find("report");
  EXPECT_EQ(r.find("failures")->as_array().size(), 10u);
  EXPECT_EQ(r.as_object().back().first, "failures_total");
  EXPECT_EQ(r.find("failures_total")->as_uint(), 25u);
  EXPECT_EQ(mirror_job_answer(job, false).find("report"), nullptr);
  std::string keys;
  for (const auto& [k, v] : done.as_object()) keys += k + ",";
  EXPECT_EQ(keys, "job_id,status,urls,output_dir,files,bytes,queued,started_at,finished_at,report,");

  EXPECT_EQ(json::to_compact_text(export_answer({"/tmp/a.csv"}, 3)), R"({"paths":["/tmp/a.csv"],"rows":3})");
}
