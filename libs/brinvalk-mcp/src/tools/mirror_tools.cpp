// Site mirror jobs from an AI client: starting one from fields or a wget
// command line, following it, listing and cancelling. A job's folder stays
// inside <data>/mirrors, and its options never read local files.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "brinvalk/mcp/input_checks.hpp"
#include "brinvalk/mcp/job_answers.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using Refusal = tl::unexpected<std::string>;

// Start options of the field path: the offline preset unless `offline` is false.
core::MirrorOptions field_options(const MirrorSiteParams& p, std::vector<std::string> urls) {
  // The options are built in layers, and the order matters: defaults, then the offline preset,
  // then the single fields. With `offline` absent and `recursive` false, recursion ends up off
  // while the other five preset switches stay on.
  core::MirrorOptions o = core::default_mirror_options();
  if (p.offline.value_or(true)) {
    o.recursive = o.mirror = o.page_requisites = o.convert_links = o.adjust_extension = o.no_parent = true;
  }
  o.urls = std::move(urls);
  // "." stands for the job's own folder, which confine recognises and leaves as it is.
  o.directory_prefix = p.directory ? fs::path(*p.directory) : fs::path(".");
  // Each field counts only when it was given, so an explicit false differs from an absent field,
  // which keeps the value of the earlier layers.
  if (p.recursive) o.recursive = *p.recursive;
  if (p.page_requisites) o.page_requisites = *p.page_requisites;
  if (p.convert_links) o.convert_links = *p.convert_links;
  if (p.adjust_extension) o.adjust_extension = *p.adjust_extension;
  if (p.no_parent) o.no_parent = *p.no_parent;
  if (p.span_hosts) o.span_hosts = *p.span_hosts;
  if (p.domains) o.domains = *p.domains;
  if (p.accept) o.accept = *p.accept;
  if (p.reject) o.reject = *p.reject;
  if (p.wait) o.wait = *p.wait;
  if (p.quota) o.quota = *p.quota;
  if (p.concurrency) o.concurrency = static_cast<std::size_t>(*p.concurrency);
  if (p.robots) o.robots = *p.robots;
  if (p.use_renderer) o.use_renderer = *p.use_renderer;
  // A blank user agent would send no User-Agent at all: it keeps the preset's.
  if (p.user_agent && !core::trim_unicode_ws(*p.user_agent).empty()) o.user_agent = *p.user_agent;
  if (p.level) o.level = *p.level;
  return o;
}

bool is_current_folder(const fs::path& p) {
  // The path is compared part by part and not normalised. An empty path, "." and "./" all pass (a
  // trailing slash yields an empty part), while "a/.." does not and goes on to confine_write_path.
  return std::all_of(p.begin(), p.end(), [](const fs::path& part) { return part.empty() || part == "."; });
}

