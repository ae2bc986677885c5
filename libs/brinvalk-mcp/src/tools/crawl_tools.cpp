// The crawl lifecycle tools: start, status, pause, stop, resume, analyse,
// and the catalogue of stored crawls (list, open, delete).
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/config/url_patterns.hpp"
#include "brinvalk/mcp/input_checks.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/files.hpp"
#include "tools/crawl_answers.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using core::CrawlState;
using service::ServiceError;

constexpr std::string_view kStartNext = "crawl_status {crawl_id, wait_seconds: 30} until state is finished, then list_issues";

bool live(CrawlState s) { return s == CrawlState::Running || s == CrawlState::Paused || s == CrawlState::Analysing; }

// The engine of an open crawl, if it has one.
std::optional<crawler::Crawler> engine_of(service::OpenCrawlHandle& crawl) {
  std::lock_guard lock(crawl.crawler_mu);
  return crawl.crawler;
}

asio::awaitable<service::Result<service::crawls::OpenCrawlSummary>> summary_of(const ToolContext& c,
                                                                              const std::string& id) {
  auto handle = service::crawls::get_open_crawl(*c.service, id);
  if (!handle) co_return service::unexpected(handle.error());
  co_return co_await service::crawls::summarize_open_crawl(*handle);
}

// The status object, with the issue counts when the state has them.
asio::awaitable<ToolOutcome> status_with_counts(const ToolContext& c, const std::string& id) {
  auto summary = co_await summary_of(c, id);
  if (!summary) co_return tool_error(summary.error());
  json::Value answer = crawl_status_value(*summary);
  auto state = summary->state;
  auto job = [svc = c.service, state](service::OpenCrawlHandle& h) {
    return service::Result<std::optional<json::Value>>(issue_counts_value(*svc, h, state));
  };
  auto counts = co_await on_open_crawl(c, id, std::move(job));
  if (counts && *counts) answer.set("issue_counts", std::move(**counts));
  co_return answer;
}
#pragma GCC diagnostic pop

// Steps of start_crawl before any file is touched; the errors are bare.
tl::expected<core::CrawlConfig, std::string> start_config(const ToolContext& c, const StartCrawlParams& p) {
  core::CrawlConfig config = core::default_crawl_config();
  if (p.profile) {
    auto loaded = service::settings::load_profile(*c.service, *p.profile);
    if (!loaded) return tl::unexpected(format_tool_error(loaded.error()));
    config = std::move(*loaded);
  }
  if (p.overrides) {
    auto merged = apply_config_overrides("CrawlConfig", config, *p.overrides);
    if (!merged) return tl::unexpected(std::move(merged.error()));
    // A masked value sent back as get_config showed it keeps the profile's.
    core::keep_masked_secrets(*merged, config);
    if (auto left = masked_secret_refusal(*merged)) return tl::unexpected(std::move(*left));
    config = std::move(*merged);
  }
  std::vector<std::string> urls;
  std::vector<std::string> given;
  if (p.url) given.push_back(*p.url);
  if (p.urls) given.insert(given.end(), p.urls->begin(), p.urls->end());
  for (const auto& u : given) {
    if (core::trim_unicode_ws(u).empty()) return tl::unexpected(std::string("empty URL"));
    auto url = normalize_http_url(u);
    if (!url) return tl::unexpected(std::move(url.error()));
    urls.push_back(std::move(*url));
  }
  if (!urls.empty()) config.start_urls = std::move(urls);
  if (p.mode) config.mode = *p.mode == CrawlModeParam::List ? core::CrawlMode::List : core::CrawlMode::Site;
  else if (p.list_file) config.mode = core::CrawlMode::List;
  if (config.start_urls.empty() && !p.list_file)
    return tl::unexpected(std::string("give `url`, `urls` or `list_file` (or a `profile` that has start_urls)"));
  if (p.max_urls) config.max_urls = *p.max_urls == 0 ? std::nullopt : std::optional(*p.max_urls);
  else if (!config.max_urls) config.max_urls = 10000;
  if (p.max_depth) config.max_depth = *p.max_depth;
  if (p.render_js) config.render = *p.render_js ? core::RenderMode::JavaScript : core::RenderMode::TextOnly;
  if (p.threads) {
    if (*p.threads < 1 || *p.threads > 64) return tl::unexpected(std::string("threads must be between 1 and 64"));
    config.threads = static_cast<std::size_t>(*p.threads);
  }
  if (p.robots)
    config.robots = *p.robots == RobotsParam::Respect  ? core::RobotsMode::Respect
                    : *p.robots == RobotsParam::Ignore ? core::RobotsMode::Ignore
                                                       : core::RobotsMode::IgnoreButReport;
  if (p.include) config.include = *p.include;
  if (p.exclude) config.exclude = *p.exclude;
  if (p.user_agent && !core::trim_unicode_ws(*p.user_agent).empty()) config.user_agent = *p.user_agent;
  // Whether the patterns came as parameters, overrides or from the profile:
  // a broken one would quietly narrow the crawl to its start URLs, or refuse
  // every URL.
  if (auto bad = core::url_pattern_error(config)) return tl::unexpected(std::move(*bad));
  return config;
}

