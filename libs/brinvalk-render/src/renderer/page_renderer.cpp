#include "brinvalk/render/renderer/page_renderer.hpp"

#include <algorithm>
#include <set>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/render_results.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/auth.hpp"
#include "brinvalk/fetch/disposition.hpp"
#include "brinvalk/render/chromium/verify.hpp"
#include "brinvalk/render/devtools/browser_process.hpp"
#include "brinvalk/render/devtools/connection.hpp"
#include "brinvalk/render/renderer/axe.hpp"
#include "brinvalk/render/renderer/page_events.hpp"
#include "devtools/lone_surrogates.hpp"
#include "devtools/memory_watch.hpp"
#include "guard_proxy.hpp"
#include "protocol_json.hpp"
#include "request_filter.hpp"
#include "scripts.hpp"

namespace brinvalk::render {

namespace asio = boost::asio;
namespace json = core::json;
using Clock = std::chrono::steady_clock;
using devtools::Connection;
using devtools::Event;

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

LiveBrowser::~LiveBrowser() {
  if (connection) connection->close();
}

bool LiveBrowser::alive() const { return connection && connection->alive() && !unresponsive; }

std::optional<LiveBrowser::Tab> LiveBrowser::take_tab() {
  std::lock_guard lock(tabs_mu_);
  if (idle_tabs_.empty()) return std::nullopt;
  Tab tab = std::move(idle_tabs_.back());
  idle_tabs_.pop_back();
  return tab;
}

void LiveBrowser::give_back(Tab tab) {
  std::lock_guard lock(tabs_mu_);
  idle_tabs_.push_back(std::move(tab));
}

PageRenderer::PageRenderer(RenderOptions options) : options_(std::move(options)) {
  std::size_t pages = std::max<std::size_t>(options_.max_pages, 1);
  auto [ptx, prx] = core::async::make_channel<int>(pages);
  for (std::size_t i = 0; i < pages; ++i) (void)ptx.try_send(1);
  pages_tx_.emplace(std::move(ptx));
  pages_rx_.emplace(std::move(prx));
  auto [stx, srx] = core::async::make_channel<int>(1);
  (void)stx.try_send(1);
  slot_tx_.emplace(std::move(stx));
  slot_rx_.emplace(std::move(srx));
}

PageRenderer::~PageRenderer() {
  if (egress_) egress_->stop();
}

std::string PageRenderer::user_agent() const {
  if (auto fixed = renderer::fixed_user_agent(options_)) return *fixed;
  std::lock_guard lock(mu_);
  return browser_ && browser_->process ? renderer::headful_user_agent(browser_->process->user_agent()) : std::string();
}

int PageRenderer::browser_pid() const {
  std::lock_guard lock(mu_);
  return browser_ && browser_->process ? browser_->process->pid() : -1;
}

struct RendererAccess {
  static std::shared_ptr<LiveBrowser> current(PageRenderer& r) {
    std::lock_guard lock(r.mu_);
    return r.browser_;
  }
  static void set(PageRenderer& r, std::shared_ptr<LiveBrowser> b) {
    std::lock_guard lock(r.mu_);
    r.browser_ = std::move(b);
  }
  static core::async::ChannelReceiver<int>& pages(PageRenderer& r) { return *r.pages_rx_; }
  static const core::async::ChannelSender<int>& pages_back(PageRenderer& r) { return *r.pages_tx_; }
  static core::async::ChannelReceiver<int>& slot(PageRenderer& r) { return *r.slot_rx_; }
  static const core::async::ChannelSender<int>& slot_back(PageRenderer& r) { return *r.slot_tx_; }
  static PageRenderer& self(PageRenderer& r) { return r; }
  static const std::filesystem::path& exe(PageRenderer& r) { return r.executable_; }
  static bool sandbox(PageRenderer& r) { return r.sandbox_; }
  static std::atomic<bool>& sandbox_failed(PageRenderer& r) { return r.sandbox_failed_; }
  static const std::optional<std::string>& proxy(PageRenderer& r) { return r.proxy_url_; }
  static std::shared_ptr<SharedWarc>& warc(PageRenderer& r) { return r.warc_; }
  static std::atomic<std::uint64_t>& next_instance(PageRenderer& r) { return r.next_instance_; }
  static const std::shared_ptr<RequestGuard>& guard(PageRenderer& r) { return r.guard_; }
  static RenderStatus configure(PageRenderer& r, std::filesystem::path exe, bool sandbox,
                                std::optional<std::string> proxy) {
    r.executable_ = std::move(exe);
    r.sandbox_ = sandbox;
    // Through a configured proxy the browser connects to that proxy alone;
    // otherwise to ours, which connects only where the guard allows.
    r.guard_ = std::make_shared<RequestGuard>(!proxy, r.options_.start_hosts);
    if (!proxy) {
      auto egress = GuardProxy::start(core::async::RuntimeHandle::current()->executor(), r.guard_);
      if (!egress) return tl::unexpected(egress.error());
      r.egress_ = std::move(*egress);
    }
    r.proxy_url_ = std::move(proxy);
    return {};
  }
  static std::vector<std::string> egress_args(PageRenderer& r) {
    return r.egress_ ? r.egress_->browser_args() : std::vector<std::string>{};
  }
};

namespace {

using cdp::object;
using cdp::origin_of;
using cdp::str;

std::uint64_t whole_ms(Clock::duration d) {
  return std::uint64_t(std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count(), 0));
}

constexpr std::string_view kTabCrashed = "the page's tab crashed";
constexpr std::string_view kNotRead = "the browser had not finished reading the page";

RenderError tab_crashed() { return RenderError::protocol(std::string(kTabCrashed)); }

asio::awaitable<void> sleep_for(std::chrono::milliseconds ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, ms);
  co_await timer.async_wait(asio::use_awaitable);
}

// What a command wrapped in a caller's own limit waits past that limit.
constexpr std::chrono::milliseconds kPastLimit{5000};

// `work`'s result, or nothing when `limit` passed first. The work may refer
// to the caller's frame: whenever it is cut short (by the limit, or by the
// caller being cancelled) it is cancelled and has ended before this returns.
template <class T>
asio::awaitable<std::optional<T>> within(std::chrono::milliseconds limit, asio::awaitable<T> work) {
  auto [tx, rx] = core::async::make_channel<T>(1);
  auto run = [](asio::awaitable<T> w, core::async::ChannelSender<T> out) -> asio::awaitable<void> {
    (void)out.try_send(co_await std::move(w));
  };
  auto task = core::async::RuntimeHandle::current()->spawn(run(std::move(work), std::move(tx)));
  std::exception_ptr cancelled;
  std::optional<T> out;
  try {
    if (auto got = co_await rx.recv_for(limit)) out.emplace(std::move(*got));
  } catch (...) {
    cancelled = std::current_exception();
  }
  if (out) co_return out;
  task.abort();
  // A cancelled caller could await nothing more: wait for the work first.
  if (cancelled) co_await asio::this_coro::reset_cancellation_state();
  (void)co_await task.join();
  if (cancelled) std::rethrow_exception(cancelled);
  co_return std::nullopt;
}

