/*
 * Builds the JSON alert for a crawl that regressed against its schedule's baseline and posts it to
 * the schedule's webhook. send_regression_alert gathers the data, then hands the store read and
 * the POST, which both block, to run_blocking. A delivery failure ends in a log line: the
 * coroutine returns nothing, so its caller can't tell whether the alert arrived.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/url/url_error.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/post.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::scheduler {

namespace {

constexpr std::uint64_t kAlertTimeoutSecs = 10;
constexpr int kMaxRedirects = 5;

// With a base, a relative Location is resolved against the URL that sent it. The scheme is checked
// on the resolved URL, so a redirect is held to http and https just as the webhook itself is.
tl::expected<core::Url, std::string> checked_url(std::string_view text, const core::Url* base) {
  auto url = core::Url::parse(text, base);
  if (!url) return tl::unexpected(fmt::format("invalid URL: {}", core::url_error_message(url.error())));
  if (url->scheme() != "http" && url->scheme() != "https")
    return tl::unexpected(fmt::format("scheme '{}' is not allowed (only http and https)", url->scheme()));
  return std::move(*url);
}

// One POST. A 307 or 308 is followed, as it carries the method and the body
// on; a 301, 302 or 303 would go on as a GET without the body, so the alert
// would not arrive: it fails with the status, as every other non-2xx answer.
tl::expected<void, std::string> post_alert(const std::string& webhook, const std::string& body) {
  auto url = checked_url(webhook, nullptr);
  if (!url) return tl::unexpected(url.error());
  // hop counts the redirects followed so far. With kMaxRedirects at 5, hops 0 to 4 may follow one,
  // so at most six POSTs go out; a 307 in answer to the sixth falls through and is reported as a
  // failure. Each POST is given the full timeout anew.
  for (int hop = 0;; ++hop) {
    auto answer = fetch::post_body(std::string(url->href()), "application/json", body, kAlertTimeoutSecs);
    if (!answer) return tl::unexpected(answer.error().message);
    auto status = answer->status;
    if ((status == 307 || status == 308) && !answer->location.empty() && hop < kMaxRedirects) {
      auto next = checked_url(answer->location, &*url);
      if (!next) return tl::unexpected(next.error());
      url = std::move(next);
      continue;
    }
    if (status >= 200 && status <= 299) return {};
    auto reason = fetch::status_reason(status);
    return tl::unexpected(reason.empty() ? fmt::format("the server answered {}", status)
                                         : fmt::format("the server answered {} {}", status, reason));
  }
}

}  // namespace

// The path, query and user part of a webhook URL may carry its secret, so just the origin (scheme,
// host and port) reaches the log.
std::string webhook_for_log(std::string_view text) {
  auto url = core::Url::parse(text);
  if (!url) return "(an invalid URL)";
  return url->origin();
}

core::json::Value regression_alert_payload(const core::Schedule& schedule, std::string_view baseline_crawl_id,
                                           std::string_view crawl_id, std::string_view start_url,
                                           const core::ChangeSummary& changes) {
  using core::json::Value;
  Value who = Value::object();
  who.set("id", schedule.id);
  who.set("name", schedule.name);
  Value body = Value::object();
  body.set("event", "regression");
  body.set("schedule", std::move(who));
  body.set("start_url", start_url);
  body.set("baseline_crawl_id", baseline_crawl_id);
  body.set("crawl_id", crawl_id);
  auto summary = core::json::to_value(changes);
  // If the summary can't be converted, the alert still goes out, with an empty object for the
  // changes.
  body.set("changes", summary ? std::move(*summary) : Value::object());
  return body;
}

// schedule and changes are references that are read after suspension points, so the caller must
// keep both alive until this coroutine has finished.
awaitable<void> send_regression_alert(std::shared_ptr<Service> service, const core::Schedule& schedule,
                                      std::string crawl_id, const core::ChangeSummary& changes) {
  if (!schedule.baseline_crawl || !schedule.alert_webhook) co_return;
  // Stays empty when the crawl is no longer open, its config can't be read or it lists no start
  // URL; the alert is sent all the same.
  std::string start_url;
  if (auto crawl = crawls::get_open_crawl(*service, crawl_id)) {
    auto job = [c = *crawl] { return c->store->config(); };
    if (auto config = co_await core::async::run_blocking(std::move(job)); config && !config->start_urls.empty())
      start_url = config->start_urls.front();
  }
  auto payload = regression_alert_payload(schedule, *schedule.baseline_crawl, crawl_id, start_url, changes);
  auto body = core::json::to_compact_text(payload);
  auto job = [webhook = *schedule.alert_webhook, body = std::move(body)] { return post_alert(webhook, body); };
  auto sent = co_await core::async::run_blocking(std::move(job));
  const auto shown = webhook_for_log(*schedule.alert_webhook);
  // Two results are nested here: the outer one fails when the blocking job itself did, the inner
  // one carries the error text of post_alert.
  if (!sent) {
    spdlog::warn("schedule {}: regression alert not sent to {}: {}", schedule.id, shown, sent.error().display());
  } else if (!*sent) {
    spdlog::warn("schedule {}: regression alert not sent to {}: {}", schedule.id, shown, sent->error());
  } else {
    spdlog::info("schedule {}: regression alert sent to {}", schedule.id, shown);
  }
}

}  // namespace brinvalk::service::scheduler
