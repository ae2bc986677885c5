/*
 * Chooses title and body of the notification for a job that has ended, by its kind and outcome.
 * Which of the job's free-text fields ends up in the body depends on the kind.
 */
#include "labels/finished_jobs.hpp"

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::app {

NotificationText finished_job_text(const FinishedJob& job) {
  using i18n::translate_key;
  using Kind = FinishedJob::Kind;
  auto t = [](std::string_view key) { return translate_key(key); };
  auto counted = [&](std::string_view key, i18n::Args args) {
    // The formatted count goes to the front because the first argument of a name wins. The plural
    // form is still chosen by the raw number, so 12345 selects the form while the text shows it
    // grouped.
    args.insert(args.begin(), {"n", i18n::format_count(job.count)});
    return i18n::translate_with_args(key, job.count, args);
  };
  const bool ok = job.succeeded;
  switch (job.kind) {
    case Kind::Crawl:
      if (ok) return {t("app.finished.crawl"), counted("app.finished.crawl_body", {})};
      return {t("app.finished.crawl_failed"), t("app.finished.open_app")};
    case Kind::Download:
      if (ok) return {t("app.finished.download"), counted("app.finished.download_body", {{"site", job.name}})};
      return {t("app.finished.download_failed"), job.name};
    case Kind::Schedule:
      // Failure is tested before regression, so the regression flag matters only for a run that
      // succeeded.
      if (!ok) return {t("app.finished.schedule_failed"), job.name};
      if (job.regression)
        return {t("app.finished.schedule_regression"),
                translate_key("app.finished.schedule_regression_body", std::nullopt, {{"name", job.name}})};
      return {t("app.finished.schedule"), job.name};
    case Kind::Chromium:
      if (ok) return {t("app.finished.chromium"), t("app.finished.chromium_body")};
      return {t("app.finished.chromium_failed"), job.text};
    // The body is the job's own text in both outcomes; only the title differs.
    case Kind::Export: return {t(ok ? "app.finished.export" : "app.finished.export_failed"), job.text};
    case Kind::Compare:
      if (ok) return {t("app.finished.compare"), t("app.finished.compare_body")};
      return {t("app.finished.compare_failed"), t("app.finished.open_app")};
  }
  return {};
}

}  // namespace brinvalk::desktop::app