// What an AI client may not make a job do: write outside <data>/mirrors, or
// read a cookies file of this computer.
tl::expected<void, std::string> confine(const ToolContext& c, core::MirrorOptions& o) {
  // Checked on the final options, so it holds whether the setting came from a wget command or from
  // the `options` overrides.
  if (o.load_cookies)
    return Refusal(std::string("--load-cookies reads a file on this computer, which this mirror job may not do: leave it out"));
  if (is_current_folder(o.directory_prefix)) return {};  // the job's own folder under mirrors
  auto inside = confine_write_path(o.directory_prefix.string(), c.service->data_dir() / "mirrors");
  if (!inside) return Refusal(std::move(inside.error()));
  // The checked path replaces the one given, so the job writes to exactly what was checked.
  o.directory_prefix = std::move(*inside);
  return {};
}

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<ToolOutcome> mirror_site(ToolContext c, MirrorSiteParams p) {
  // Both branches below fill this one object, and the checks before start_job then apply to either
  // source.
  core::MirrorOptions options;
  std::vector<std::string> warnings;
  // A blank command counts as absent. A real one takes precedence: of the other fields only
  // `directory` is still read.
  if (p.wget_command && !core::trim_unicode_ws(*p.wget_command).empty()) {
    auto parsed = service::mirror::options_from_wget_command(*p.wget_command, true);
    if (!parsed) co_return tool_error(parsed.error());
    options = std::move(parsed->first);
    warnings = std::move(parsed->second);
    // The separate field overrides a folder named in the command, and it must be set before
    // confine looks at the folder.
    if (p.directory) options.directory_prefix = *p.directory;
    for (auto& url : options.urls) {
      auto normal = normalize_http_url(url);
      // One bad URL refuses the whole call, so no job starts with part of the list.
      if (!normal) co_return Refusal(std::move(normal.error()));
      url = std::move(*normal);
    }
  } else {
    std::vector<std::string> urls;
    // An absent list is treated as an empty one and ends in the refusal after the loop.
    for (const auto& u : p.urls.value_or(std::vector<std::string>{})) {
      auto normal = normalize_http_url(u);
      if (!normal) co_return Refusal(std::move(normal.error()));
      urls.push_back(std::move(*normal));
    }
    if (urls.empty()) co_return Refusal(std::string("give `urls` or a `wget_command`"));
    options = field_options(p, std::move(urls));
    if (p.options) {
      // The overrides go on last and may replace what the fields set, so the checks of the final
      // options have to stay after this step.
      auto with = apply_config_overrides("MirrorOptions", options, *p.options);
      if (!with) co_return Refusal(std::move(with.error()));
      options = std::move(*with);
    }
  }
  if (auto left = masked_secret_refusal(options)) co_return Refusal(std::move(*left));
  if (auto ok = confine(c, options); !ok) co_return Refusal(std::move(ok.error()));
  auto id = service::mirror::start_job(c.service, std::move(options));
  if (!id) co_return tool_error(id.error());
  // The job is read back after the start so that the answer is built by the same function that
  // mirror_status and list_mirrors use.
  auto job = service::mirror::get_job(*c.service, *id);
  if (!job) co_return tool_error(job.error());
  json::Value answer = mirror_job_answer(*job, false);
  answer.set("next", "mirror_status {job_id, wait_seconds: 30}");
  // Only the wget branch fills warnings; without any, the key is left out.
  if (!warnings.empty()) {
    json::Value::Array list;
    for (auto& w : warnings) list.emplace_back(std::move(w));
    answer.set("warnings", std::move(list));
  }
  co_return answer;
}

#pragma GCC diagnostic pop

asio::awaitable<ToolOutcome> mirror_status(ToolContext c, MirrorJobParams p) {
  const std::string id = trimmed(p.job_id);
  // The wait is capped: 600 seconds become 120. An absent value gives 0, so the deadline has
  // passed by the first check and the state is answered at once. The steady clock keeps changes of
  // the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min<std::uint64_t>(p.wait_seconds.value_or(0), 120));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // The job is read afresh in each round and before any waiting, so a finished job is answered
    // without delay and an unknown id is an error straight away.
    auto job = service::mirror::get_job(*c.service, id);
    if (!job) co_return tool_error(job.error());
    // Running out of time or a cancelled call is no error: the client gets the job as it stands.
    // Ending the wait does not stop the job itself; cancel_mirror is for that.
    if (job->status != core::MirrorJobStatus::Running || std::chrono::steady_clock::now() >= deadline ||
        c.is_cancelled())
      co_return mirror_job_answer(*job, true);
    // The coroutine is suspended between reads and does not block its thread. The deadline is only
    // tested after a full pause, so a wait of 1 second ends after about 1.2.
    timer.expires_after(std::chrono::milliseconds(300));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<ToolOutcome> list_mirrors(ToolContext c) {
  auto jobs = service::mirror::list_jobs(*c.service);
  json::Value::Array list;
  // At most 50 jobs are listed, but `total` counts them all: 80 jobs give 50 entries and a total
  // of 80.
  for (std::size_t i = 0; i < jobs.size() && i < 50; ++i) list.push_back(mirror_job_answer(jobs[i], false));
  co_return json::Value::Object{{"total", static_cast<std::uint64_t>(jobs.size())}, {"mirrors", std::move(list)}};
}

asio::awaitable<ToolOutcome> cancel_mirror(ToolContext c, MirrorJobParams p) {
  const std::string id = trimmed(p.job_id);
  if (auto ok = service::mirror::cancel_job(*c.service, id); !ok) co_return tool_error(ok.error());
  // Success means that the request was accepted, hence "cancelling"; mirror_status shows when the
  // job has left the running state.
  co_return json::Value::Object{{"job_id", id}, {"cancelling", true}};
}

}  // namespace

void add_mirror_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<MirrorSiteParams>(bodies, context, "mirror_site", mirror_site);
  add_tool<MirrorJobParams>(bodies, context, "mirror_status", mirror_status);
  // list_mirrors takes no parameters, so it is registered without a parameter type.
  add_plain_tool(bodies, context, "list_mirrors", list_mirrors);
  add_tool<MirrorJobParams>(bodies, context, "cancel_mirror", cancel_mirror);
}

}  // namespace brinvalk::mcp::tools
