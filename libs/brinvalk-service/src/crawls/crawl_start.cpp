#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/config/url_patterns.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/parse/custom.hpp"
#include "brinvalk/service/analyzer.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

bool active(core::CrawlState s) {
  return s == core::CrawlState::Running || s == core::CrawlState::Paused || s == core::CrawlState::Analysing;
}

// Drops an empty placeholder this start claimed but could not fill.
void release_claim(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec) fs::remove(path, ec);
}

crawler::EngineTuning launch_tuning() {
  crawler::EngineTuning t;
  t.max_urls_per_depth.reset();
  t.writer_flush_interval = std::chrono::milliseconds(150);
  t.progress_interval = std::chrono::milliseconds(250);
  t.idle_poll_interval = std::chrono::milliseconds(20);
  t.writer_batch_size = 100;
  return t;
}

void shutdown_detached(std::shared_ptr<CrawlRenderer> renderer) {
  if (!renderer) return;
  auto rt = core::async::RuntimeHandle::current();
  if (!rt) return;
  rt->spawn([](std::shared_ptr<CrawlRenderer> r) -> asio::awaitable<void> { co_await r->shutdown(); }(
      std::move(renderer)));
}

// Steps 15 to 25 of a launch; the caller handles `starting` and `last_error`.
// `building` is set once the refusals are behind: a refused start leaves the
// renderer slot to the run that holds it.
asio::awaitable<Status> launch_steps(std::shared_ptr<Service> service, CrawlHandle crawl, bool fresh,
                                     bool& building) {
  {
    std::lock_guard lock(crawl->crawler_mu);
    if (crawl->analysing || (crawl->crawler && active(crawler::engine::current_state(*crawl->crawler))))
      co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is already running", crawl->id)));
  }
  // One writer per crawl file, across processes: another process running
  // this crawl, or keeping it open to write, holds it; running is not all
  // it may be doing, so the refusal names the hold.
  auto claim_job = [store = crawl->store]() -> Result<bool> {
    auto claimed = store->claim_writer();
    if (!claimed) return unexpected(error::from_store_error(claimed.error()));
    return *claimed;
  };
  auto writing = job_result(co_await core::async::run_blocking(std::move(claim_job)));
  if (!writing) co_return unexpected(writing.error());
  if (!*writing) co_return unexpected(ServiceError::conflict(store::written_elsewhere_text(crawl->store->path())));
  building = true;
  crawl->set_last_error(std::nullopt);
  {
    std::lock_guard lock(crawl->start_check_mu);
    crawl->start_failures.reset();
  }
  crawl->failed_hooks->clear();
  core::CrawlConfig config = crawl->store->config();

  std::shared_ptr<crawler::RenderSeam> render = std::make_shared<crawler::NoRender>();
  core::CrawlConfig fetch_config = config;
  if (config.render == core::RenderMode::JavaScript) {
    // Named: g++ 12 destroys a temporary among the arguments of an awaited call twice.
    std::optional<std::string> proxy = config.proxy;
    std::optional<CrawlEventSender> events = crawl->events;
    auto browser = co_await service->seams().chromium->ensure_installed(*service, std::move(proxy), std::move(events));
    if (!browser) co_return unexpected(browser.error());
    auto renderer = co_await service->seams().renderer->start_renderer(*browser, config);
    if (!renderer) co_return unexpected(renderer.error());
    render = (*renderer)->render_seam(config);
    // A page is asked for twice, by the fetch and by the browser: with the
    // browser's own user agent both times when the crawl names none, or a
    // page that varies by it reads as changed by its scripts.
    if (core::trim_unicode_ws(config.user_agent).empty())
      if (auto ua = (*renderer)->user_agent()) fetch_config.user_agent = std::move(*ua);
    std::shared_ptr<CrawlRenderer> earlier;
    {
      std::lock_guard lock(crawl->renderer_mu);
      earlier = std::exchange(crawl->renderer, std::move(*renderer));
    }
    shutdown_detached(std::move(earlier));
  }

  auto client = fetch::open_http_client(fetch_config, service->seams().fetch_hooks);
  if (!client) co_return unexpected(error::from_store_error(client.error()));
  auto seams = crawler::make_crawl_seams(std::move(client), std::make_shared<crawler::PageParserSeam>(),
                                         std::make_shared<Analyzer>(crawl->store, crawl->plugin_db, service->plugins,
                                                                    crawl->failed_hooks),
                                         render);
  std::shared_ptr<store::StoreSeam> store = crawl->store;
  auto rt = core::async::RuntimeHandle::current();
  if (!rt) co_return unexpected(ServiceError::internal("no async runtime runs the crawl"));

  // The run before this one has stopped, but its supervision may not have
  // stored its final time yet: its engine still knows it.
  std::optional<crawler::Crawler> previous;
  double previous_base = 0;
  {
    std::lock_guard lock(crawl->crawler_mu);
    previous = crawl->crawler;
    previous_base = crawl->secs_before_run;
  }
  struct Before {
    std::uint64_t errors = 0, pages = 0;
    double secs = 0;
  };
  auto before_job = [store = crawl->store, previous, previous_base]() -> Before {
    auto errors = store->error_page_count();
    auto secs = store->elapsed_secs();
    auto pages = store->flush_and_count();
    double stored = secs && *secs ? static_cast<double>(**secs) : 0;
    double total = previous ? active_secs_after(previous_base, *previous) : 0;
    return {errors ? *errors : 0, pages ? *pages : 0, std::max(stored, total)};
  };
  Before before;
  if (auto read = co_await core::async::run_blocking(std::move(before_job))) before = *read;
  const double secs_before = before.secs;

  std::optional<crawler::Crawler> engine;
  if (fresh) {
    engine.emplace(crawler::engine::new_crawler(store, config, std::move(seams), launch_tuning()));
  } else {
    auto prepared = crawler::engine::new_crawler_prepared(store, config, std::move(seams), launch_tuning());
    if (!prepared) co_return unexpected(error::from_store_error(prepared.error()));
    engine.emplace(std::move(*prepared));
  }
  engine->with_runtime(*rt);
  auto events = crawler::subscribe_crawl_events(*engine);
  {
    // With the engine they belong to: a launch that fails before this
    // leaves the earlier run's figures.
    std::lock_guard lock(crawl->crawler_mu);
    crawl->crawler = *engine;
    crawl->errors_before_run = before.errors;
    crawl->pages_before_run = before.pages;
    crawl->secs_before_run = secs_before;
  }
  rt->spawn(supervise_crawl(crawl->id, service, crawl, std::move(events), {engine->shared_state(), secs_before}));
  if (auto ok = crawler::engine::run_crawler(*engine); !ok) co_return unexpected(error::from_store_error(ok.error()));
  co_return Status{};
}

}  // namespace