// What an evaluation in the page gave.
struct Evaluated {
  std::optional<json::Value> value;
  std::optional<std::string> error;   // the page's exception
  std::optional<RenderError> failed;  // the command's failure
};

// An audit's or the performance collector's result: the value it returned
// (parsed when it is JSON text), or {"error": …}.
json::Value audit_value(const std::optional<Evaluated>& v, std::string_view timed_out) {
  auto error = [](std::string text) { return object({{"error", std::move(text)}}); };
  if (!v) return error(std::string(timed_out));
  if (v->failed) return error(v->failed->display());
  if (v->error) return error(*v->error);
  if (v->value && v->value->is_string()) {
    auto parsed = devtools::parse_chromium_json(v->value->as_string());
    return parsed ? std::move(*parsed) : error(parsed.error().message);
  }
  return v->value.value_or(json::Value());
}

// The settle wait after an action script: a plain load wait becomes a short
// network-quiet one, a long delay is cut.
WaitMode after_action(const WaitMode& mode) {
  if (std::holds_alternative<wait::Load>(mode)) return wait::NetworkIdle{300};
  if (const auto* d = std::get_if<wait::Delay>(&mode)) return wait::Delay{std::min<std::uint64_t>(d->ms, 500)};
  return mode;
}

class Page {
 public:
  Page(std::shared_ptr<LiveBrowser> browser, const RenderOptions& o, std::string url)
      : browser_(std::move(browser)), conn_(browser_->connection), filter_(browser_->filter), o_(o),
        url_(std::move(url)), state_(std::make_shared<SharedEvents>(o)) {}

  // Not over plain http to a host the crawl started at over https.
  bool credentials_allowed() const {
    auto u = core::Url::parse(url_);
    return !(u && u->scheme() == "http" && o_.https_hosts.contains(core::ascii_lowercase(u->hostname())));
  }

  // The render failed because the tab's renderer process died, not for
  // anything the page did within its limits.
  bool renderer_died() const { return renderer_died_; }

  asio::awaitable<RenderResult<RenderedPage>> render() {
    auto tab = browser_->take_tab();
    bool fresh = !tab;
    if (fresh) {
      auto opened = co_await open_tab();
      if (!opened) co_return tl::unexpected(opened.error());
      tab = std::move(*opened);
    }
    target_ = tab->target;
    session_ = tab->session;
    scope_ = std::make_shared<PageScope>(PageScope{target_, url_, origin_of(url_), credentials_allowed(), state_});
    filter_->add_frame(target_, scope_);
    struct Forget {
      RequestFilter& filter;
      PageScope& scope;
      ~Forget() { filter.forget(scope); }
    } forget{*filter_, *scope_};
    watch_events();
    auto limit = renderer::render_limit(o_);
    const auto over_memory = browser_->process->renderers_over_memory();
    auto out = co_await within(limit, steps(fresh));
    const bool over_limit = state_->crashed && browser_->process->renderers_over_memory() > over_memory;
    if (out && !*out && over_limit)
      *out = tl::unexpected(RenderError::other("the page took more than " +
                                               devtools::memory_text(o_.renderer_memory_limit) +
                                               " of memory: its renderer was stopped"));
    renderer_died_ = out && !*out && state_->crashed && !over_limit;
    // A tab whose render failed or ran out of time may be stuck: closed. A kept
    // tab leaves its page first, so that the page's unload work (its console
    // lines, requests) never lands in the next page's record; its events are
    // still read meanwhile, so that a leave-page question is answered.
    if (out && *out && co_await leave_page((**out).final_url))
      browser_->give_back(std::move(*tab));
    else
      co_await close_tab();
    conn_->unsubscribe(session_);
    if (!out)
      co_return tl::unexpected(RenderError::timeout("rendering " + url_ + " exceeded " + renderer::duration_text(limit)));
    co_return std::move(*out);
  }

 private:
  // A new tab, attached, on about:blank. Each in a window of its own: tabs
  // of one window are hidden beside the one in front, and a hidden page is
  // never painted (no paint timings, no animation frames, no lazy images).
  asio::awaitable<RenderResult<LiveBrowser::Tab>> open_tab() {
    auto blank = object({{"url", std::string("about:blank")}, {"newWindow", true}});
    auto opened = co_await within(std::chrono::milliseconds(20000), conn_->call("Target.createTarget", std::move(blank)));
    if (!opened) {
      browser_->unresponsive = true;
      co_return tl::unexpected(RenderError::timeout("opening a tab"));
    }
    auto& created = *opened;
    if (!created) {
      if (Connection::unanswered(created.error())) browser_->unresponsive = true;
      co_return tl::unexpected(created.error());
    }
    const auto* target = str(created->find("targetId"));
    if (!target) co_return tl::unexpected(RenderError::protocol("no target id"));
    target_ = *target;
    auto attach = object({{"targetId", target_}, {"flatten", true}});
    auto attached = co_await conn_->call("Target.attachToTarget", std::move(attach));
    const auto* session = attached ? str(attached->find("sessionId")) : nullptr;
    if (!session) {
      co_await close_tab();
      co_return tl::unexpected(attached ? RenderError::protocol("no session id") : attached.error());
    }
    co_return LiveBrowser::Tab{target_, *session};
  }

