/*
 * Builds the JSON answers for exports and mirror jobs, and turns the text of a Bot hits filter
 * into its enum value. The answer for a job is filled in step by step and shortened at the end, so
 * that long reports and strings stay small.
 */
#include "brinvalk/mcp/job_answers.hpp"

#include "brinvalk/analysis/log_import.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mcp/answers.hpp"

namespace brinvalk::mcp {

namespace json = core::json;

json::Value export_answer(const std::vector<std::filesystem::path>& paths, std::uint64_t rows) {
  json::Value::Array list;
  for (const auto& p : paths) list.emplace_back(p.string());
  return json::Value::Object{{"paths", std::move(list)}, {"rows", rows}};
}

json::Value mirror_job_answer(const core::MirrorJob& job, bool with_report) {
  json::Value::Array urls;
  for (const auto& u : job.options.urls) urls.emplace_back(u);
  json::Value out = json::Value::Object{{"job_id", job.id}, {"status", json::enum_word(job.status)}};
  out.set("urls", std::move(urls));
  out.set("output_dir", job.options.directory_prefix.string());
  out.set("files", job.progress.files);
  out.set("bytes", job.progress.bytes);
  out.set("queued", job.progress.queued);
  auto started = json::to_value(job.started_at);
  // The key is set even when the time yields no value, so a reader finds both time fields in every
  // answer.
  out.set("started_at", started ? *started : json::Value());
  auto finished = json::to_value(job.finished_at);
  out.set("finished_at", finished ? *finished : json::Value());
  // Unlike the times, error and report appear only when the job has them.
  if (job.error) out.set("error", *job.error);
  if (with_report && job.report) {
    auto report = json::to_value(*job.report);
    if (report) {
      // Caps the arrays of the report alone, before it joins the answer; the urls list above keeps
      // its full length.
      cap_json_arrays(*report, 10);
      out.set("report", std::move(*report));
    }
  }
  if (job.status == core::MirrorJobStatus::Running)
    out.set("hint", "still running: mirror_status {job_id, wait_seconds} or cancel_mirror");
  // Comes after the last set(), so that strings from the report and the error text are covered
  // too.
  truncate_json_strings(out, 300);
  return out;
}

// Absent or blank text means no filtering. Otherwise the trimmed, lowercased text must equal one
// of the names in full: " Logs.All " becomes "logs.all" and gives All, while "logs" is refused.
tl::expected<BotHitsFilter, std::string> parse_bot_hits_filter(std::optional<std::string_view> text) {
  if (!text) return BotHitsFilter::All;
  std::string name(core::trim_unicode_ws(*text));
  // Folds ASCII letters only, whatever the locale. The names in the table must therefore be
  // written in lower case to be found.
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name.empty()) return BotHitsFilter::All;
  struct Names {
    BotHitsFilter filter;
    std::initializer_list<std::string_view> names;
  };
  static const Names table[] = {
      {BotHitsFilter::All, {"all", "logs.all"}},
      {BotHitsFilter::HitByAi, {"ai", "hit_by_ai", "hit_by_ai_bots"}},
      {BotHitsFilter::HitBySearch, {"search", "hit_by_search", "hit_by_search_bots"}},
      {BotHitsFilter::HitNotInCrawl, {"not_in_crawl", "hit_not_in_crawl", "logs.hit_not_in_crawl"}},
      {BotHitsFilter::IndexableNeverHit, {"never_hit", "indexable_never_hit", "logs.indexable_never_hit"}},
      {BotHitsFilter::BotError, {"bot_error", "bot_got_an_error", "logs.bot_error"}},
      {BotHitsFilter::BotRedirect, {"redirect", "bot_redirect", "bot_got_a_redirect"}},
      {BotHitsFilter::HitNotIndexable, {"hit_not_indexable", "hit_but_not_indexable"}},
      {BotHitsFilter::HitDespiteRobots, {"hit_despite_robots", "logs.hit_despite_robots"}},
  };
  for (const auto& row : table)
    for (auto n : row.names)
      if (n == name) return row.filter;
  // The message quotes the name as it was compared, trimmed and in lower case, and suggests one
  // spelling for each filter.
  return tl::unexpected("unknown Bot hits filter '" + name +
                        "'. Use logs.all, logs.bot_error, logs.hit_not_in_crawl, logs.hit_despite_robots, "
                        "logs.indexable_never_hit, hit_by_ai, hit_by_search, bot_redirect or hit_not_indexable");
}

bool is_log_file_name(const std::filesystem::path& path) { return analysis::logs::is_log_file_name(path); }

}  // namespace brinvalk::mcp
