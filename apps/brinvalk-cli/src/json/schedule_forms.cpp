#include "json/schedule_forms.hpp"

#include "util/output.hpp"

namespace brinvalk::cli::forms {

core::Schedule masked_schedule(core::Schedule s) {
  if (auto* crawl = std::get_if<core::CrawlAction>(&s.action); crawl && crawl->config && crawl->config->auth) {
    if (auto* http = std::get_if<core::HttpAuth>(&*crawl->config->auth); http && !http->password.empty())
      http->password = kPasswordMask;
  }
  if (auto* mirror = std::get_if<core::MirrorOptions>(&s.action); mirror && mirror->http_password &&
                                                                   !mirror->http_password->empty())
    mirror->http_password = std::string(kPasswordMask);
  return s;
}

CliStatus print_json_schedules(const std::vector<core::Schedule>& schedules) {
  std::vector<core::Schedule> shown;
  for (const auto& s : schedules) shown.push_back(masked_schedule(s));
  return print_json(shown);
}

CliStatus print_json_schedule(const core::Schedule& schedule) { return print_json(masked_schedule(schedule)); }

CliStatus print_json_schedule_result(const core::ScheduleResult& result) { return print_json(result); }

}  // namespace brinvalk::cli::forms