// The URLs of a list file inside the import folder (when one is set).
asio::awaitable<tl::expected<std::vector<std::string>, std::string>> list_file_urls(const ToolContext& c,
                                                                                     std::string path,
                                                                                     std::size_t max_url_length) {
  if (auto inside = check_import_path(path, service::settings::snapshot(*c.service).mcp.import_dir); !inside)
    co_return tl::unexpected(std::move(inside.error()));
  // A pipe or a device would keep the read waiting, or reading, for ever.
  std::error_code ec;
  if (auto status = fs::status(path, ec); !ec && fs::exists(status) && !fs::is_regular_file(status))
    co_return tool_error(ServiceError::invalid_input(path + " is not a file: pass the path of a URL list file"));
  auto read_job = [path = fs::path(path), max_url_length] {
    return service::crawls::read_list_file_task(path, max_url_length);
  };
  auto read = service::job_result(co_await c.runtime.run_blocking(std::move(read_job)));
  if (!read) co_return tool_error(read.error());
  co_return std::move(*read);
}

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<ToolOutcome> start_crawl(ToolContext c, StartCrawlParams p) {
  auto config = start_config(c, p);
  if (!config) co_return tl::unexpected(std::move(config.error()));
  // As the crawl keeps them: a login written into a URL is not shown.
  json::Value::Array shown;
  for (const auto& url : config->start_urls) shown.emplace_back(core::url_without_credentials(url));
  const bool list = config->mode == core::CrawlMode::List;
  if (p.list_file) {
    auto urls = co_await list_file_urls(c, *p.list_file, config->max_url_length);
    if (!urls) co_return tl::unexpected(std::move(urls.error()));
    config->start_urls = std::move(*urls);
  }
  // Made before it is awaited: g++ 12 destroys temporaries of a co_await
  // expression twice.
  auto start = service::crawls::start_crawl(c.service, std::move(*config), p.name, std::nullopt);
  auto started = co_await std::move(start);
  if (!started) co_return tool_error(started.error());
  auto summary = co_await summary_of(c, *started);
  if (!summary) co_return tool_error(summary.error());
  json::Value answer = json::Value::Object{{"crawl_id", *started}, {"state", "running"}};
  answer.set("mode", list ? "list" : "site");
  answer.set("start_urls", std::move(shown));
  answer.set("max_urls", summary->config.max_urls ? json::Value(*summary->config.max_urls) : json::Value());
  answer.set("next", kStartNext);
  co_return answer;
}

