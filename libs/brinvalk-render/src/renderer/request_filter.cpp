#include "request_filter.hpp"

#include <algorithm>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/auth.hpp"
#include "protocol_json.hpp"

namespace brinvalk::render {

namespace asio = boost::asio;
namespace json = core::json;

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using cdp::object;
using cdp::origin_of;
using cdp::same_document;
using cdp::str;

// Whether a challenged request went with an Authorization header (the crawl's
// Basic one or the page's own): the browser's answer would not replace it.
bool carried_authorization(const json::Value& p) {
  const auto* request = p.find("request");
  const auto* headers = request ? request->find("headers") : nullptr;
  if (!headers || !headers->is_object()) return false;
  for (const auto& [name, value] : headers->as_object())
    if (core::iequals_ascii(name, "Authorization")) return true;
  return false;
}

}  // namespace

RequestFilter::RequestFilter(std::shared_ptr<devtools::Connection> conn, std::shared_ptr<RequestGuard> guard,
                             const RenderOptions& o)
    : conn_(std::move(conn)), guard_(std::move(guard)), blocked_(collect::blocked_type_names(o.blocked_resources)),
      headers_(o.headers), basic_auth_(o.basic_auth), credential_origins_(o.credential_origins) {}

asio::awaitable<RenderStatus> RequestFilter::start() {
  rt_ = core::async::RuntimeHandle::current();
  std::weak_ptr<RequestFilter> weak = weak_from_this();
  conn_->handle("", "Fetch.requestPaused", [weak](const json::Value& p) {
    if (auto self = weak.lock()) self->paused(p);
  });
  json::Value every = json::Value::array();
  every.push_back(object({{"urlPattern", std::string("*")}, {"requestStage", std::string("Request")}}));
  auto params = object({{"patterns", std::move(every)}});
  if (basic_auth_) {
    // A site that asks for Digest refuses the Basic header: the browser
    // answers its challenge with the crawl's credentials.
    conn_->handle("", "Fetch.authRequired", [weak](const json::Value& p) {
      if (auto self = weak.lock()) self->auth_required(p);
    });
    params.set("handleAuthRequests", true);
  }
  auto on = co_await conn_->call("Fetch.enable", std::move(params));
  if (!on) co_return tl::unexpected(on.error());
  co_return RenderStatus{};
}

void RequestFilter::add_frame(std::string frame_id, std::shared_ptr<PageScope> page) {
  std::lock_guard lock(mu_);
  if (!page->forgotten) frames_.insert_or_assign(std::move(frame_id), std::move(page));
}

void RequestFilter::remove_frame(const std::string& frame_id) {
  std::lock_guard lock(mu_);
  frames_.erase(frame_id);
}

void RequestFilter::forget(PageScope& page) {
  std::lock_guard lock(mu_);
  page.forgotten = true;
  std::erase_if(frames_, [&](const auto& f) { return f.second.get() == &page; });
}

std::shared_ptr<PageScope> RequestFilter::page_of(const std::string& frame_id) {
  std::lock_guard lock(mu_);
  auto it = frames_.find(frame_id);
  return it == frames_.end() ? nullptr : it->second;
}

void RequestFilter::paused(const json::Value& p) {
  const auto* id = str(p.find("requestId"));
  if (!id) return;
  Paused req;
  req.id = *id;
  if (const auto* r = p.find("request"); r && r->is_object()) req.request = *r;
  if (const auto* url = str(req.request.find("url"))) req.url = *url;
  const auto* frame = str(p.find("frameId"));
  if (frame) req.page = page_of(*frame);
  const auto* type = str(p.find("resourceType"));
  std::string_view kind = type ? std::string_view(*type) : std::string_view("Other");
  // The page's document elsewhere is its redirect. A page that sends the
  // browser on within its origin before it has loaded is never seen as it
  // is: the browser follows, once, and the page it leads to is the rendered
  // page. Any other move stops, as another address's page would be stored
  // as this one's (and another site's fetched for it): the page is what was
  // parsed by then, and the move its redirect.
  if (req.page && *frame == req.page->main_frame && kind == "Document" && !same_document(req.url, req.page->url)) {
    bool follow = false;
    {
      std::lock_guard lock(req.page->state->mu);
      auto& e = req.page->state->events;
      if (!e.navigated_to && !e.scripted) {
        e.navigated_to = req.url;
        const bool loading = e.still_parsing(req.page->url);
        e.moved_while_loading = loading;
        follow = loading && origin_of(req.url) == req.page->origin;
        e.redirect_followed = follow;
      }
    }
    if (!follow) {
      fail(req.id, "Aborted");
      return;
    }
  }
  // A service worker's script (the browser marks its fetch so): registered
  // where the pages' own set-up does not reach (a window a page opened), it
  // would answer the next pages in the server's place.
  if (const auto* headers = req.request.find("headers"); headers && headers->is_object())
    for (const auto& [name, value] : headers->as_object())
      if (core::iequals_ascii(name, "service-worker") && value.is_string() && value.as_string() == "script") {
        fail(req.id, "BlockedByClient");
        return;
      }
  if (blocked_.count(kind)) {
    if (const auto* network = str(p.find("networkId")); network && req.page) {
      std::lock_guard lock(req.page->state->mu);
      req.page->state->events.mark_blocked(*network);
    }
    fail(req.id, "BlockedByClient");
    return;
  }
  auto verdict = guard_->check(req.url);
  if (verdict.lookup) {
    std::string host = std::move(*verdict.lookup);
    rt_->spawn(look_up(shared_from_this(), std::move(req), std::move(host)));
    return;
  }
  decide(req, verdict);
}

