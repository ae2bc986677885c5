/*
 * Builds translated notice texts by composing message keys from the facts of a failure or job and
 * handing counts to the translator, which gets both the raw number and its formatted form.
 */
#include "notice_texts.hpp"

#include "brinvalk/service/mirror_jobs.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::backend {

namespace i18n = desktop::i18n;

std::string failed_hook_notice(const service::FailedHook& failed) {
  i18n::Args args{{"plugin", failed.plugin_id}, {"hook", failed.hook}, {"err", failed.error}};
  const char* off = failed.switched_off ? "_off" : "";
  // A single failure uses a key without a count. Three failures of "on_page" with the plugin
  // switched off give "app.notice.hook_failed_pages_off".
  if (failed.failures <= 1) return i18n::translate_key(std::string("app.notice.hook_failed") + off, std::nullopt, args);
  args.push_back({"n", i18n::format_count(failed.failures)});
  const char* what = failed.hook == "on_page" ? "pages" : "calls";
  return i18n::translate_with_args(std::string("app.notice.hook_failed_") + what + off, failed.failures, args);
}

std::string site_with_others(const std::vector<std::string>& urls) {
  if (urls.empty()) return {};
  if (urls.size() == 1) return urls.front();
  // Three addresses show the first and n = 2.
  const auto others = urls.size() - 1;
  return i18n::translate_with_args("download.row.more", others,
                                   {{"site", urls.front()}, {"n", i18n::format_count(others)}});
}

std::optional<std::string> nothing_saved_reason(const core::MirrorJob& job) {
  // The order matters: the report is read only once mirrored_nothing holds.
  if (!service::mirror::mirrored_nothing(job) || job.report->failures.empty()) return std::nullopt;
  const auto& first = job.report->failures.front();
  return first.error + " (" + first.url + ")";
}

}  // namespace brinvalk::backend