Status check_crawl_limits(const core::CrawlConfig& config) {
  // Set from a screen, a profile or a file: the run would fetch no page and
  // end as if the site had none.
  if (config.max_urls == 0u)
    return unexpected(ServiceError::invalid_input(
        "max_urls is 0, so the crawl would fetch no page: leave it unset for no limit"));
  // Each concurrent request is a worker of its own: a count from a schedule,
  // a profile or an agent far above this would exhaust the memory first.
  if (config.threads > core::kMaxThreads)
    return unexpected(ServiceError::invalid_input(
        fmt::format("threads must be at most {} (it has {})", core::kMaxThreads, config.threads)));
  // A profile or a schedule's configuration may hold a pattern that no screen
  // checked; the engine would treat it as matching nothing.
  if (auto bad = core::url_pattern_error(config)) return unexpected(ServiceError::invalid_input(std::move(*bad)));
  // A search pattern that does not compile would find nothing and report its
  // rule as not met on every page; two rules of one name share one result.
  if (auto bad = parse::custom_rules_error(config.custom_searches, config.custom_extractors))
    return unexpected(ServiceError::invalid_input(std::move(*bad)));
  // The crawl file keeps these patterns for good: one that does not compile
  // would make every issue count, issue list and health score of the crawl
  // fail, with no way to correct it afterwards.
  for (const auto& pattern : config.issue_exclude_url_patterns) {
    if (core::trim_unicode_ws(pattern).empty()) continue;
    if (auto re = queries::compile_exclude_pattern(pattern); !re) {
      auto e = re.error();
      e.message = "issue_exclude_url_patterns: " + e.message;
      return unexpected(std::move(e));
    }
  }
  return Status{};
}