asio::awaitable<void> RequestFilter::look_up(std::shared_ptr<RequestFilter> self, Paused paused, std::string host) {
  auto guard = self->guard_;
  auto job = [guard, host] { return guard->after_lookup(host); };
  auto verdict = co_await core::async::run_blocking(job);
  self->decide(paused, verdict ? *verdict : GuardVerdict{true, "Failed", "", std::nullopt});
}

void RequestFilter::decide(const Paused& req, const GuardVerdict& verdict) {
  if (!verdict.refused) {
    go_on(req);
    return;
  }
  if (req.page && !verdict.message.empty()) {
    std::lock_guard lock(req.page->state->mu);
    req.page->state->events.add_console(
        {ConsoleLevel::Warning, ConsoleSource::Network, verdict.message, req.url, std::nullopt, std::nullopt});
  }
  fail(req.id, verdict.reason);
}

// The crawl's headers and Basic credentials go to the page's own origin
// only; other origins' requests go on untouched.
void RequestFilter::go_on(const Paused& req) {
  json::Value params = object({{"requestId", req.id}});
  bool own = req.page && (!headers_.empty() || basic_auth_) && !req.page->origin.empty() &&
             origin_of(req.url) == req.page->origin;
  if (own) {
    json::Value headers = json::Value::array();
    auto replaced = [&](const std::string& name) {
      return std::any_of(headers_.begin(), headers_.end(),
                         [&](const auto& h) { return core::iequals_ascii(h.first, name); });
    };
    const auto* existing = req.request.find("headers");
    // A request that names its own credentials (a page's API call with a
    // token) keeps them: the crawl's are not forced over them.
    bool has_authorization = false;
    if (existing && existing->is_object())
      for (const auto& [name, value] : existing->as_object())
        has_authorization |= core::iequals_ascii(name, "Authorization");
    if (existing && existing->is_object())
      for (const auto& [name, value] : existing->as_object())
        if (value.is_string() && !replaced(name))
          headers.push_back(object({{"name", name}, {"value", value.as_string()}}));
    for (const auto& [name, value] : headers_)
      if (req.page->credentials || !core::is_secret_header(name))
        headers.push_back(object({{"name", name}, {"value", value}}));
    bool challenged = false;
    {
      std::lock_guard lock(mu_);
      challenged = challenged_.contains(req.page->origin);
    }
    if (gets_credentials(*req.page) && !has_authorization && !challenged)
      headers.push_back(object({{"name", std::string("Authorization")},
                                {"value", fetch::basic_authorization(basic_auth_->first, basic_auth_->second)}}));
    params.set("headers", std::move(headers));
  }
  conn_->post("Fetch.continueRequest", std::move(params));
}

// A challenge of the page's own origin gets the crawl's credentials, once per
// request (a second one means they were refused); every other challenge, a
// proxy's among them, is cancelled and its 401 or 407 stands. An origin that
// asks for another scheme than Basic (Digest) gets no Basic header from then
// on: the header, kept over the browser's own answer, would be refused again.
// The page whose document met that first is loaded once more.
void RequestFilter::auth_required(const json::Value& p) {
  const auto* id = str(p.find("requestId"));
  if (!id) return;
  const auto* challenge = p.find("authChallenge");
  const auto* source = challenge ? str(challenge->find("source")) : nullptr;
  const auto* origin = challenge ? str(challenge->find("origin")) : nullptr;
  const auto* scheme = challenge ? str(challenge->find("scheme")) : nullptr;
  const auto* frame = str(p.find("frameId"));
  auto page = frame ? page_of(*frame) : nullptr;
  bool give = page && origin && gets_credentials(*page) && origin_of(*origin) == page->origin &&
              !(source && *source == "Proxy");
  if (give) {
    const bool basic = scheme && core::iequals_ascii(*scheme, "basic");
    std::lock_guard lock(mu_);
    // Told by the request itself: one sent before another page's challenge
    // made the origin's scheme known still went with the Basic header.
    const bool header_sent = carried_authorization(p);
    if (!basic) challenged_.insert(page->origin);
    if (header_sent) {
      // The Basic header went with this request and cannot be taken back.
      give = false;
      const auto* type = str(p.find("resourceType"));
      if (!basic && *frame == page->main_frame && type && *type == "Document") page->state->reload = true;
    } else {
      give = answered_.insert(*id).second;
      if (!give) answered_.erase(*id);
    }
  }
  json::Value response = give ? object({{"response", std::string("ProvideCredentials")},
                                        {"username", basic_auth_->first},
                                        {"password", basic_auth_->second}})
                              : object({{"response", std::string("CancelAuth")}});
  conn_->post("Fetch.continueWithAuth", object({{"requestId", *id}, {"authChallengeResponse", std::move(response)}}));
}

void RequestFilter::fail(const std::string& id, std::string_view reason) {
  conn_->post("Fetch.failRequest", object({{"requestId", id}, {"errorReason", std::string(reason)}}));
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::render