  // Kept only once about:blank has loaded: a page whose leaving was still
  // under way held up the next page's navigation until its limit. What a
  // page leaves in its tab (session storage, the window's name, the history)
  // is taken out too: a page rendered in a tab of its own starts without it,
  // and the next page's render would otherwise depend on which page the tab
  // rendered before.
  asio::awaitable<bool> leave_page(const std::string& final_url) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
    if (!co_await clear_session_storage(final_url, deadline)) co_return false;
    auto blank = object({{"url", std::string("about:blank")}});
    auto left = co_await within(std::chrono::milliseconds(5000), send("Page.navigate", std::move(blank)));
    if (!left || !*left || (*left)->find("errorText")) co_return false;
    if (const auto* loader = str((*left)->find("loaderId"))) {
      for (;;) {
        auto ticket = state_->changed.ticket();
        bool loaded = false;
        {
          std::lock_guard lock(state_->mu);
          loaded = state_->events.load_reached(*loader);
        }
        if (loaded) break;
        if (Clock::now() >= deadline || !conn_->alive()) co_return false;
        (void)co_await state_->changed.wait_for(ticket, std::chrono::milliseconds(15));
      }
    }
    auto named = co_await within(std::chrono::milliseconds(5000), evaluate("window.name = ''", false));
    if (!named || named->failed || named->error) co_return false;
    auto reset = co_await within(std::chrono::milliseconds(5000), send("Page.resetNavigationHistory"));
    co_return reset && *reset;
  }

  // The session storage of every origin the page's documents had. It is
  // reached through a document of the origin, so before the page is left;
  // one the page still shows that cannot be cleared keeps the tab from the
  // next page. Frames of other sites run in processes of their own, out of
  // reach, and are no part of the snapshot either. A page too busy to answer
  // in time keeps the tab too.
  asio::awaitable<bool> clear_session_storage(const std::string& final_url, Clock::time_point deadline) {
    const std::string shown = origin_of(final_url);
    std::vector<std::string> origins;
    auto add = [&origins](std::string origin) {
      if (origin.empty() || origin == "null") return;
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
    };
    add(shown);
    add(origin_of(url_));
    {
      std::lock_guard lock(state_->mu);
      for (const auto& d : state_->events.documents) add(origin_of(d.url));
    }
    for (const auto& origin : origins) {
      auto id = object({{"securityOrigin", origin}, {"isLocalStorage", false}});
      auto params = object({{"storageId", std::move(id)}});
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) co_return false;
      auto cleared = co_await within(left, send("DOMStorage.clear", std::move(params)));
      if (!cleared || (origin == shown && !*cleared)) co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> close_tab() {
    auto close = object({{"targetId", target_}});
    auto closed = co_await within(std::chrono::milliseconds(5000), conn_->call("Target.closeTarget", std::move(close)));
    if (!closed || (!*closed && Connection::unanswered(closed->error()))) browser_->unresponsive = true;
  }

  asio::awaitable<RenderResult<json::Value>> send(std::string_view method, json::Value params,
                                                  std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    if (!conn_->alive()) co_return tl::unexpected(RenderError::browser_died());
    if (state_->crashed) co_return tl::unexpected(tab_crashed());
    co_return co_await conn_->call(method, std::move(params), session_, limit);
  }
  asio::awaitable<RenderResult<json::Value>> send(std::string_view method) {
    json::Value none = json::Value::object();
    return send(method, std::move(none));
  }

  template <class F>
  auto locked(F f) {
    std::lock_guard lock(state_->mu);
    return f(state_->events);
  }

  // What every page of a tab renders under; set once, when the tab opens.
  asio::awaitable<RenderStatus> set_up() {
    static const std::vector<std::string> kDomains = {"Network.enable", "Page.enable", "Runtime.enable", "Log.enable"};
    for (const auto& domain : kDomains)
      if (auto ok = co_await send(domain); !ok) co_return tl::unexpected(ok.error());
    // No service workers here (see kNoServiceWorkers): Network.setBypassServiceWorker
    // would keep them from answering too, but made every page load a third slower.
    auto no_workers = object({{"source", std::string(scripts::kNoServiceWorkers)}});
    if (auto ok = co_await send("Page.addScriptToEvaluateOnNewDocument", std::move(no_workers)); !ok)
      co_return tl::unexpected(ok.error());
    if (o_.flatten_shadow_dom) {
      auto closed = object({{"source", std::string(scripts::kClosedShadowRoots)}});
      if (auto ok = co_await send("Page.addScriptToEvaluateOnNewDocument", std::move(closed)); !ok)
        co_return tl::unexpected(ok.error());
    }
    auto lifecycle = object({{"enabled", true}});
    if (auto ok = co_await send("Page.setLifecycleEventsEnabled", std::move(lifecycle)); !ok)
      co_return tl::unexpected(ok.error());
    auto device = renderer::device_profile(o_);
    auto metrics = object({{"width", device.width}, {"height", device.height},
                           {"deviceScaleFactor", device.device_scale_factor}, {"mobile", device.mobile}});
    if (auto ok = co_await send("Emulation.setDeviceMetricsOverride", std::move(metrics)); !ok)
      co_return tl::unexpected(ok.error());
    if (device.touch) {
      auto touch = object({{"enabled", true}, {"maxTouchPoints", 5}});
      if (auto ok = co_await send("Emulation.setTouchEmulationEnabled", std::move(touch)); !ok)
        co_return tl::unexpected(ok.error());
    }
    if (o_.performance_profile == core::PerformanceProfile::Mobile) {
      auto cpu = object({{"rate", 4}});
      if (auto ok = co_await send("Emulation.setCPUThrottlingRate", std::move(cpu)); !ok)
        co_return tl::unexpected(ok.error());
      auto network = object(
          {{"offline", false}, {"latency", 150}, {"downloadThroughput", 200000}, {"uploadThroughput", 93750}});
      if (auto ok = co_await send("Network.emulateNetworkConditions", std::move(network)); !ok)
        co_return tl::unexpected(ok.error());
    }
    // A measured page loads all it needs itself: served from what an earlier
    // page left in the cache, its weight and paint times hung on the order
    // the pages were rendered in.
    if (o_.performance_profile) {
      auto no_cache = object({{"cacheDisabled", true}});
      if (auto ok = co_await send("Network.setCacheDisabled", std::move(no_cache)); !ok)
        co_return tl::unexpected(ok.error());
    }
    std::string ua;
    if (auto fixed = renderer::fixed_user_agent(o_)) {
      ua = std::move(*fixed);
    } else if (auto version = co_await conn_->call("Browser.getVersion", json::Value::object())) {
      // A failure leaves the browser's own.
      if (const auto* own = str(version->find("userAgent"))) ua = renderer::headful_user_agent(*own);
    }
    if (!ua.empty()) {
      auto params = object({{"userAgent", ua}});
      if (auto ok = co_await send("Emulation.setUserAgentOverride", std::move(params)); !ok)
        co_return tl::unexpected(ok.error());
    }
    if (o_.performance_profile) {
      auto params = object({{"source", std::string(scripts::kPerformanceCollector)}});
      if (auto ok = co_await send("Page.addScriptToEvaluateOnNewDocument", std::move(params)); !ok)
        co_return tl::unexpected(ok.error());
    }
    co_return RenderStatus{};
  }

  asio::awaitable<RenderResult<RenderedPage>> steps(bool fresh) {
    auto started = Clock::now();
    if (fresh)
      if (auto ok = co_await set_up(); !ok) co_return tl::unexpected(ok.error());
    if (!o_.cookies.empty() && scope_->credentials) {
      auto cookies = object({{"cookies", renderer::browser_cookies(o_.cookies, url_)}});
      if (auto ok = co_await send("Network.setCookies", std::move(cookies)); !ok) co_return tl::unexpected(ok.error());
    }

    RenderedPage page;
    auto nav_start = Clock::now();
    // A second round only when the document met a challenge that the crawl's
    // Basic header had already failed (a Digest site): the browser answers
    // the next one itself.
    for (bool again = true; again;) {
      again = false;
      nav_start = Clock::now();
      // A tab's main frame has the tab's target id.
      locked([&](PageEvents& e) {
        e.last_activity = nav_start;
        e.main_frame_id = target_;
      });
      auto go = object({{"url", url_}});
      auto nav = co_await within(o_.navigation_timeout, send("Page.navigate", std::move(go), o_.navigation_timeout + kPastLimit));
      if (!nav) co_return tl::unexpected(RenderError::timeout("navigating to " + url_));
      if (!*nav) co_return tl::unexpected(nav->error());
      if (const auto* error = str((*nav)->find("errorText")); error && !error->empty()) {
        auto elsewhere = locked([](PageEvents& e) { return e.navigated_to; });
        co_return tl::unexpected(
            RenderError::navigation(url_, elsewhere ? "the browser was sent on to " + *elsewhere : *error));
      }
      page.collected.timings.navigation_ms = whole_ms(Clock::now() - nav_start);
      if (const auto* frame = str((*nav)->find("frameId"))) locked([&](PageEvents& e) { e.main_frame_id = *frame; });
      if (const auto* loader = str((*nav)->find("loaderId"))) {
        auto deadline = nav_start + o_.navigation_timeout;
        for (;;) {
          auto ticket = state_->changed.ticket();
          if (locked([&](PageEvents& e) { return e.load_reached(*loader); })) break;
          if (!conn_->alive()) co_return tl::unexpected(RenderError::browser_died());
          if (state_->crashed) co_return tl::unexpected(tab_crashed());
          if (Clock::now() >= deadline) {
            page.load_timed_out = true;
            // A script that never ends holds the parser and the whole page:
            // what a later step would stop it for is no page a visitor sees,
            // and the transfer's end it keeps the browser from reporting
            // would pass for a cut one.
            if (locked([&](PageEvents& e) { return e.still_parsing(url_); })) {
              const bool answers = co_await script_thread_answers();
              if (!answers) co_return tl::unexpected(RenderError::navigation(url_, std::string(kNotRead)));
            }
            break;
          }
          (void)co_await state_->changed.wait_for(ticket, std::chrono::milliseconds(15));
        }
      }
      if (state_->reload.exchange(false) && !page.load_timed_out) {
        again = true;
        locked([](PageEvents& e) { e.forget_load(); });
      }
    }
    page.collected.timings.load_ms = whole_ms(Clock::now() - nav_start);
    auto settle_start = Clock::now();
    page.settle_timed_out = co_await settled(o_.wait);

    // Only where action scripts run: a page's own late redirect stays its redirect.
    if (std::any_of(o_.scripts.begin(), o_.scripts.end(), [](const auto& s) { return s.action; }))
      locked([](PageEvents& e) { e.scripted = true; });
    for (const auto& s : o_.scripts) {
      if (!s.action) continue;
      if (o_.performance_profile) co_await mark_action(true);
      page.scripts.push_back(co_await run_script(s));
      if (o_.performance_profile) co_await mark_action(false);
      if (!page.scripts.back().error) page.settle_timed_out |= co_await settled(after_action(o_.wait));
    }
    for (const auto& s : o_.scripts)
      if (!s.action) page.scripts.push_back(co_await run_script(s));

    if (o_.performance_profile) {
      auto v = co_await within(renderer::kPerformanceLimit,
                               evaluate("typeof window.__brinvalkPerf === 'function' ? window.__brinvalkPerf() : "
                                        "({error: 'performance collector missing'})",
                                        true));
      if (!v || v->failed) co_await stop_running_script();
      page.collected.vitals = audit_value(v, "performance measurement timed out");
      page.collected.measured_requests = locked([](PageEvents& e) { return e.requests.size(); });
    }
    if (o_.axe_tags) {
      // axe reads every style sheet again and loads what they import, a
      // relative @import two sheets down against the page's address: the
      // browser's errors about those loads are not the page's.
      locked([](PageEvents& e) { e.close_messages(); });
      page.accessibility = co_await accessibility();
    }
    page.collected.timings.wait_ms = whole_ms(Clock::now() - settle_start);

    // The DOM, the final URL and the title in one evaluation: a failing
    // snapshot fails the render; an unreadable URL or title is left out.
    std::string snapshot_call = "(() => { const html = " + std::string(scripts::kSnapshot) + "({shadow: " +
                                (o_.flatten_shadow_dom ? "true" : "false") +
                                ", iframes: " + (o_.inline_iframes ? "true" : "false") +
                                "}); let href = null, title = null;"
                                " try { href = location.href; } catch (e) {}"
                                " try { title = document.title; } catch (e) {}"
                                " return {html, href, title}; })()";
    // A script the page itself keeps running (one the steps above would have
    // stopped when they timed out) would keep the snapshot waiting until the
    // client's own limit fails the render: stopped, the page renders as it stands.
    co_await stop_running_script();
    auto snapshot = co_await evaluate(snapshot_call, false);
    if (snapshot.failed) co_return tl::unexpected(*snapshot.failed);
    if (snapshot.error) co_return tl::unexpected(RenderError::script("snapshot", *snapshot.error));
    auto* got = snapshot.value ? &*snapshot.value : nullptr;
    auto* html = got ? got->find("html") : nullptr;
    if (html && html->is_string())
      page.html = std::move(html->as_string());
    else if (html)
      page.html = json::to_compact(*html).value_or("");
    const auto* href = got ? str(got->find("href")) : nullptr;
    page.final_url = href ? *href : url_;
    // What the browser shows is the page only when the server sent it: not a
    // service worker's answer, not a document the page made (blob:, about:,
    // javascript:) in its place.
    switch (locked([&](PageEvents& e) { return e.main_document_source(url_); })) {
      case PageEvents::DocumentSource::Network: break;
      case PageEvents::DocumentSource::ServiceWorker: {
        // Registered where the pages cannot (a window a page opened): gone
        // before the next page.
        auto workers = object({{"origin", origin_of(url_)}, {"storageTypes", std::string("service_workers")}});
        (void)co_await send("Storage.clearDataForOrigin", std::move(workers));
        co_return tl::unexpected(RenderError::navigation(url_, "a service worker answered instead of the server"));
      }
      case PageEvents::DocumentSource::Elsewhere:
        co_return tl::unexpected(RenderError::navigation(
            url_, "the page replaced itself with " + page.final_url + ", which the server did not send"));
    }
    // A cut or unfinished transfer leaves a DOM of part of the page, which
    // would pass for the whole page with its words and links gone.
    if (auto cut = locked([](PageEvents& e) { return e.main_document_cut(); }))
      co_return tl::unexpected(
          RenderError::navigation(url_, "the browser received only part of the page: " + *cut));
    // A script in the head that never arrives holds the parser: past the
    // load limit the DOM is the head alone, with the page's body and links gone.
    if (locked([&](PageEvents& e) { return e.still_parsing(url_); }))
      co_return tl::unexpected(RenderError::navigation(url_, std::string(kNotRead)));
    if (const auto* title = got ? str(got->find("title")) : nullptr; title && !title->empty()) page.title = *title;
    if (o_.screenshot != ScreenshotMode::None) {
      auto shot = co_await screenshot();
      if (!shot) co_return tl::unexpected(shot.error());
      page.screenshot = std::move(*shot);
    }

    // The events stay read until the tab has left the page (see render):
    // what comes after this drain is no part of the record.
    std::optional<std::uint16_t> main_status;
    locked([&](PageEvents& e) {
      auto& c = page.collected;
      for (auto it = e.documents.rbegin(); it != e.documents.rend() && !c.document_status; ++it)
        if (e.main_frame_id && it->frame_id == *e.main_frame_id) c.document_status = it->status;
      main_status = c.document_status;
      if (!c.document_status && !e.documents.empty()) c.document_status = e.documents.back().status;
      c.requests = e.take_requests();
      c.console = std::move(e.console);
      c.js_errors = std::move(e.js_errors);
    });
    page.main_frame_status = main_status;
    page.redirect = locked([](PageEvents& e) { return e.navigated_to; });
    page.moved_while_loading = page.redirect && locked([](PageEvents& e) { return e.moved_while_loading; });
    page.collected.final_url = page.final_url;
    page.collected.js_redirect =
        page.redirect || renderer::strip_fragment(page.final_url) != renderer::strip_fragment(url_);
    page.collected.throttled = o_.performance_profile == core::PerformanceProfile::Mobile;
    page.collected.timings.total_ms = whole_ms(Clock::now() - started);
    co_return page;
  }

  // True when `limit` passed before the page settled.
  asio::awaitable<bool> settled(const WaitMode& mode) {
    auto deadline = Clock::now() + o_.settle_timeout;
    if (const auto* idle = std::get_if<wait::NetworkIdle>(&mode)) {
      auto quiet = std::chrono::milliseconds(idle->quiet_ms);
      for (;;) {
        auto ticket = state_->changed.ticket();
        // Busy, and how long its quiet still has to last when that is all.
        std::optional<Clock::duration> quiet_left;
        bool busy = locked([&](PageEvents& e) {
          if (!e.in_flight.empty() || e.navigation_pending()) return true;
          auto since = e.last_activity ? Clock::now() - *e.last_activity : quiet;
          if (since >= quiet) return false;
          quiet_left = quiet - since;
          return true;
        });
        if (!busy) co_return false;
        if (Clock::now() >= deadline || !conn_->alive() || state_->crashed) co_return true;
        Clock::duration next = std::chrono::milliseconds(20);
        if (quiet_left) next = std::min(next, *quiet_left);
        (void)co_await state_->changed.wait_for(ticket, next);
      }
    }
    const auto* delay = std::get_if<wait::Delay>(&mode);
    co_await sleep_for(std::chrono::milliseconds(delay ? delay->ms : 50));
    for (;;) {
      auto ticket = state_->changed.ticket();
      if (!locked([](PageEvents& e) { return e.navigation_pending(); })) co_return false;
      if (Clock::now() >= deadline || !conn_->alive() || state_->crashed) co_return true;
      (void)co_await state_->changed.wait_for(ticket, std::chrono::milliseconds(20));
    }
  }

  asio::awaitable<RenderResult<std::string>> screenshot() {
    json::Value params = object({{"format", std::string("png")}});
    if (o_.screenshot == ScreenshotMode::FullPage) {
      auto metrics = co_await send("Page.getLayoutMetrics");
      if (!metrics) co_return tl::unexpected(metrics.error());
      double width = 0, height = 0;
      if (const auto* size = metrics->find("cssContentSize")) {
        if (const auto* w = size->find("width"); w && w->is_number()) width = w->as_double();
        if (const auto* h = size->find("height"); h && h->is_number()) height = h->as_double();
      }
      width = std::max(width, double(renderer::device_profile(o_).width));
      height = std::clamp(height, 1.0, 16384.0);
      params.set("captureBeyondViewport", true);
      params.set("clip", object({{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", 1}}));
    }
    constexpr std::chrono::milliseconds kShotLimit{30000};
    auto shot = co_await within(kShotLimit, send("Page.captureScreenshot", std::move(params), kShotLimit + kPastLimit));
    if (!shot) co_return tl::unexpected(RenderError::timeout("screenshot"));
    if (!*shot) co_return tl::unexpected(shot->error());
    const auto* data = str((*shot)->find("data"));
    auto bytes = data ? chromium::base64_decode_strict(*data) : std::nullopt;
    if (!bytes) co_return tl::unexpected(RenderError::other("bad screenshot data: not standard Base64"));
    co_return std::move(*bytes);
  }

  // `expression` outlives the call (a literal or a caller's local). A
  // `limit` longer than the client's command limit is waited for in full.
  // Callers that wrap the call in a limit of their own pass a little more
  // (kPastLimit), so that their limit, with its own message, ends the wait.
  asio::awaitable<Evaluated> evaluate(std::string_view expression, bool await_promise,
                                      std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    json::Value params =
        object({{"expression", std::string(expression)}, {"returnByValue", true}, {"awaitPromise", await_promise}});
    auto r = co_await send("Runtime.evaluate", std::move(params), limit);
    Evaluated out;
    if (!r) {
      out.failed = r.error();
      co_return out;
    }
    if (const auto* details = r->find("exceptionDetails")) {
      const auto* exception = details->find("exception");
      const auto* description = exception ? str(exception->find("description")) : nullptr;
      const auto* text = str(details->find("text"));
      out.error = description ? *description : text ? *text : std::string("exception");
      co_return out;
    }
    const auto* result = r->find("result");
    const auto* value = result ? result->find("value") : nullptr;
    out.value = value ? *value : json::Value();
    co_return out;
  }

  // For the performance collector; a page without it (one an action sent
  // elsewhere) has nothing to mark. A page an action left busy is stopped as
  // a script past its limit is, not waited for.
  asio::awaitable<void> mark_action(bool running) {
    const auto limit = renderer::kActionMarkLimit;
    auto v = co_await within(limit, evaluate(running ? "window.__brinvalkAction && window.__brinvalkAction(true)"
                                                     : "window.__brinvalkAction && window.__brinvalkAction(false)",
                                             false, limit + kPastLimit));
    if (!v || v->failed) co_await stop_running_script();
  }

  asio::awaitable<ScriptOutcome> run_script(const RenderScript& s) {
    ScriptOutcome out{s.name, std::nullopt, std::nullopt, s.action};
    auto limit = std::chrono::milliseconds(std::max<std::uint64_t>(s.timeout_ms, 100));
    std::string text(core::trim_unicode_ws(s.code));
    while (!text.empty() && text.back() == ';') text.pop_back();
    std::string expression = "(async () => (" + text + "\n))()";
    auto compile = object({{"expression", expression}, {"sourceURL", std::string("")}, {"persistScript", false}});
    auto compiled = co_await send("Runtime.compileScript", std::move(compile));
    if (!compiled || compiled->find("exceptionDetails")) expression = "(async () => {\n" + text + "\n})()";
    auto v = co_await within(limit, evaluate(expression, true, limit + kPastLimit));
    if (!v || v->failed) co_await stop_running_script();
    if (!v)
      out.error = "timed out after " + renderer::duration_text(limit);
    else if (v->failed)
      out.error = v->failed->display();
    else if (v->error)
      out.error = *v->error;
    else
      out.value = std::move(v->value);
    co_return out;
  }

  asio::awaitable<json::Value> accessibility() {
    auto source = axe::source();
    if (source.empty()) co_return object({{"error", std::string("could not inject axe-core: it is not built in")}});
    auto injected = co_await evaluate(source, false);
    if (injected.failed || injected.error)
      co_return object({{"error", "could not inject axe-core: " +
                                      (injected.error ? *injected.error : injected.failed->display())}});
    auto run = axe::run_script(*o_.axe_tags);
    auto ran = co_await within(renderer::kAuditLimit, evaluate(run, true, renderer::kAuditLimit + kPastLimit));
    if (!ran || ran->failed) co_await stop_running_script();
    co_return audit_value(ran, "axe timed out");
  }

  // An evaluation given up on may still hold the page's script thread, and
  // every later one (the audits, the snapshot) would wait behind it until the
  // client's own limit fails the render: what still runs is stopped.
  asio::awaitable<void> stop_running_script() {
    const bool answers = co_await script_thread_answers();
    if (answers) co_return;
    (void)co_await within(std::chrono::milliseconds(5000), send("Runtime.terminateExecution"));
  }

  asio::awaitable<bool> script_thread_answers() {
    auto probe = co_await within(std::chrono::milliseconds(1000), evaluate("0", false));
    co_return probe.has_value();
  }

  // The tab's events are taken by the reader, in the order the browser sent
  // them: the request filter, on the reader too, decides on a request from
  // what came before it. Behind a task of their own, a frame's first request
  // could find its frame unknown (a refused iframe unreported, its
  // own-origin request without the crawl's headers), and a script's
  // navigation while the page loads could find the page's response not yet
  // seen (the move taken for one after the load, and not followed).
  void watch_events() {
    std::weak_ptr<RequestFilter> weak_filter = filter_;
    std::weak_ptr<PageScope> weak_scope = scope_;
    std::weak_ptr<Connection> weak_conn = conn_;
    conn_->handle_all(session_, [weak_filter, weak_scope, weak_conn, st = state_,
                                 session = session_](const Event& event) {
      if (event.method == "Inspector.targetCrashed") {
        // Its commands would wait out their whole limit, one after another.
        st->crashed = true;
        if (auto conn = weak_conn.lock()) conn->fail_session(session, std::string(kTabCrashed));
      } else if (event.method == "Page.javascriptDialogOpening") {
        // Nobody answers an alert, confirm or prompt here, and the page stands
        // still until someone does: dismissed, as a crawler's browser does; a
        // leave-page question is accepted so that the tab can move on.
        const auto* type = str(event.params.find("type"));
        auto answer = object({{"accept", type && *type == "beforeunload"}});
        if (auto conn = weak_conn.lock()) conn->post("Page.handleJavaScriptDialog", std::move(answer), session);
      } else if (event.method == "Page.frameAttached") {
        auto filter = weak_filter.lock();
        auto scope = weak_scope.lock();
        if (const auto* frame = str(event.params.find("frameId")); frame && filter && scope)
          filter->add_frame(*frame, scope);
      } else if (event.method == "Page.frameDetached") {
        auto filter = weak_filter.lock();
        if (const auto* frame = str(event.params.find("frameId")); frame && filter) filter->remove_frame(*frame);
      }
      {
        std::lock_guard lock(st->mu);
        st->events.handle(event.method, event.params, Clock::now());
      }
      st->changed.notify_waiters();
    });
  }

  std::shared_ptr<LiveBrowser> browser_;
  std::shared_ptr<Connection> conn_;
  std::shared_ptr<RequestFilter> filter_;
  const RenderOptions& o_;
  std::string url_;
  std::string target_;
  std::string session_;
  std::shared_ptr<SharedEvents> state_;
  std::shared_ptr<PageScope> scope_;
  bool renderer_died_ = false;
};

// A window a page opens is closed as soon as it appears: it would come to
// the front of the page's window, and a page behind it is never painted (no
// paint timings, no animation frames, no lazy images) for the rest of the
// tab's life; and it would go on loading pages nobody asked for.
asio::awaitable<RenderStatus> close_opened_windows(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<Connection> weak = conn;
  conn->handle("", "Target.targetCreated", [weak](const json::Value& p) {
    const auto* info = p.find("targetInfo");
    const auto* target = info ? str(info->find("targetId")) : nullptr;
    const auto* opener = info ? str(info->find("openerId")) : nullptr;
    const auto* type = info ? str(info->find("type")) : nullptr;
    if (!target || !opener || opener->empty() || !type || *type != "page") return;
    if (auto c = weak.lock()) c->post("Target.closeTarget", object({{"targetId", *target}}));
  });
  auto discover = object({{"discover", true}});
  auto on = co_await conn->call("Target.setDiscoverTargets", std::move(discover));
  if (!on) co_return tl::unexpected(on.error());
  co_return RenderStatus{};
}

asio::awaitable<RenderResult<std::shared_ptr<LiveBrowser>>> launch(PageRenderer& r) {
  // Failed launches use up their number too.
  auto instance = RendererAccess::next_instance(r)++;
  const auto& o = r.options();
  devtools::LaunchSpec spec;
  spec.executable = RendererAccess::exe(r);
  spec.args = renderer::browser_args(RendererAccess::proxy(r));
  for (auto& a : RendererAccess::egress_args(r)) spec.args.push_back(std::move(a));
  // Known before any page: the browser's own requests, and a service
  // worker's script, carry it too (a tab's override reaches neither).
  if (auto ua = renderer::fixed_user_agent(o)) spec.args.push_back("--user-agent=" + *ua);
  spec.headless = o.headless;
  spec.sandbox = RendererAccess::sandbox(r) && !RendererAccess::sandbox_failed(r);
  spec.ignore_https_errors = o.ignore_https_errors;
  spec.extra_ca_pem = o.extra_ca_pem;
  spec.renderer_memory_limit = o.renderer_memory_limit;
  spec.profile_parent = o.profile_parent_dir;
  spec.launch_timeout = o.launch_timeout;
  auto device = renderer::device_profile(o);
  spec.window = {int(device.width), int(device.height)};
  auto job = [spec] { return devtools::BrowserProcess::launch(spec); };
  auto launched = co_await core::async::run_blocking(job);
  // Only the automatic choice may drop the sandbox, and it does so once: later
  // launches start without it.
  if (launched && !*launched && spec.sandbox && o.sandbox == SandboxMode::Auto) {
    spdlog::warn("launch with sandbox failed, retrying without error={}", (*launched).error().display());
    RendererAccess::sandbox_failed(r) = true;
    auto unsandboxed = spec;
    unsandboxed.sandbox = false;
    auto retry = [unsandboxed] { return devtools::BrowserProcess::launch(unsandboxed); };
    launched = co_await core::async::run_blocking(retry);
  }
  if (!launched) co_return tl::unexpected(RenderError::launch(launched.error().display()));
  if (!*launched) co_return tl::unexpected((*launched).error());
  auto browser = std::make_shared<LiveBrowser>();
  browser->instance = instance;
  browser->process = std::move(**launched);
  auto conn = co_await Connection::open(browser->process->take_channel(), o.command_timeout);
  if (!conn) co_return tl::unexpected(conn.error());
  browser->connection = std::move(*conn);
  if (auto on = co_await close_opened_windows(browser->connection); !on) co_return tl::unexpected(on.error());
  // A page the server sends as a download (Content-Disposition: attachment)
  // would be saved in the user's ~/Downloads; the render fails instead.
  auto no_downloads = object({{"behavior", std::string("deny")}});
  if (auto on = co_await browser->connection->call("Browser.setDownloadBehavior", std::move(no_downloads)); !on)
    co_return tl::unexpected(on.error());
  browser->filter = std::make_shared<RequestFilter>(browser->connection, RendererAccess::guard(r), o);
  if (auto on = co_await browser->filter->start(); !on) co_return tl::unexpected(on.error());
  co_return browser;
}

// The live browser, relaunched when `dead` is still the current one.
asio::awaitable<RenderResult<std::shared_ptr<LiveBrowser>>> live_browser(PageRenderer& r,
                                                                         std::shared_ptr<LiveBrowser> dead) {
  auto current = RendererAccess::current(r);
  if (current && current->alive() && current != dead) co_return current;
  (void)co_await RendererAccess::slot(r).recv();
  struct Release {
    PageRenderer& r;
    ~Release() { (void)RendererAccess::slot_back(r).try_send(1); }
  } release{r};
  current = RendererAccess::current(r);
  if (current && current->alive() && current != dead) co_return current;
  // An empty slot (before the first page, after close) is no death.
  if (current) spdlog::warn("Chromium is gone, relaunching instance={}", current->instance);
  RendererAccess::set(r, nullptr);
  // The old browser goes first: its connection and process are not reused.
  if (current) {
    if (current->connection) current->connection->close();
    auto kill = [current] { current->process->kill(); };
    (void)co_await core::async::run_blocking(kill);
  }
  auto fresh = co_await launch(r);
  if (!fresh) co_return fresh;
  RendererAccess::set(r, *fresh);
  co_return *fresh;
}

}  // namespace

namespace renderer {

asio::awaitable<RenderResult<std::shared_ptr<PageRenderer>>> start_renderer(RenderOptions options) {
  std::shared_ptr<SharedWarc> warc;
  if (options.warc_path) {
    auto path = *options.warc_path;
    auto open = [path] { return warc::write_warcinfo(path); };
    auto opened = co_await core::async::run_blocking(open);
    if (!opened) co_return tl::unexpected(RenderError::io_message(opened.error().display()));
    if (!*opened) co_return tl::unexpected((*opened).error());
    warc = std::make_shared<SharedWarc>();
    warc->writer = std::move(**opened);
  }
  auto exe = chromium::resolve_browser(options.browser);
  if (!exe) co_return tl::unexpected(exe.error());
  std::optional<std::string> proxy;
  if (options.proxy && !options.proxy->empty()) {
    auto parts = split_proxy_credentials(*options.proxy);
    if (parts.credentials)
      co_return tl::unexpected(RenderError::launch(
          "authenticated proxies (user:password@host) are not supported for JavaScript rendering"));
    proxy = parts.url;
  }
  bool sandbox = options.sandbox == SandboxMode::Auto && options.auto_sandbox ? *options.auto_sandbox
                                                                              : sandbox_allowed(options.sandbox);
  auto r = std::make_shared<PageRenderer>(std::move(options));
  if (auto ok = RendererAccess::configure(*r, *exe, sandbox, proxy); !ok) co_return tl::unexpected(ok.error());
  RendererAccess::warc(*r) = std::move(warc);
  auto browser = co_await launch(*r);
  if (!browser) co_return tl::unexpected(browser.error());
  RendererAccess::set(*r, *browser);
  co_return r;
}

asio::awaitable<RenderResult<RenderedPage>> render_url(PageRenderer& r, std::string url) {
  if (!core::Url::parse(url)) co_return tl::unexpected(RenderError::navigation(url, "invalid URL"));
  (void)co_await RendererAccess::pages(r).recv();
  struct Release {
    PageRenderer& r;
    ~Release() { (void)RendererAccess::pages_back(r).try_send(1); }
  } release{r};
  std::shared_ptr<LiveBrowser> dead;
  for (int attempt = 0;; ++attempt) {
    auto browser = co_await live_browser(r, dead);
    if (!browser) co_return tl::unexpected(browser.error());
    Page page(*browser, r.options(), url);
    auto out = co_await page.render();
    if (out) co_return out;
    bool gone = !(*browser)->alive() || renderer::is_browser_gone(out.error());
    // A renderer killed from outside (the system short of memory, a user)
    // takes the page's tab with it but leaves the browser: the page gets a
    // second attempt in a new tab of the same browser.
    if (!gone && !page.renderer_died()) co_return out;
    co_await sleep_for(std::chrono::milliseconds(300));
    if (attempt > 0) co_return out;
    spdlog::warn("render failed because the browser died, retrying url={} error={}", url, out.error().display());
    if (gone) dead = *browser;
  }
}

bool render_eligible(const core::FetchResult& result) {
  if (result.error || result.status == 0) return false;
  if (!result.content_type) return true;
  auto type = core::ascii_lowercase(*result.content_type);
  return type.find("html") != std::string::npos || type.find("xml") != std::string::npos;
}

namespace {

bool sent_as_attachment(const core::FetchResult& result) {
  return std::any_of(result.headers.begin(), result.headers.end(), [](const auto& h) {
    return core::iequals_ascii(h.first, "content-disposition") && fetch::is_attachment(h.second);
  });
}

}  // namespace

std::optional<RenderError> answered_with_error(const RenderedPage& page, const std::string& url) {
  const auto status = page.main_frame_status;
  if (!status || (*status >= 200 && *status < 300) || *status == 304) return std::nullopt;
  return RenderError::navigation(url, "the server answered the browser with status " + std::to_string(*status));
}

asio::awaitable<void> render_with_pool(PageRenderer& r, core::FetchResult& result) {
  if (!render_eligible(result)) co_return;
  std::string url = result.final_url.empty() ? result.url : result.final_url;
  auto page = co_await render_url(r, url);
  // The browser asks the server again: an error it got back for a page the
  // crawl fetched fine (a rate limit, an overloaded server's error page) is
  // not the page. A page that answered the crawl with an error is rendered
  // as the error page it is.
  const bool fetched_fine = (result.status >= 200 && result.status < 300) || result.status == 304;
  if (page && fetched_fine)
    if (auto failed = answered_with_error(*page, url)) page = tl::unexpected(std::move(*failed));
  if (!page) {
    auto why = page.error().to_core_error().display();
    // The browser only says the navigation was aborted.
    if (page.error().kind == RenderErrorKind::Navigation && sent_as_attachment(result))
      why = "the server sends " + url + " as a download (Content-Disposition: attachment), which a browser saves "
            "instead of showing";
    spdlog::warn("render failed: {} url={}", why, result.url);
    result.console_log.push_back(std::string(core::kRenderingFailed) + why);
    co_return;
  }
  // The DOM is a part of the page (a move stopped in its head leaves no
  // body), or another address's page, whose title, headings and words would
  // be this one's too. The page stays as the server sent it, with its redirect.
  if (page->moved_while_loading) {
    result.js_redirect = std::move(page->redirect);
    co_return;
  }
  result.rendered_html = std::move(page->html);
  result.rendered = true;
  result.rendered_url.reset();
  if (page->final_url.starts_with("http") && renderer::strip_fragment(page->final_url) != renderer::strip_fragment(url))
    result.rendered_url = page->final_url;
  if (page->screenshot) result.screenshot_png = std::move(page->screenshot);
  result.console_log.clear();
  for (const auto& e : page->collected.console)
    if (e.level >= ConsoleLevel::Warning) result.console_log.push_back(collect::console_line(e));
  result.perf = collect::perf_metrics(page->collected);
  if (const auto& v = page->collected.vitals; v && v->is_object())
    if (const auto* error = v->find("error")) {
      std::string why = error->is_string() ? collect::first_line(error->as_string()) : std::string("no figures");
      spdlog::warn("performance not measured: {} url={}", why, result.url);
      result.console_log.push_back(std::string(core::kPerformanceNotMeasured) + why);
    }
  // This render's findings replace any earlier ones.
  result.script_results.clear();
  result.axe_violations.clear();
  for (const auto& s : page->scripts)
    if (auto text = script_result_text(s)) result.script_results.emplace_back(s.name, *text);
  if (page->accessibility) {
    const auto* violations = page->accessibility->find("violations");
    if (violations && violations->is_array()) {
      for (const auto& v : violations->as_array()) result.axe_violations.push_back(axe::violation_from_json(v));
    } else {
      // Without this line a page the audit could not check reads as one
      // with no violations.
      const auto* error = str(page->accessibility->find("error"));
      // The first line: the stack behind it names only the audit's own code.
      std::string why = error ? collect::first_line(*error) : std::string("axe gave no result");
      spdlog::warn("accessibility audit failed: {} url={}", why, result.url);
      result.console_log.push_back(std::string(core::kAccessibilityAuditFailed) + why);
    }
  }
  result.js_redirect = std::move(page->redirect);
  if (auto warc = RendererAccess::warc(r)) {
    const auto* collected = &page->collected;
    auto job = [warc, &result, collected] { return warc::write_render_records(*warc, result, collected); };
    auto written = co_await core::async::run_blocking(job);
    if (!written || !*written)
      spdlog::warn("could not write WARC record url={} error={}", url,
                   written ? (*written).error().display() : written.error().display());
  }
}

asio::awaitable<void> close_renderer(PageRenderer& r) {
  auto browser = RendererAccess::current(r);
  RendererAccess::set(r, nullptr);
  if (!browser) co_return;
  // Asked to close first, so that it takes its helper processes along.
  std::chrono::milliseconds grace{0};
  if (browser->alive()) {
    json::Value none = json::Value::object();
    auto closed =
        co_await within(std::chrono::milliseconds(5000), browser->connection->call("Browser.close", std::move(none)));
    if (closed && *closed) grace = std::chrono::milliseconds(5000);
  }
  if (browser->connection) browser->connection->close();
  auto job = [browser, grace] { browser->process->stop(grace); };
  (void)co_await core::async::run_blocking(job);
}

}  // namespace renderer

#pragma GCC diagnostic pop

}  // namespace brinvalk::render
