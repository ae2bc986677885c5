#pragma once
// What one page did while it rendered, built from its DevTools events:
// requests, console messages, exceptions, frame lifecycle events and
// document responses; and the load-state questions the settle waits ask.
// Plain data: the renderer guards it with one lock, taken per event.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/render/renderer/collected.hpp"
#include "brinvalk/render/renderer/options.hpp"

namespace brinvalk::render {

struct LifecycleEntry {
  std::string frame_id;
  std::string loader_id;
  std::string name;  // "init", "DOMContentLoaded", "load", …
};

struct DocumentResponse {
  std::string frame_id;  // empty when the event names none
  std::string url;
  std::uint16_t status = 0;
};

class PageEvents {
 public:
  using Clock = std::chrono::steady_clock;
  enum class DocumentSource { Network, ServiceWorker, Elsewhere };

  PageEvents(std::size_t max_requests, std::size_t max_console, bool record_requests);

  // One Network, Page, Runtime or Log event of the page's session; other
  // methods are ignored.
  void handle(std::string_view method, const core::json::Value& params, Clock::time_point now);
  // A document request in flight, a main-frame document not yet committed,
  // or the main frame's latest "init" without its "load" yet.
  bool navigation_pending() const;
  // The main frame fired "load" for this loader, or for a later navigation
  // that began after it.
  bool load_reached(std::string_view loader_id) const;
  // The request list with the interception's blocked marks applied; leaves
  // it empty.
  std::vector<RequestEntry> take_requests();
  void mark_blocked(std::string network_id) { blocked_request_ids_.insert(std::move(network_id)); }
  // Kept while there is room, and until the messages are closed.
  void add_console(ConsoleEntry e);
  // What the page logs and throws from now on is left out: the renderer's
  // own audit runs next, and its doings are no part of the page.
  void close_messages() { messages_closed_ = true; }
  // The page is loaded once more: what the first load did (its refused
  // login's 401 and the console line about it) is no part of the page.
  void forget_load();
  // Where the main frame's current document came from: the server's answer
  // for `url` (fragments aside), a service worker's, or neither (a blob:,
  // about: or javascript: document). Network when no document was
  // committed at all (a move within the document).
  DocumentSource main_document_source(std::string_view url) const;
  // The server's document for `url` is the main frame's, and not yet
  // parsed to its end (no DOMContentLoaded): a redirect now is one made
  // while the page loads, before anyone could see it.
  bool still_parsing(std::string_view url) const;
  // Why the browser holds only part of the main frame's current document:
  // its transfer failed (the text the browser gave), or it was still
  // arriving. Nothing when it came whole or came from no request.
  std::optional<std::string> main_document_cut() const;

  std::vector<RequestEntry> requests;
  std::vector<ConsoleEntry> console;
  std::vector<JsErrorEntry> js_errors;
  // Capped like the requests: a page can navigate or add frames forever.
  std::vector<LifecycleEntry> lifecycle;
  std::vector<DocumentResponse> documents;
  std::optional<std::string> main_frame_id;  // set before the navigation
  std::optional<std::string> main_loader;    // of the main frame's latest committed document
  std::optional<Clock::time_point> last_activity;
  std::unordered_set<std::string> in_flight;
  std::unordered_set<std::string> in_flight_documents;
  // Where the page's main frame was sent while it rendered: the page's
  // redirect. Followed when the page sent it on within its origin while it
  // still loaded (the rendered page is then the one it leads to); stopped
  // otherwise.
  std::optional<std::string> navigated_to;
  bool redirect_followed = false;
  // That move came before the page had loaded: what the browser shows is
  // the part read by then, or (followed) the page it leads to.
  bool moved_while_loading = false;
  // Set once the action scripts run: a navigation from then on is theirs (a
  // clicked link, a sent form), not the page's redirect; it is stopped all
  // the same.
  bool scripted = false;

 private:
  void request_will_be_sent(const core::json::Value& p);
  void response_received(const core::json::Value& p);
  void loading_ended(const core::json::Value& p, bool failed);
  void console_called(const core::json::Value& p);
  void exception_thrown(const core::json::Value& p);
  void log_entry(const core::json::Value& p);
  RequestEntry* entry(const core::json::Value& p);

  std::size_t max_requests_;
  std::size_t max_console_;
  bool messages_closed_ = false;
  bool record_requests_;
  std::unordered_map<std::string, std::size_t> request_index_;
  struct MainResponse {
    std::string url;
    bool from_service_worker = false;
  };
  std::unordered_map<std::string, MainResponse> main_responses_;  // by loader
  // The requests in flight, with the loaders of their documents: those of
  // a document another replaced may never be reported finished.
  std::unordered_map<std::string, std::string> request_loaders_;
  std::unordered_set<std::string> blocked_request_ids_;
  // The main frame's document requests by their loaders, until the
  // document commits: the network may report one finished before the page
  // is replaced, and the old page would then count as the settled one.
  std::unordered_map<std::string, std::string> uncommitted_;
  // The main frame's document requests (request id to loader), and how
  // each loader's document transfer ended.
  struct Transfer {
    bool ended = false;
    std::optional<std::string> failed;
  };
  std::unordered_map<std::string, std::string> main_document_requests_;
  std::unordered_map<std::string, Transfer> main_transfers_;  // by loader
};

namespace collect {

// The protocol's resource types a kind stands for.
std::vector<std::string_view> resource_types_of_kind(RenderResourceKind kind);
std::set<std::string, std::less<>> blocked_type_names(const std::vector<RenderResourceKind>& blocked);
// The text before the first line feed, less its trailing white space.
std::string first_line(std::string_view text);
// An absolute URL whose path is exactly "/favicon.ico".
bool is_favicon_url(std::string_view url);
// A console argument (a Runtime.RemoteObject) as text.
std::string remote_object_text(const core::json::Value& object);

}  // namespace collect
}  // namespace brinvalk::render