asio::awaitable<ToolOutcome> crawl_status(ToolContext c, CrawlStatusParams p) {
  const std::string id = trimmed(p.crawl_id);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min<std::uint64_t>(p.wait_seconds.value_or(0), 120));
  for (;;) {
    auto summary = co_await summary_of(c, id);
    if (!summary) co_return tool_error(summary.error());
    bool working = summary->state == CrawlState::Running || summary->state == CrawlState::Analysing;
    if (!working || std::chrono::steady_clock::now() >= deadline || c.is_cancelled())
      co_return crawl_status_value(*summary);
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<ToolOutcome> pause_crawl(ToolContext c, CrawlIdParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto handle = service::crawls::get_open_crawl(*c.service, id);
  if (!handle) co_return tool_error(handle.error());
  auto engine = engine_of(**handle);
  if (!engine || crawler::engine::current_state(*engine) != CrawlState::Running)
    co_return tool_error(ServiceError::conflict(fmt::format("crawl '{}' is not running", id)));
  if (!crawler::engine::pause_crawl(*engine))
    co_return tool_error(ServiceError::conflict(fmt::format("crawl '{}' is stopping", id)));
  co_return json::Value::Object{{"crawl_id", id}, {"state", "paused"}};
}

asio::awaitable<ToolOutcome> stop_crawl(ToolContext c, CrawlIdParams p) {
  const std::string id = trimmed(p.crawl_id);
  if (auto stopped = service::crawls::stop_crawl(*c.service, id); !stopped) co_return tool_error(stopped.error());
  co_return json::Value::Object{{"crawl_id", id},
                                {"stopped", true},
                                {"next", "run_analysis {crawl_id} to compute issues for the pages crawled so far"}};
}

asio::awaitable<ToolOutcome> resume_crawl(ToolContext c, ResumeCrawlParams p) {
  std::string id;
  if (p.crawl_id) {
    id = trimmed(*p.crawl_id);
  } else if (p.path) {
    auto path = path_param(*p.path);
    if (!path) co_return tl::unexpected(std::move(path.error()));
    auto opened = co_await service::crawls::open_crawl(c.service, *path);
    if (!opened) co_return tool_error(opened.error());
    id = std::move(*opened);
  } else {
    co_return tl::unexpected(std::string("give `crawl_id` or `path`"));
  }
  // A paused engine goes on in the same run, its counters and time with it.
  if (auto handle = service::crawls::get_open_crawl(*c.service, id); handle) {
    if (auto engine = engine_of(**handle); engine && crawler::engine::current_state(*engine) == CrawlState::Paused &&
                                           crawler::engine::resume_crawl(*engine)) {
      co_return json::Value::Object{{"crawl_id", id}, {"state", "running"}, {"next", "crawl_status {crawl_id, wait_seconds: 30}"}};
    }
  }
  auto resumed = co_await service::crawls::resume_crawl(c.service, id);
  if (!resumed) co_return tool_error(resumed.error());
  co_return json::Value::Object{{"crawl_id", id}, {"state", "running"}, {"next", "crawl_status {crawl_id, wait_seconds: 30}"}};
}

asio::awaitable<ToolOutcome> run_analysis(ToolContext c, CrawlIdParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto analysed = co_await service::crawls::run_analysis(c.service, id);
  if (!analysed) co_return tool_error(analysed.error());
  auto summary = co_await summary_of(c, id);
  if (!summary) co_return tool_error(summary.error());
  co_return crawl_status_value(*summary);
}

asio::awaitable<ToolOutcome> list_crawls(ToolContext c, ListCrawlsParams p) {
  const std::uint64_t limit = page_limit(p.limit, 30, 200);
  auto entries = co_await service::crawls::list_crawls(c.service);
  if (!entries) co_return tool_error(entries.error());
  // A file SQLite refuses is no crawl an agent can open: listing it as an
  // idle crawl of 1970 would send it to open_crawl for an error.
  std::erase_if(*entries, [](const service::crawls::CrawlListEntry& e) { return e.damaged.has_value(); });
  json::Value::Array rows;
  for (const auto& e : *entries) {
    if (rows.size() >= limit) break;
    json::Value row = json::Value::Object{
        {"crawl_id", e.id ? json::Value(*e.id) : json::Value()},
        {"name", e.name},
        {"open", e.open},
        {"state", crawl_state_word(static_cast<CrawlStateWord>(e.state))},
        {"pages", e.pages},
        {"start_url", e.start_url},
        {"created", core::format_instant(e.created)},
        {"path", e.path.string()},
        {"size_bytes", e.size_bytes},
    };
    truncate_json_strings(row, 300);
    rows.push_back(std::move(row));
  }
  const std::uint64_t returned = rows.size();
  co_return json::Value::Object{{"total", static_cast<std::uint64_t>(entries->size())},
                                {"returned", returned},
                                {"crawls", std::move(rows)}};
}

asio::awaitable<ToolOutcome> open_crawl(ToolContext c, OpenCrawlParams p) {
  auto path = path_param(p.path);
  if (!path) co_return tl::unexpected(std::move(path.error()));
  auto id = co_await service::crawls::open_crawl(c.service, *path);
  if (!id) co_return tool_error(id.error());
  co_return co_await status_with_counts(c, *id);
}

// An open crawl whose file is that path (its file may be gone: closing it is still a delete).
bool open_at(service::Service& service, const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  std::lock_guard lock(service.open_crawls_mu);
  return std::any_of(service.open_crawls.begin(), service.open_crawls.end(),
                     [&](const auto& entry) { return entry.second->path == canonical; });
}

asio::awaitable<ToolOutcome> delete_crawl(ToolContext c, DeleteCrawlParams p) {
  if (!p.confirm)
    co_return tl::unexpected(std::string("deleting a crawl cannot be undone: call again with confirm=true if you are sure"));
  fs::path target;
  if (p.crawl_id) {
    const std::string id = trimmed(*p.crawl_id);
    auto handle = service::crawls::get_open_crawl(*c.service, id);
    if (!handle) co_return tool_error(handle.error());
    if (auto engine = engine_of(**handle);
        (*handle)->starting || (*handle)->analysing || (engine && live(crawler::engine::current_state(*engine))))
      co_return tool_error(ServiceError::conflict(fmt::format("crawl '{}' is running; stop it first", id)));
    target = (*handle)->path;
    handle->reset();  // the close waits for every holder to let go
  } else if (p.path) {
    auto path = path_param(*p.path);
    if (!path) co_return tl::unexpected(std::move(path.error()));
    target = std::move(*path);
    // A file there must open as a crawl of this version: a damaged one is
    // left for the user to look at. What a killed start left goes as the
    // other commands let it go.
    std::error_code ec;
    if (fs::exists(target, ec)) {
      if (!service::crawls::left_by_a_start(target)) {
        auto peek_job = [file = target.string()] { return store::peek_crawl_config(file); };
        auto peeked = co_await c.runtime.run_blocking(std::move(peek_job));
        if (!peeked) co_return tool_error(service::error::from_job_failure(peeked.error()));
        if (!*peeked) co_return tool_error(service::error::from_store_error(peeked->error()));
      }
    } else if (!open_at(*c.service, target)) {
      // Nothing there to delete: a mistyped path is not reported as deleted.
      co_return tool_error(ServiceError::not_found(fmt::format("{} does not exist", target.string())));
    }
  } else {
    co_return tl::unexpected(std::string("give `crawl_id` or `path`"));
  }
  if (auto deleted = co_await service::crawls::delete_crawl(c.service, target); !deleted)
    co_return tool_error(deleted.error());
  co_return json::Value::Object{{"deleted", true}};
}

}  // namespace

void add_crawl_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<StartCrawlParams>(bodies, context, "start_crawl", start_crawl);
  add_tool<CrawlStatusParams>(bodies, context, "crawl_status", crawl_status);
  add_tool<CrawlIdParams>(bodies, context, "pause_crawl", pause_crawl);
  add_tool<ResumeCrawlParams>(bodies, context, "resume_crawl", resume_crawl);
  add_tool<CrawlIdParams>(bodies, context, "stop_crawl", stop_crawl);
  add_tool<CrawlIdParams>(bodies, context, "run_analysis", run_analysis);
  add_tool<ListCrawlsParams>(bodies, context, "list_crawls", list_crawls);
  add_tool<OpenCrawlParams>(bodies, context, "open_crawl", open_crawl);
  add_tool<DeleteCrawlParams>(bodies, context, "delete_crawl", delete_crawl);
}

}  // namespace brinvalk::mcp::tools
