#include "brinvalk/crawler/client_seams.hpp"


#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/robots_cache.hpp"
#include "brinvalk/fetch/transfer_cancel.hpp"
#include "seams/request_gate.hpp"

namespace brinvalk::crawler {

namespace async = core::async;

namespace {

// A robots.txt that answered a server error refuses everything.
bool robots_refuse(const fetch::RobotsEntry& robots, std::string_view url) {
  return robots.server_error || (robots.rules && !robots.rules->allowed(url));
}

// Blocking: a robots.txt not fetched yet is fetched first.
bool robots_allow(fetch::FetchClient& client, std::string_view url) {
  auto origin = core::url_utils::origin_of(url);
  if (!origin) return true;
  auto entry = fetch::robots_for_origin(client, *origin);
  return !entry || !robots_refuse(*entry, url);
}

}  // namespace

// Jobs are named before they are awaited: GCC 12 destroys a temporary among
// the arguments of an awaited call twice.

ClientFetchSeam::ClientFetchSeam(std::shared_ptr<fetch::FetchClient> client) : client_(std::move(client)) {
  if (client_ && client_->config().mode == core::CrawlMode::Site) {
    core::CrawlConfig scope = client_->config();
    scope.include.clear();
    scope.crawl_outside_start_folder = true;
    redirect_scope_ = std::make_shared<const core::url_utils::UrlScope>(scope);
  }
}

asio::awaitable<core::FetchResult> ClientFetchSeam::fetch_page(std::string url) {
  auto job = [client = client_, url] { return fetch::fetch_with_retries(*client, url); };
  auto out = co_await async::run_blocking(std::move(job));
  if (out) co_return std::move(*out);
  core::FetchResult failed;
  failed.url = url;
  failed.final_url = url;
  failed.error = std::pair{core::FetchErrorKind::Other, out.error().display()};
  co_return failed;
}

asio::awaitable<core::FetchResult> ClientFetchSeam::fetch_page_in_slot(std::string url, FetchSlot& slot) {
  auto page = std::make_shared<fetch::PageFetch>(*client_, url);
  // The worker asks the URL policy and robots.txt about the URL it claims;
  // the hops of a redirect are asked here, before they are requested.
  const bool respect = client_->config().robots == core::RobotsMode::Respect;
  if (respect || redirect_scope_)
    page->follow_redirects_only_to([client = client_, scope = redirect_scope_, respect](std::string_view target) {
      if (scope && !scope->should_crawl_url(target)) return false;
      return !respect || robots_allow(*client, target);
    });
  for (;;) {
    // A name lookup can take seconds (a dead domain, a dropped query): the
    // URL waits for it without a slot and without a thread.
    if (page->needs_lookup()) {
      slot.give_back();
      core::async::Notify& ended = client_->lookup_ended();
      for (;;) {
        auto ticket = ended.ticket();
        page->start_lookup();
        if (!page->needs_lookup()) break;
        co_await ended.wait(ticket);
      }
    }
    co_await slot.take();
    if (slot.held_through_pause()) page->pace_again();
    // The task waits for the job (a blocking job is not cancelled), so the
    // slot outlives it.
    auto step = [page, &slot] {
      if (auto* gate = dynamic_cast<RequestGate*>(&slot)) gate->before_request();
      fetch::TransferCancelScope dropped(slot.dropped());
      std::pair<std::optional<fetch::TimePoint>, core::FetchResult> out{page->advance(), {}};
      if (!out.first) {
        out.second = page->take_result();
        slot.fetched(out.second);
      }
      return out;
    };
    auto until = co_await async::run_blocking(std::move(step));
    if (!until) {
      core::FetchResult failed;
      failed.url = url;
      failed.final_url = url;
      failed.error = std::pair{core::FetchErrorKind::Other, until.error().display()};
      co_return failed;
    }
    if (!until->first) co_return std::move(until->second);
    // The rate limit is every host's: its turn waited for without the place
    // lets no other URL go sooner, it only lets more URLs take turns ahead,
    // and each other request (a sitemap's) then waits behind all of them.
    if (!page->waits_for_limiter()) slot.give_back();
    co_await wait_until(*until->first);
  }
}

std::optional<core::FetchResult> ClientFetchSeam::known_result(std::string_view url) {
  return fetch::known_unresolvable(*client_, url);
}

asio::awaitable<void> ClientFetchSeam::wait_until(fetch::TimePoint until) {
  if (&client_->clock() == fetch::system_clock().get()) {
    asio::steady_timer timer(co_await asio::this_coro::executor, until);
    co_await timer.async_wait(asio::use_awaitable);
    co_return;
  }
  auto sleep = [client = client_, until] { client->clock().sleep_until(until); };
  (void)co_await async::run_blocking(std::move(sleep));
}

asio::awaitable<bool> ClientFetchSeam::fetch_robots(std::string url, const std::atomic<bool>* dropped) {
  if (client_->config().robots == core::RobotsMode::Ignore) co_return true;
  auto origin = core::url_utils::origin_of(url);
  if (!origin) co_return true;
  std::shared_ptr<const fetch::RobotsEntry> known;
  {
    std::lock_guard lock(robots_mu_);
    if (auto it = robots_known_.find(*origin); it != robots_known_.end()) known = it->second;
  }
  if (!known) {
    auto job = [client = client_, origin = *origin, dropped] {
      fetch::TransferCancelScope scope(dropped);
      return fetch::robots_for_origin(*client, origin);
    };
    auto entry = co_await async::run_blocking(std::move(job));
    if (!entry || !*entry) co_return true;
    known = *entry;
    std::lock_guard lock(robots_mu_);
    robots_known_.emplace(*origin, known);
  }
  if (!robots_refuse(*known, url)) co_return true;
  std::lock_guard lock(client_->robots_blocked_mu);
  client_->robots_blocked.insert(url);
  co_return false;
}

std::optional<std::string> ClientFetchSeam::robots_refusal(std::string_view url) {
  auto origin = core::url_utils::origin_of(url);
  if (!origin) return std::nullopt;
  std::lock_guard lock(robots_mu_);
  auto it = robots_known_.find(*origin);
  if (it == robots_known_.end() || !it->second->server_error) return std::nullopt;
  return "robots.txt answered HTTP " + std::to_string(it->second->status);
}

asio::awaitable<core::SiteFacts> ClientFetchSeam::fetch_llms_txt(std::string origin, const std::atomic<bool>* dropped) {
  core::SiteFacts facts;
  facts.origin = origin;
  if (auto robots_origin = core::url_utils::origin_of(origin)) {
    auto robots_job = [client = client_, o = *robots_origin, dropped] {
      fetch::TransferCancelScope scope(dropped);
      return fetch::robots_for_origin(*client, o);
    };
    auto entry = co_await async::run_blocking(std::move(robots_job));
    if (entry && *entry) facts.robots_txt = (*entry)->text;
  }
  // Its waits (a Retry-After among them) hold no thread.
  FreeSlot slot(dropped);
  const std::string llms_url = origin + "/llms.txt";
  facts.llms_txt_status = (co_await fetch_page_in_slot(llms_url, slot)).status;
  co_return facts;
}

CrawlSeams make_crawl_seams(core::Result<std::shared_ptr<fetch::FetchClient>> client,
                            std::shared_ptr<ParseSeam> parse, std::shared_ptr<AnalysisSeam> analysis,
                            std::shared_ptr<RenderSeam> render) {
  CrawlSeams seams;
  if (client) seams.fetch = std::make_shared<ClientFetchSeam>(std::move(*client));
  else seams.fetch = tl::unexpected(client.error().display());
  seams.parse = std::move(parse);
  seams.analysis = std::move(analysis);
  seams.url = std::make_shared<CoreUrlSeam>();
  seams.render = std::move(render);
  return seams;
}

}  // namespace brinvalk::crawler
