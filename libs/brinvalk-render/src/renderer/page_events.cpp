/*
 * Keeps the record of one page's load, built from the browser's DevTools events: its requests,
 * console lines and script errors, and the state that tells whether the page is still moving. The
 * renderer feeds handle() the events in the order the browser sent them and, between events, asks
 * whether a navigation is pending, a load was reached or the document came whole. Loader ids tie
 * this together: a document's request, response, transfer and lifecycle marks are matched by them,
 * and an init of the main frame names the current one. The class takes no lock itself, so its
 * caller must hold one.
 */
#include "brinvalk/render/renderer/page_events.hpp"

#include <cmath>
#include <limits>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "protocol_json.hpp"

namespace brinvalk::render {

namespace json = core::json;

namespace {

using cdp::str;
std::string text_of(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// Protocol positions are 0-based; negatives count as 0.
std::optional<std::uint32_t> position(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double d = v->as_double();
  if (!(d > 0)) return 0u;
  return d >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(d);
}

std::uint16_t status_of(const json::Value* v) {
  if (!v || !v->is_number()) return 0;
  double d = v->as_double();
  if (!(d > 0)) return 0;
  return std::uint16_t(std::uint64_t(d) & 0xffff);
}

std::string compact(const json::Value& v) { return json::to_compact(v).value_or(""); }

}  // namespace

PageEvents::PageEvents(std::size_t max_requests, std::size_t max_console, bool record_requests)
    : max_requests_(max_requests), max_console_(max_console), record_requests_(record_requests) {}

// The network events that count as activity set last_activity before their handler looks at them,
// so one that adds no entry, such as a data: request, still restarts the quiet wait. Methods not
// named here change nothing.
void PageEvents::handle(std::string_view m, const json::Value& p, Clock::time_point now) {
  if (m == "Network.requestWillBeSent") {
    last_activity = now;
    request_will_be_sent(p);
  } else if (m == "Network.responseReceived") {
    last_activity = now;
    response_received(p);
  } else if (m == "Network.loadingFinished") {
    last_activity = now;
    loading_ended(p, false);
  } else if (m == "Network.loadingFailed") {
    last_activity = now;
    loading_ended(p, true);
  } else if (m == "Network.requestServedFromCache") {
    if (auto* e = entry(p)) e->from_cache = true;
  } else if (m == "Page.lifecycleEvent") {
    std::string name = text_of(p.find("name"));
    // A navigation's steps are activity; the reports that come after it (the
    // browser's own network-idle marks, paint times) are not, or each would
    // start the quiet wait anew.
    if (name == "init" || name == "commit" || name == "DOMContentLoaded" || name == "load") last_activity = now;
    std::string frame = text_of(p.find("frameId"));
    if (name == "init" && main_frame_id && frame == *main_frame_id) {
      main_loader = text_of(p.find("loaderId"));
      // The navigation that led here has committed and is pending no more. One to yet another
      // document, under a loader id of its own, stays.
      std::erase_if(uncommitted_, [&](const auto& request) { return request.second == *main_loader; });
      // A page sent on before it had loaded: the requests of its document
      // (the document's own, its scripts, images and frames) end with it,
      // often without a word, and would hold the quiet wait to its limit.
      std::erase_if(request_loaders_, [&](const auto& request) {
        if (request.second == *main_loader) return false;
        in_flight.erase(request.first);
        in_flight_documents.erase(request.first);
        return true;
      });
    }
    // Kept in the order of arrival, which navigation_pending and load_reached rely on to find a
    // frame's latest init. Past the cap new marks are dropped.
    if (lifecycle.size() < max_requests_)
      lifecycle.push_back({std::move(frame), text_of(p.find("loaderId")), std::move(name)});
  } else if (m == "Page.frameStartedNavigating") {
    // The browser's word that the main frame is on its way to another
    // document comes before the document's request, which the request filter
    // may hold: a page sent on as it loads would otherwise count as settled
    // in between, and scripts and audits ran on the page being replaced. The
    // document request of a navigation goes by the navigation's loader id.
    last_activity = now;
    const std::string type = text_of(p.find("navigationType"));
    // The shortened word matches both sameDocument and historySameDocument. Such moves load no new
    // document, so no init would take the entry out again.
    const bool same_document = type.find("ameDocument") != std::string::npos;
    if (const auto* loader = str(p.find("loaderId"));
        loader && !same_document && main_frame_id && text_of(p.find("frameId")) == *main_frame_id &&
        *loader != main_loader.value_or(""))
      uncommitted_.insert_or_assign(*loader, *loader);
  } else if (m == "Page.frameStoppedLoading") {
    // A document whose navigation elsewhere was stopped finishes loading
    // without its "load" lifecycle event: done loading counts as loaded.
    last_activity = now;
    std::string frame = text_of(p.find("frameId"));
    // A navigation the browser gave up (a download, an empty answer)
    // commits nothing.
    if (main_frame_id && frame == *main_frame_id) uncommitted_.clear();
    // The event is matched by frame alone, so the mark goes to the loader of the frame's latest
    // init. A load already told is then listed twice, which changes nothing, as readers only ask
    // whether one exists.
    const LifecycleEntry* init = nullptr;
    for (const auto& l : lifecycle)
      if (l.frame_id == frame && l.name == "init") init = &l;
    if (init && lifecycle.size() < max_requests_) lifecycle.push_back({frame, init->loader_id, "load"});
  } else if (m == "Runtime.consoleAPICalled") {
    console_called(p);
  } else if (m == "Runtime.exceptionThrown") {
    exception_thrown(p);
  } else if (m == "Log.entryAdded") {
    log_entry(p);
  }
}

// Null for a request that has no entry: one skipped, past the cap or not recorded, or whose
// entries were already handed over. The pointer leads into the requests vector and holds only
// until the next entry is added.
RequestEntry* PageEvents::entry(const json::Value& p) {
  const auto* id = str(p.find("requestId"));
  if (!id) return nullptr;
  auto it = request_index_.find(*id);
  return it == request_index_.end() || it->second >= requests.size() ? nullptr : &requests[it->second];
}

void PageEvents::request_will_be_sent(const json::Value& p) {
  const auto* id = str(p.find("requestId"));
  const auto* request = p.find("request");
  if (!id || !request) return;
  std::string url = text_of(request->find("url"));
  if (url.starts_with("data:")) return;
  std::string type = text_of(p.find("type"));
  if (type.empty()) type = "Other";
  // The browser asks for the favicon by itself, typed Other; an image the page loads from that
  // address has another type and is kept.
  if (type == "Other" && collect::is_favicon_url(url)) return;
  // A redirect comes as a new request under the same id. The old hop gets its status here, before
  // the id is pointed at the new entry below: a 301 to a page answering 200 gives two entries, 301
  // and 200.
  if (const auto* redirect = p.find("redirectResponse"); redirect && redirect->is_object())
    if (auto* e = entry(p)) e->status = status_of(redirect->find("status"));
  // A worker's own script is told of here, but its answer and end go to the
  // worker, which the page's events never hear from: waited for, it held
  // every page that starts a worker to the whole settle limit. It is its own
  // document, loaded by no loader of the page.
  const bool worker_script = type != "Document" && text_of(p.find("documentURL")) == url &&
                             p.find("loaderId") && text_of(p.find("loaderId")).empty();
  // An event stream or a socket may stay open as long as the page does, and would hold the quiet
  // wait to its limit. These types are still recorded below.
  if (type != "Ping" && type != "EventSource" && type != "WebSocket" && type != "CSPViolationReport" &&
      !worker_script) {
    in_flight.insert(*id);
    if (type == "Document") in_flight_documents.insert(*id);
    if (type == "Document" && main_frame_id && text_of(p.find("frameId")) == *main_frame_id) {
      uncommitted_.insert_or_assign(*id, text_of(p.find("loaderId")));
      if (main_document_requests_.size() < max_requests_) {
        main_document_requests_.insert_or_assign(*id, text_of(p.find("loaderId")));
        // try_emplace keeps what is known of the transfer when a redirect brings the same loader
        // id again.
        main_transfers_.try_emplace(text_of(p.find("loaderId")));
      }
    }
    request_loaders_.insert_or_assign(*id, text_of(p.find("loaderId")));
  }
  // Comes after the in-flight sets were updated, so that the quiet wait works the same with
  // recording off or the list full.
  if (!record_requests_ || requests.size() >= max_requests_) return;
  RequestEntry e;
  e.url = url;
  if (const auto* fragment = str(request->find("urlFragment"))) e.url += *fragment;
  e.method = text_of(request->find("method"));
  e.resource_type = std::move(type);
  e.document_url = text_of(p.find("documentURL"));
  request_index_[*id] = requests.size();
  requests.push_back(std::move(e));
}

void PageEvents::response_received(const json::Value& p) {
  const auto* response = p.find("response");
  if (!response || !response->is_object()) return;
  auto flag = [&](const char* key) {
    const auto* v = response->find(key);
    return v && v->is_bool() && v->as_bool();
  };
  if (auto* e = entry(p)) {
    e->status = status_of(response->find("status"));
    if (const auto* mime = str(response->find("mimeType"))) e->mime_type = *mime;
    e->from_cache = flag("fromDiskCache") || flag("fromServiceWorker") || flag("fromPrefetchCache");
  }
  if (text_of(p.find("type")) != "Document") return;
  std::string frame = text_of(p.find("frameId"));
  // Keyed by loader id so that main_document_source and still_parsing find the answer of the
  // committed document and not that of another navigation.
  if (main_frame_id && frame == *main_frame_id && main_responses_.size() < max_requests_)
    main_responses_.insert_or_assign(text_of(p.find("loaderId")),
                                     MainResponse{text_of(response->find("url")), flag("fromServiceWorker")});
  if (documents.size() < max_requests_)
    documents.push_back({std::move(frame), text_of(response->find("url")), status_of(response->find("status"))});
}

// Judges the committed document by the response noted for its loader. A loader without one, or
// with one from an address that is neither the asked one nor that of a redirect being followed, is
// Elsewhere, and the renderer then fails the page. Before any commit was seen the answer is
// Network.
PageEvents::DocumentSource PageEvents::main_document_source(std::string_view url) const {
  if (!main_loader) return DocumentSource::Network;
  auto it = main_responses_.find(*main_loader);
  const bool followed = redirect_followed && navigated_to && it != main_responses_.end() &&
                        cdp::same_document(it->second.url, *navigated_to);
  if (it == main_responses_.end() || (!followed && !cdp::same_document(it->second.url, url)))
    return DocumentSource::Elsewhere;
  return it->second.from_service_worker ? DocumentSource::ServiceWorker : DocumentSource::Network;
}

// True only for the asked document, committed and without a DOMContentLoaded or load mark. With no
// response yet, or one from another address, the answer is false, so false does not prove that
// parsing ended.
bool PageEvents::still_parsing(std::string_view url) const {
  if (!main_frame_id || !main_loader) return false;
  auto it = main_responses_.find(*main_loader);
  if (it == main_responses_.end() || !cdp::same_document(it->second.url, url)) return false;
  for (const auto& l : lifecycle)
    if (l.frame_id == *main_frame_id && l.loader_id == *main_loader && (l.name == "DOMContentLoaded" || l.name == "load"))
      return false;
  return true;
}

std::optional<std::string> PageEvents::main_document_cut() const {
  if (!main_loader) return std::nullopt;
  auto it = main_transfers_.find(*main_loader);
  if (it == main_transfers_.end()) return std::nullopt;
  // Looked at before ended, which a failed transfer sets as well.
  if (it->second.failed) return "its transfer failed (" + *it->second.failed + ")";
  if (!it->second.ended) return "it was still arriving";
  return std::nullopt;
}

void PageEvents::loading_ended(const json::Value& p, bool failed) {
  if (const auto* id = str(p.find("requestId"))) {
    in_flight.erase(*id);
    in_flight_documents.erase(*id);
    request_loaders_.erase(*id);
  }
  // A failed document request will not commit. One that finished stays listed until its init or
  // the frame's stop, or the page would count as settled between the two.
  if (const auto* id = str(p.find("requestId")); id && failed) uncommitted_.erase(*id);
  if (const auto* id = str(p.find("requestId")))
    if (auto doc = main_document_requests_.find(*id); doc != main_document_requests_.end()) {
      auto& transfer = main_transfers_[doc->second];
      transfer.ended = true;
      // A stop the page or the renderer asked for is no fault of the transfer.
      const auto* canceled = p.find("canceled");
      if (failed && !(canceled && canceled->is_bool() && canceled->as_bool()))
        transfer.failed = text_of(p.find("errorText"));
    }
  auto* e = entry(p);
  if (!e) return;
  if (!failed) {
    double n = 0;
    if (const auto* v = p.find("encodedDataLength"); v && v->is_number()) n = v->as_double();
    e->encoded_bytes = !(n > 0) ? 0
                       : n >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                     : std::uint64_t(n);
    return;
  }
  e->failed = text_of(p.find("errorText"));
  // Chromium's error text can name the block too, as in net::ERR_BLOCKED_BY_CLIENT.
  e->blocked = p.find("blockedReason") ? true : e->failed->find("BLOCKED") != std::string::npos;
}

// The first messages are the ones kept: past the cap, or once messages are closed for the audit,
// new ones are dropped.
void PageEvents::add_console(ConsoleEntry e) {
  if (!messages_closed_ && console.size() < max_console_) console.push_back(std::move(e));
}

// Called before the same address is loaded a second time, so that the first try's requests and
// messages stay out of the record. The index must go with the list, as it holds positions in it.
void PageEvents::forget_load() {
  requests.clear();
  request_index_.clear();
  console.clear();
  js_errors.clear();
}

void PageEvents::console_called(const json::Value& p) {
  std::string type = text_of(p.find("type"));
  ConsoleLevel level;
  if (type == "log" || type == "dir" || type == "dirxml" || type == "table" || type == "trace")
    level = ConsoleLevel::Log;
  else if (type == "debug")
    level = ConsoleLevel::Debug;
  else if (type == "info")
    level = ConsoleLevel::Info;
  else if (type == "error" || type == "assert")
    level = ConsoleLevel::Error;
  else if (type == "warning")
    level = ConsoleLevel::Warning;
  else
    return;
  std::string text;
  if (const auto* args = p.find("args"); args && args->is_array())
    for (const auto& a : args->as_array()) {
      // Comparing addresses finds the first argument, which gets no space before it: the arguments
      // a and 1 give "a 1".
      if (&a != &args->as_array().front()) text += ' ';
      text += collect::remote_object_text(a);
    }
  if (type == "assert") text = "Assertion failed: " + text;
  ConsoleEntry e{level, ConsoleSource::Console, collect::first_line(text), std::nullopt, std::nullopt, std::nullopt};
  if (const auto* stack = p.find("stackTrace"))
    if (const auto* frames = stack->find("callFrames"); frames && frames->is_array() && !frames->as_array().empty()) {
      const auto& f = frames->as_array().front();
      if (auto url = text_of(f.find("url")); !url.empty()) e.url = std::move(url);
      e.line = position(f.find("lineNumber"));
      e.column = position(f.find("columnNumber"));
    }
  add_console(std::move(e));
}

void PageEvents::exception_thrown(const json::Value& p) {
  const auto* d = p.find("exceptionDetails");
  // messages_closed_ is checked here too, because js_errors is filled without going through
  // add_console.
  if (messages_closed_ || !d || !d->is_object()) return;
  JsErrorEntry j;
  const auto* exception = d->find("exception");
  const auto* description = exception ? str(exception->find("description")) : nullptr;
  const auto* value = exception ? exception->find("value") : nullptr;
  // A thrown Error has a description with its message first and the stack below. A thrown plain
  // value has none: throwing 'x' gives "Uncaught x", put together from the event's own text and
  // the value.
  if (description) {
    j.message = collect::first_line(*description);
    j.stack = *description;
  } else if (value) {
    j.message = text_of(d->find("text")) + " " + (value->is_string() ? value->as_string() : compact(*value));
  } else {
    j.message = text_of(d->find("text"));
  }
  if (const auto* url = str(d->find("url"))) j.url = *url;
  j.line = position(d->find("lineNumber")).value_or(0);
  j.column = position(d->find("columnNumber")).value_or(0);
  // Copies the fields while j still has them; the next line moves it away.
  ConsoleEntry e{ConsoleLevel::Error, ConsoleSource::Exception, j.message, j.url, j.line, j.column};
  js_errors.push_back(std::move(j));
  add_console(std::move(e));
}

void PageEvents::log_entry(const json::Value& p) {
  const auto* entry = p.find("entry");
  if (!entry || !entry->is_object()) return;
  std::string level = text_of(entry->find("level"));
  std::string source = text_of(entry->find("source"));
  ConsoleEntry e;
  e.level = level == "verbose"   ? ConsoleLevel::Debug
            : level == "warning" ? ConsoleLevel::Warning
            : level == "error"   ? ConsoleLevel::Error
                                 : ConsoleLevel::Info;
  e.source = source == "network" ? ConsoleSource::Network
             : source == "security" ? ConsoleSource::Security
                                    : ConsoleSource::Browser;
  if (const auto* url = str(entry->find("url"))) e.url = *url;
  if (e.source == ConsoleSource::Network && e.url && collect::is_favicon_url(*e.url)) return;
  e.line = position(entry->find("lineNumber"));
  std::string text = text_of(entry->find("text"));
  for (const auto& c : console)
    if (c.text == text && c.url == e.url && c.line == e.line && c.level == e.level) return;
  e.text = collect::first_line(text);
  add_console(std::move(e));
}

// A navigation passes three stages, and each counts as pending: its document request is in flight,
// the main frame has not committed it, or it has committed but has no load mark. Only the latest
// init counts: after init A, load A, init B the page is pending until load B. Requests for the
// documents of inner frames count in the first stage as well.
bool PageEvents::navigation_pending() const {
  if (!in_flight_documents.empty() || !uncommitted_.empty()) return true;
  if (!main_frame_id) return false;
  const LifecycleEntry* init = nullptr;
  for (const auto& l : lifecycle)
    if (l.frame_id == *main_frame_id && l.name == "init") init = &l;
  if (!init) return false;
  for (const auto& l : lifecycle)
    if (l.frame_id == *main_frame_id && l.name == "load" && l.loader_id == init->loader_id) return false;
  return true;
}

// Also true when the page moved on by itself: init A, init B, load B answers yes for A, which the
// renderer would otherwise await until its limit.
bool PageEvents::load_reached(std::string_view loader_id) const {
  if (!main_frame_id || lifecycle.empty()) return false;
  auto loaded = [&](std::string_view loader) {
    for (const auto& l : lifecycle)
      if (l.frame_id == *main_frame_id && l.name == "load" && l.loader_id == loader) return true;
    return false;
  };
  if (loaded(loader_id)) return true;
  const std::string* latest = nullptr;
  for (const auto& l : lifecycle) {
    if (l.frame_id != *main_frame_id || l.name != "init") continue;
    // Starts at the asked loader's own init: earlier ones belong to documents before it, whose
    // load would otherwise pass for this one's.
    if (!latest && l.loader_id != loader_id) continue;
    latest = &l.loader_id;
  }
  if (!latest || *latest == loader_id) return false;
  return loaded(*latest);
}

std::vector<RequestEntry> PageEvents::take_requests() {
  // Blocked ids are matched to entries only now; an id that was redirected leads to its last
  // recorded hop. Clearing the index makes entry() return null for events that come later.
  for (const auto& [id, at] : request_index_)
    if (at < requests.size() && blocked_request_ids_.count(id)) requests[at].blocked = true;
  blocked_request_ids_.clear();
  request_index_.clear();
  return std::move(requests);
}

namespace collect {

std::vector<std::string_view> resource_types_of_kind(RenderResourceKind kind) {
  switch (kind) {
    case RenderResourceKind::Image: return {"Image"};
    case RenderResourceKind::Stylesheet: return {"Stylesheet"};
    case RenderResourceKind::Font: return {"Font"};
    case RenderResourceKind::Media: return {"Media"};
    case RenderResourceKind::Script: return {"Script"};
    case RenderResourceKind::XhrFetch: return {"XHR", "Fetch"};
    case RenderResourceKind::WebSocket: return {"WebSocket"};
    case RenderResourceKind::Other: return {"Other", "Ping", "Manifest", "TextTrack", "Prefetch"};
  }
  return {};
}

std::set<std::string, std::less<>> blocked_type_names(const std::vector<RenderResourceKind>& blocked) {
  std::set<std::string, std::less<>> names;
  for (auto kind : blocked)
    for (auto type : resource_types_of_kind(kind)) names.emplace(type);
  return names;
}

// end moves past the last character that is not white space, so a carriage return or spaces before
// the line break are cut while leading ones stay. A blank line gives an empty text.
std::string first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = core::utf8_next(text, i);
    if (!core::is_unicode_whitespace(cp)) end = i;
  }
  return std::string(text.substr(0, end));
}

bool is_favicon_url(std::string_view url) {
  auto u = core::Url::parse(url);
  return u && u->pathname() == "/favicon.ico";
}

// The order matters: numbers JSON cannot hold, such as NaN, come as unserializableValue, and
// objects sent by reference are told by their description. An undefined has none of the three and
// gives an empty text.
std::string remote_object_text(const json::Value& o) {
  if (const auto* v = o.find("value")) return v->is_string() ? v->as_string() : compact(*v);
  if (const auto* u = str(o.find("unserializableValue"))) return *u;
  if (const auto* d = str(o.find("description"))) return *d;
  return {};
}

}  // namespace collect
}  // namespace brinvalk::render