namespace {

// A launch whose crawl is marked as being started: clears the mark at its end.
asio::awaitable<Status> launch_marked(std::shared_ptr<Service> service, CrawlHandle crawl, bool fresh) {
  bool building = false;
  auto launched = co_await launch_steps(service, crawl, fresh, building);
  if (!launched && building) {
    std::shared_ptr<CrawlRenderer> renderer;
    {
      std::lock_guard lock(crawl->renderer_mu);
      renderer = std::exchange(crawl->renderer, nullptr);
    }
    shutdown_detached(std::move(renderer));
  }
  crawl->starting = false;
  if (!launched && building) crawl->set_last_error(launched.error().message);
  co_return launched;
}

}  // namespace

asio::awaitable<Status> launch_crawl(std::shared_ptr<Service> service, CrawlHandle crawl, bool fresh) {
  // A refused start says nothing about the crawl: the run in progress keeps
  // its own last error.
  if (crawl->starting.exchange(true))
    co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is already starting", crawl->id)));
  co_return co_await launch_marked(std::move(service), std::move(crawl), fresh);
}

asio::awaitable<Result<std::string>> start_crawl(std::shared_ptr<Service> service, core::CrawlConfig config,
                                                 std::optional<std::string> name,
                                                 std::optional<fs::path> list_file) {
  if (list_file) {
    auto read_job = [path = *list_file, max = config.max_url_length] { return read_list_file_task(path, max); };
    auto read = job_result(co_await core::async::run_blocking(std::move(read_job)));
    if (!read) co_return unexpected(read.error());
    config.start_urls = std::move(*read);
    config.mode = core::CrawlMode::List;
  }
  drop_blank_urls(config.start_urls);
  if (config.start_urls.empty())
    co_return unexpected(ServiceError::invalid_input("at least one start URL is required"));
  const bool list_mode = config.mode == core::CrawlMode::List;
  if (auto ok = list_mode ? check_list_urls(config.start_urls) : check_start_urls(config.start_urls); !ok)
    co_return unexpected(ok.error());
  if (auto ok = take_start_url_credentials(config); !ok) co_return unexpected(ok.error());
  if (auto ok = check_crawl_limits(config); !ok) co_return unexpected(ok.error());
  {
    // Its settings are checked by opening a client, which the start URLs take
    // no part in: a list's million would be copied and parsed for nothing.
    auto start_urls = std::exchange(config.start_urls, {});
    auto client = fetch::open_http_client(config, service->seams().fetch_hooks);
    config.start_urls = std::move(start_urls);
    if (!client) co_return unexpected(error::from_store_error(client.error()));
  }

  auto stem = crawl_file_stem(service->clock().now(), crawl_label(name, config));
  auto folder = service->data_dir() / "crawls";
  auto create_job = [folder, stem, config]() -> Result<std::pair<fs::path, std::shared_ptr<store::CrawlStore>>> {
    auto path = claim_crawl_file(folder, stem);
    if (!path) return unexpected(path.error());
    auto findings = find_inherited_findings(config, folder);
    retain_issue_rules(findings);
    auto store = create_crawl_file_task(*path, config, findings);
    if (!store) release_claim(*path);
    settle_claim(*path);
    if (!store) return unexpected(store.error());
    return std::pair{*path, std::move(*store)};
  };
  auto created = job_result(co_await core::async::run_blocking(std::move(create_job)));
  if (!created) co_return unexpected(created.error());

  auto register_job = [service, path = created->first, store = created->second]() mutable -> Result<CrawlHandle> {
    auto h = register_open_crawl(*service, path, std::move(store), true);
    if (h) settings::add_recent_crawl(*service, (*h)->path);
    return h;
  };
  created->second.reset();
  auto crawl = job_result(co_await core::async::run_blocking(std::move(register_job)));
  if (!crawl) co_return unexpected(crawl.error());
  broadcast_event(*service, event::CrawlOpened{(*crawl)->id});

  auto launched = co_await launch_marked(service, *crawl, true);
  if (!launched) co_return unexpected(launched.error());
  co_return (*crawl)->id;
}

}  // namespace brinvalk::service::crawls
