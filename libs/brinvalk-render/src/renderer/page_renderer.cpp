#include "brinvalk/render/renderer/page_renderer.hpp"

#include <charconv>
#include <algorithm>
#include <map>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/render/devtools/browser_process.hpp"
#include "brinvalk/render/devtools/connection.hpp"
#include "brinvalk/render/renderer/axe.hpp"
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

bool LiveBrowser::alive() const { return connection && connection->alive(); }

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

PageRenderer::~PageRenderer() = default;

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
  static const std::optional<std::string>& proxy(PageRenderer& r) { return r.proxy_url_; }
  static std::shared_ptr<SharedWarc>& warc(PageRenderer& r) { return r.warc_; }
  static void configure(PageRenderer& r, std::filesystem::path exe, bool sandbox, std::optional<std::string> proxy) {
    r.executable_ = std::move(exe);
    r.sandbox_ = sandbox;
    r.proxy_url_ = std::move(proxy);
  }
};

namespace {

json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value v = json::Value::object();
  for (const auto& [k, val] : members) v.set(k, val);
  return v;
}

const std::string* str(const json::Value* v) { return v && v->is_string() ? &v->as_string() : nullptr; }

std::optional<std::uint32_t> u32(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double d = v->as_double();
  if (d < 0) return std::nullopt;
  return std::uint32_t(d);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, ms);
  co_await timer.async_wait(asio::use_awaitable);
}

std::string duration_text(std::uint64_t ms) {
  if (ms < 1000) return std::to_string(ms) + "ms";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  char buf[32];
  std::string text(buf, std::to_chars(buf, buf + sizeof buf, double(ms) / 1000.0, std::chars_format::fixed, 6).ptr);
  while (!text.empty() && text.back() == '0') text.pop_back();
  return text + "s";
}

std::string origin_of(std::string_view url) {
  auto u = core::Url::parse(url);
  if (!u) return {};
  return std::string(u->scheme()) + "://" + u->host();
}

