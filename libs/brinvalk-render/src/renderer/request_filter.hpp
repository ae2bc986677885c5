#pragma once
// Every request of the browser, from every tab, frame and worker, waits here
// (Fetch interception on the browser's own session) for: the address guard;
// the blocked resource kinds; the crawl's headers and credentials, for a
// page's own origin alone; and the rule that a page's main frame stays on the
// URL asked for: a navigation elsewhere is the page's redirect, followed only
// when the page made it within its origin while it still loaded.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/devtools/connection.hpp"
#include "brinvalk/render/renderer/options.hpp"
#include "brinvalk/render/renderer/page_events.hpp"
#include "request_guard.hpp"

namespace brinvalk::render {

// A page's events under the one lock every collector and wait takes; the
// waits wake on each change instead of polling alone.
struct SharedEvents {
  explicit SharedEvents(const RenderOptions& o) : events(o.max_requests, o.max_console, o.record_requests) {}
  std::mutex mu;
  PageEvents events;
  core::async::Notify changed;
  std::atomic<bool> crashed{false};  // the tab's renderer is gone; it answers nothing more
  std::atomic<bool> reload{false};   // the document met a challenge its headers could not answer
};

// A page being rendered, as its requests see it.
struct PageScope {
  std::string main_frame;  // the tab's target id, which is its main frame's id
  std::string url;         // the URL asked for
  std::string origin;      // the only origin that gets the crawl's headers
  bool credentials = true;  // and its credentials: not over http when the crawl started on https
  std::shared_ptr<SharedEvents> state;
  bool forgotten = false;  // the page is done: a frame told of late is not kept for it (under the filter's lock)
};

class RequestFilter : public std::enable_shared_from_this<RequestFilter> {
 public:
  RequestFilter(std::shared_ptr<devtools::Connection> conn, std::shared_ptr<RequestGuard> guard,
                const RenderOptions& options);
  // Intercepts every request from now on, until the connection closes; each
  // is answered from the connection's reader, without a hand-over.
  boost::asio::awaitable<RenderStatus> start();
  void add_frame(std::string frame_id, std::shared_ptr<PageScope> page);
  void remove_frame(const std::string& frame_id);
  void forget(PageScope& page);

 private:
  struct Paused {
    std::string id;
    std::string url;
    core::json::Value request;
    std::shared_ptr<PageScope> page;
  };
  static boost::asio::awaitable<void> look_up(std::shared_ptr<RequestFilter> self, Paused paused, std::string host);
  void paused(const core::json::Value& params);
  void decide(const Paused& paused, const GuardVerdict& verdict);
  void go_on(const Paused& paused);
  void auth_required(const core::json::Value& params);
  bool gets_credentials(const PageScope& page) const {
    return basic_auth_ && page.credentials && !page.origin.empty() &&
           (credential_origins_.empty() || credential_origins_.contains(page.origin));
  }
  void fail(const std::string& id, std::string_view reason);
  std::shared_ptr<PageScope> page_of(const std::string& frame_id);

  std::shared_ptr<devtools::Connection> conn_;
  std::shared_ptr<RequestGuard> guard_;
  std::set<std::string, std::less<>> blocked_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::pair<std::string, std::string>> basic_auth_;
  std::unordered_set<std::string> credential_origins_;
  std::optional<core::async::RuntimeHandle> rt_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<PageScope>> frames_;
  std::unordered_set<std::string> challenged_;  // origins that asked for another scheme than Basic
  std::unordered_set<std::string> answered_;    // requests whose challenge got the credentials
};

}  // namespace brinvalk::render