std::string base64(std::string_view in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    std::uint32_t n = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  if (i + 1 == in.size()) {
    std::uint32_t n = std::uint8_t(in[i]) << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    std::uint32_t n = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8);
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

// The page's events as they arrive, under one lock held per event.
struct PageEvents {
  std::mutex mu;
  CollectedPage collected;
  std::map<std::string, std::size_t> requests;  // id -> index in collected.requests
  int inflight = 0;
  Clock::time_point last_activity = Clock::now();
  bool loaded = false;
  bool main_document_seen = false;
};

class Page {
 public:
  Page(std::shared_ptr<Connection> conn, const RenderOptions& o, std::string url)
      : conn_(std::move(conn)), o_(o), url_(std::move(url)), origin_(origin_of(url_)) {}

  asio::awaitable<RenderResult<RenderedPage>> render() {
    auto blank = object({{"url", std::string("about:blank")}});
    auto created = co_await conn_->call("Target.createTarget", std::move(blank));
    if (!created) co_return tl::unexpected(created.error());
    const auto* target = str(created->find("targetId"));
    if (!target) co_return tl::unexpected(RenderError::protocol("no target id"));
    target_ = *target;
    auto attach = object({{"targetId", target_}, {"flatten", true}});
    auto attached = co_await conn_->call("Target.attachToTarget", std::move(attach));
    if (!attached) co_return tl::unexpected(attached.error());
    const auto* session = str(attached->find("sessionId"));
    if (!session) co_return tl::unexpected(RenderError::protocol("no session id"));
    session_ = *session;
    auto events = conn_->subscribe(session_);
    auto rt = *core::async::RuntimeHandle::current();
    pump_ = rt.spawn(pump(conn_, std::move(events), state_, session_, &o_, origin_));
    auto out = co_await steps();
    pump_->abort();
    conn_->unsubscribe(session_);
    auto close = object({{"targetId", target_}});
    (void)co_await conn_->call("Target.closeTarget", std::move(close));
    co_return out;
  }

 private:
  asio::awaitable<RenderResult<json::Value>> send(std::string_view method, json::Value params) {
    if (!conn_->alive()) co_return tl::unexpected(RenderError::browser_died());
    co_return co_await conn_->call(method, std::move(params), session_);
  }
  asio::awaitable<RenderResult<json::Value>> send(std::string_view method) {
    json::Value none = json::Value::object();
    return send(method, std::move(none));
  }

  asio::awaitable<RenderResult<RenderedPage>> steps() {
    static const std::vector<std::string> kDomains = {"Page.enable", "Runtime.enable", "Network.enable", "Log.enable"};
    for (const auto& domain : kDomains)
      if (auto ok = co_await send(domain); !ok) co_return tl::unexpected(ok.error());
    if (o_.user_agent || o_.mobile) {
      std::string ua = o_.mobile ? o_.mobile_user_agent : *o_.user_agent;
      auto params = object({{"userAgent", ua}});
      if (auto ok = co_await send("Network.setUserAgentOverride", std::move(params)); !ok)
        co_return tl::unexpected(ok.error());
    }
    if (o_.performance_profile == core::PerformanceProfile::Mobile) {
      auto cpu = object({{"rate", 4.0}});
      (void)co_await send("Emulation.setCPUThrottlingRate", std::move(cpu));
      auto network = object({{"offline", false}, {"latency", 150.0}, {"downloadThroughput", 204800.0},
                             {"uploadThroughput", 96000.0}});
      (void)co_await send("Network.emulateNetworkConditions", std::move(network));
      std::lock_guard lock(state_->mu);
      state_->collected.throttled = true;
    }
    if (!o_.headers.empty() || o_.basic_auth) {
      json::Value pattern = object({{"urlPattern", std::string("*")}, {"requestStage", std::string("Request")}});
      json::Value patterns = json::Value::array();
      patterns.push_back(std::move(pattern));
      auto params = object({{"patterns", std::move(patterns)}});
      if (auto ok = co_await send("Fetch.enable", std::move(params)); !ok)
        co_return tl::unexpected(ok.error());
    }
    if (o_.performance_profile) {
      std::string install = "window.__brinvalkPerf = () => " + std::string(scripts::kPerformanceCollector) + ";";
      auto params = object({{"source", install}});
      (void)co_await send("Page.addScriptToEvaluateOnNewDocument", std::move(params));
    }

    if (!o_.cookies.empty()) {
      auto cookies = object({{"cookies", renderer::browser_cookies(o_.cookies, url_)}});
      if (auto ok = co_await send("Network.setCookies", std::move(cookies)); !ok) co_return tl::unexpected(ok.error());
    }
    auto go = object({{"url", url_}});
    auto started = Clock::now();
    auto nav = co_await send("Page.navigate", std::move(go));
    if (!nav) co_return tl::unexpected(nav.error());
    if (const auto* error = str(nav->find("errorText")); error && !error->empty())
      co_return tl::unexpected(RenderError::navigation(url_, *error));
    auto deadline = Clock::now() + o_.navigation_timeout;
    for (;;) {
      {
        std::lock_guard lock(state_->mu);
        if (state_->loaded) break;
      }
      if (!conn_->alive()) co_return tl::unexpected(RenderError::browser_died());
      if (Clock::now() > deadline)
        co_return tl::unexpected(RenderError::timeout("loading " + url_ + " exceeded " +
                                                      duration_text(std::uint64_t(o_.navigation_timeout.count()))));
      co_await sleep_for(std::chrono::milliseconds(20));
    }
    auto loaded = Clock::now();
    co_await settle(o_.quiet);
    auto settled = Clock::now();
    auto ms = [](Clock::duration d) {
      return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };

    RenderedPage page;
    for (const auto& s : o_.scripts) {
      if (!s.action) continue;
      page.scripts.push_back(co_await run_script(s));
      if (!page.scripts.back().error) co_await settle(std::min(o_.quiet, std::chrono::milliseconds(300)));
    }
    for (const auto& s : o_.scripts)
      if (!s.action) page.scripts.push_back(co_await run_script(s));

    if (o_.performance_profile) {
      auto v = co_await evaluate("typeof window.__brinvalkPerf === 'function' ? window.__brinvalkPerf() : "
                                 "JSON.stringify({error: 'performance collector missing'})",
                                 true, 10000);
      json::Value vitals;
      if (v.value && v.value->is_string()) {
        auto parsed = json::parse(v.value->as_string());
        vitals = parsed ? *parsed : object({{"error", parsed.error().message}});
      } else if (v.value) {
        vitals = *v.value;
      } else {
        vitals = object({{"error", v.error.value_or("performance measurement failed")}});
      }
      std::lock_guard lock(state_->mu);
      state_->collected.vitals = std::move(vitals);
    }
    if (o_.axe_tags) page.accessibility = co_await accessibility();

    auto snapshot = co_await evaluate(scripts::kSnapshot, false, 0);
    if (snapshot.failed) co_return tl::unexpected(*snapshot.failed);
    if (snapshot.error) co_return tl::unexpected(RenderError::script("snapshot", *snapshot.error));
    if (snapshot.value && snapshot.value->is_string())
      page.html = snapshot.value->as_string();
    else if (snapshot.value)
      page.html = json::to_compact(*snapshot.value).value_or("");
    auto href = co_await evaluate("location.href", false, 0);
    page.final_url = href.value && href.value->is_string() ? href.value->as_string() : url_;
    {
      std::lock_guard lock(state_->mu);
      state_->collected.final_url = page.final_url;
      state_->collected.js_redirect = renderer::strip_fragment(page.final_url) != renderer::strip_fragment(url_);
      state_->collected.timings = {ms(loaded - started), ms(loaded - started), ms(settled - loaded),
                                   ms(Clock::now() - started)};
      page.collected = state_->collected;
    }
    co_return page;
  }

  // Network quiet for `quiet`, at most the settle limit.
  asio::awaitable<void> settle(std::chrono::milliseconds quiet) {
    auto deadline = Clock::now() + o_.settle_timeout;
    while (Clock::now() < deadline && conn_->alive()) {
      {
        std::lock_guard lock(state_->mu);
        if (state_->inflight <= 0 && Clock::now() - state_->last_activity >= quiet) co_return;
      }
      co_await sleep_for(std::chrono::milliseconds(25));
    }
  }

  struct Evaluated {
    std::optional<json::Value> value;
    std::optional<std::string> error;   // the page's exception
    std::optional<RenderError> failed;  // the command's failure
  };

  // `expression` outlives the call (a literal or a caller's local).
  asio::awaitable<Evaluated> evaluate(std::string_view expression, bool await_promise, std::uint64_t timeout_ms) {
    json::Value params =
        object({{"expression", std::string(expression)}, {"returnByValue", true}, {"awaitPromise", await_promise}});
    if (timeout_ms > 0) params.set("timeout", double(timeout_ms));
    auto r = co_await send("Runtime.evaluate", std::move(params));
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

  asio::awaitable<ScriptOutcome> run_script(const RenderScript& s) {
    ScriptOutcome out{s.name, std::nullopt, std::nullopt, s.action};
    std::uint64_t limit = std::max<std::uint64_t>(s.timeout_ms, 100);
    std::string text(core::trim_unicode_ws(s.code));
    while (!text.empty() && text.back() == ';') text.pop_back();
    std::string expression = "(async () => (" + text + "\n))()";
    auto compile = object({{"expression", expression}, {"sourceURL", std::string("")}, {"persistScript", false}});
    auto compiled = co_await send("Runtime.compileScript", std::move(compile));
    if (!compiled || compiled->find("exceptionDetails")) expression = "(async () => {\n" + text + "\n})()";
    std::string marker = "__brinvalk_script_timeout__";
    std::string raced = "Promise.race([" + expression + ", new Promise((_, reject) => setTimeout(() => reject('" +
                        marker + "'), " + std::to_string(limit) + "))])";
    auto v = co_await evaluate(raced, true, limit + 1000);
    if (v.failed) {
      out.error = v.failed->message.find("no answer") != std::string::npos
                      ? "timed out after " + duration_text(limit)
                      : v.failed->display();
    } else if (v.error) {
      out.error = v.error->find(marker) != std::string::npos || v.error->find("Execution was terminated") !=
                                                                     std::string::npos
                      ? "timed out after " + duration_text(limit)
                      : *v.error;
    } else {
      out.value = v.value;
    }
    co_return out;
  }

  asio::awaitable<json::Value> accessibility() {
    auto source = axe::source();
    if (source.empty()) co_return object({{"error", std::string("could not inject axe-core: it is not built in")}});
    auto injected = co_await evaluate(source, false, 0);
    if (injected.failed || injected.error)
      co_return object({{"error", "could not inject axe-core: " +
                                      (injected.error ? *injected.error : injected.failed->display())}});
    auto run = axe::run_script(*o_.axe_tags);
    auto ran = co_await evaluate(run, true, 60000);
    if (ran.failed) co_return object({{"error", ran.failed->display()}});
    if (ran.error) co_return object({{"error", *ran.error}});
    if (ran.value && ran.value->is_string()) {
      auto parsed = json::parse(ran.value->as_string());
      if (parsed) co_return *parsed;
      co_return object({{"error", parsed.error().message}});
    }
    co_return ran.value.value_or(json::Value());
  }

  static void add_console(PageEvents& st, const RenderOptions& o, ConsoleEntry e) {
    if (st.collected.console.size() < o.max_console) st.collected.console.push_back(std::move(e));
  }

  static asio::awaitable<void> pump(std::shared_ptr<Connection> conn, core::async::ChannelReceiver<Event> rx,
                                    std::shared_ptr<PageEvents> st, std::string session, const RenderOptions* o,
                                    std::string origin) {
    for (;;) {
      auto next = co_await rx.recv();
      if (!next) co_return;
      const auto& m = next->method;
      const auto& p = next->params;
      if (m == "Fetch.requestPaused") {
        co_await continue_request(*conn, p, session, *o, origin);
        continue;
      }
      std::lock_guard lock(st->mu);
      st->last_activity = Clock::now();
      if (m == "Page.loadEventFired") {
        st->loaded = true;
      } else if (m == "Network.requestWillBeSent") {
        const auto* id = str(p.find("requestId"));
        const auto* request = p.find("request");
        if (!id || !request) continue;
        if (!st->requests.count(*id)) ++st->inflight;
        if (st->collected.requests.size() < o->max_requests) {
          RequestEntry e;
          e.url = str(request->find("url")) ? *str(request->find("url")) : "";
          e.method = str(request->find("method")) ? *str(request->find("method")) : "GET";
          e.resource_type = str(p.find("type")) ? *str(p.find("type")) : "Other";
          if (const auto* doc = str(p.find("documentURL"))) e.document_url = *doc;
          st->requests[*id] = st->collected.requests.size();
          st->collected.requests.push_back(std::move(e));
        } else {
          st->requests[*id] = SIZE_MAX;
        }
      } else if (m == "Network.responseReceived") {
        const auto* id = str(p.find("requestId"));
        const auto* response = p.find("response");
        if (!id || !response) continue;
        auto it = st->requests.find(*id);
        if (it == st->requests.end() || it->second == SIZE_MAX) continue;
        auto& e = st->collected.requests[it->second];
        if (const auto* status = response->find("status"); status && status->is_number())
          e.status = std::uint16_t(status->as_double());
        if (const auto* mime = str(response->find("mimeType"))) e.mime_type = *mime;
        if (const auto* cache = response->find("fromDiskCache"); cache && cache->is_bool()) e.from_cache = cache->as_bool();
        if (e.resource_type == "Document" && !st->main_document_seen) {
          st->main_document_seen = true;
          st->collected.document_status = e.status;
        }
      } else if (m == "Network.loadingFinished" || m == "Network.loadingFailed") {
        const auto* id = str(p.find("requestId"));
        if (!id) continue;
        auto it = st->requests.find(*id);
        if (it == st->requests.end()) continue;
        --st->inflight;
        if (it->second != SIZE_MAX) {
          auto& e = st->collected.requests[it->second];
          if (m == "Network.loadingFinished") {
            if (const auto* n = p.find("encodedDataLength"); n && n->is_number())
              e.encoded_bytes = std::uint64_t(std::max(0.0, n->as_double()));
          } else {
            if (const auto* text = str(p.find("errorText"))) e.failed = *text;
            e.blocked = p.find("blockedReason") != nullptr;
          }
        }
        st->requests.erase(it);
      } else if (m == "Runtime.consoleAPICalled") {
        ConsoleEntry e;
        const auto* type = str(p.find("type"));
        std::string t = type ? *type : "log";
        e.level = t == "error" || t == "assert" ? ConsoleLevel::Error
                  : t == "warning"               ? ConsoleLevel::Warning
                  : t == "info"                  ? ConsoleLevel::Info
                  : t == "debug"                 ? ConsoleLevel::Debug
                                                 : ConsoleLevel::Log;
        if (const auto* args = p.find("args"); args && args->is_array())
          for (const auto& a : args->as_array()) {
            if (!e.text.empty()) e.text += " ";
            if (const auto* v = a.find("value"))
              e.text += v->is_string() ? v->as_string() : json::to_compact(*v).value_or("");
            else if (const auto* d = str(a.find("description")))
              e.text += *d;
          }
        if (const auto* stack = p.find("stackTrace"))
          if (const auto* frames = stack->find("callFrames"); frames && frames->is_array() && !frames->as_array().empty()) {
            const auto& f = frames->as_array().front();
            if (const auto* u = str(f.find("url"))) e.url = *u;
            e.line = u32(f.find("lineNumber"));
            e.column = u32(f.find("columnNumber"));
          }
        add_console(*st, *o, std::move(e));
      } else if (m == "Runtime.exceptionThrown") {
        const auto* d = p.find("exceptionDetails");
        if (!d) continue;
        JsErrorEntry j;
        const auto* exception = d->find("exception");
        const auto* description = exception ? str(exception->find("description")) : nullptr;
        j.message = description ? *description : str(d->find("text")) ? *str(d->find("text")) : "exception";
        if (auto nl = j.message.find('\n'); nl != std::string::npos) {
          j.stack = j.message;
          j.message.resize(nl);
        }
        if (const auto* u = str(d->find("url"))) j.url = *u;
        j.line = u32(d->find("lineNumber"));
        j.column = u32(d->find("columnNumber"));
        ConsoleEntry e{ConsoleLevel::Error, ConsoleSource::Exception, j.message, j.url, j.line, j.column};
        if (st->collected.js_errors.size() < o->max_console) st->collected.js_errors.push_back(std::move(j));
        add_console(*st, *o, std::move(e));
      } else if (m == "Log.entryAdded") {
        const auto* entry = p.find("entry");
        if (!entry) continue;
        ConsoleEntry e;
        const auto* level = str(entry->find("level"));
        std::string lv = level ? *level : "info";
        e.level = lv == "error" ? ConsoleLevel::Error : lv == "warning" ? ConsoleLevel::Warning
                  : lv == "verbose" ? ConsoleLevel::Debug : ConsoleLevel::Info;
        const auto* source = str(entry->find("source"));
        std::string src = source ? *source : "other";
        e.source = src == "network" ? ConsoleSource::Network : src == "security" ? ConsoleSource::Security
                   : src == "javascript" ? ConsoleSource::Console : ConsoleSource::Browser;
        e.text = str(entry->find("text")) ? *str(entry->find("text")) : "";
        if (const auto* u = str(entry->find("url"))) e.url = *u;
        e.line = u32(entry->find("lineNumber"));
        add_console(*st, *o, std::move(e));
      }
    }
  }

  // The crawl's headers and Basic credentials go to the page's own origin
  // only; other origins' requests go on untouched.
  static asio::awaitable<void> continue_request(Connection& conn, const json::Value& p, const std::string& session,
                                                const RenderOptions& o, const std::string& origin) {
    const auto* id = str(p.find("requestId"));
    if (!id) co_return;
    json::Value params = object({{"requestId", *id}});
    const auto* request = p.find("request");
    const auto* url = request ? str(request->find("url")) : nullptr;
    if (url && !origin.empty() && origin_of(*url) == origin) {
      json::Value headers = json::Value::array();
      std::vector<std::string> replaced;
      for (const auto& [name, value] : o.headers) replaced.push_back(name);
      if (o.basic_auth) replaced.push_back("Authorization");
      auto is_replaced = [&](const std::string& name) {
        return std::any_of(replaced.begin(), replaced.end(), [&](const std::string& r) {
          return r.size() == name.size() && std::equal(r.begin(), r.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                 });
        });
      };
      if (const auto* existing = request->find("headers"); existing && existing->is_object())
        for (const auto& [name, value] : existing->as_object())
          if (value.is_string() && !is_replaced(name))
            headers.push_back(object({{"name", name}, {"value", value.as_string()}}));
      for (const auto& [name, value] : o.headers) headers.push_back(object({{"name", name}, {"value", value}}));
      if (o.basic_auth)
        headers.push_back(object({{"name", std::string("Authorization")},
                                  {"value", "Basic " + base64(o.basic_auth->first + ":" + o.basic_auth->second)}}));
      params.set("headers", std::move(headers));
    }
    (void)co_await conn.call("Fetch.continueRequest", std::move(params), session);
  }

  std::shared_ptr<Connection> conn_;
  const RenderOptions& o_;
  std::string url_;
  std::string origin_;
  std::string target_;
  std::string session_;
  std::shared_ptr<PageEvents> state_ = std::make_shared<PageEvents>();
  std::optional<core::async::Task<void>> pump_;
};

asio::awaitable<RenderResult<std::shared_ptr<LiveBrowser>>> launch(PageRenderer& r) {
  const auto& o = r.options();
  devtools::LaunchSpec spec;
  spec.executable = RendererAccess::exe(r);
  spec.args = renderer::browser_args(RendererAccess::proxy(r));
  spec.headless = o.headless;
  spec.sandbox = RendererAccess::sandbox(r);
  spec.ignore_https_errors = o.ignore_https_errors;
  spec.profile_parent = o.profile_parent_dir;
  spec.launch_timeout = o.launch_timeout;
  if (o.mobile) spec.window = {412, 915};
  auto job = [spec] { return devtools::BrowserProcess::launch(spec); };
  auto launched = co_await core::async::run_blocking(job);
  if (launched && !*launched && spec.sandbox && (*launched).error().message.find("sandbox") != std::string::npos) {
    spdlog::warn("launch with sandbox failed, retrying without error={}", (*launched).error().display());
    auto unsandboxed = spec;
    unsandboxed.sandbox = false;
    auto retry = [unsandboxed] { return devtools::BrowserProcess::launch(unsandboxed); };
    launched = co_await core::async::run_blocking(retry);
  }
  if (!launched) co_return tl::unexpected(RenderError::launch(launched.error().display()));
  if (!*launched) co_return tl::unexpected((*launched).error());
  auto browser = std::make_shared<LiveBrowser>();
  browser->process = std::move(**launched);
  auto conn = co_await Connection::connect(browser->process->websocket_url(), o.command_timeout);
  if (!conn) co_return tl::unexpected(conn.error());
  browser->connection = std::move(*conn);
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
  spdlog::warn("Chromium is gone, relaunching");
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
  bool sandbox = sandbox_allowed(options.sandbox);
  auto r = std::make_shared<PageRenderer>(std::move(options));
  RendererAccess::configure(*r, *exe, sandbox, proxy);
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
    Page page(browser.value()->connection, r.options(), url);
    auto out = co_await page.render();
    if (out) co_return out;
    bool gone = !(*browser)->alive() || renderer::is_browser_gone(out.error());
    if (!gone) co_return out;
    co_await sleep_for(std::chrono::milliseconds(300));
    if (attempt > 0) co_return out;
    spdlog::warn("render failed because the browser died, retrying url={}", url);
    dead = *browser;
  }
}

asio::awaitable<void> render_with_pool(PageRenderer& r, core::FetchResult& result) {
  std::string url = result.final_url.empty() ? result.url : result.final_url;
  auto page = co_await render_url(r, url);
  if (!page) {
    result.console_log.push_back("[brinvalk] rendering failed: " + page.error().display());
    co_return;
  }
  result.rendered_html = std::move(page->html);
  for (const auto& e : page->collected.console)
    if (e.level >= ConsoleLevel::Warning) result.console_log.push_back(collect::console_line(e));
  result.perf = collect::perf_metrics(page->collected);
  for (const auto& s : page->scripts)
    if (auto text = script_result_text(s); text && !text->empty()) result.script_results.emplace_back(s.name, *text);
  if (page->accessibility)
    if (const auto* violations = page->accessibility->find("violations"); violations && violations->is_array())
      for (const auto& v : violations->as_array()) {
        core::AxeViolation a;
        auto text = [&](const char* key) { return str(v.find(key)) ? *str(v.find(key)) : std::string(); };
        a.id = text("id");
        a.impact = text("impact");
        a.help = text("help");
        a.help_url = text("helpUrl");
        if (const auto* tags = v.find("tags"); tags && tags->is_array())
          for (const auto& t : tags->as_array())
            if (t.is_string()) a.tags.push_back(t.as_string());
        if (const auto* nodes = v.find("nodes"); nodes && nodes->is_array()) a.nodes = std::uint32_t(nodes->as_array().size());
        result.axe_violations.push_back(std::move(a));
      }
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
  if (browser->connection) browser->connection->close();
  auto job = [browser] { browser->process->kill(); };
  (void)co_await core::async::run_blocking(job);
}

}  // namespace renderer

#pragma GCC diagnostic pop

}  // namespace brinvalk::render
