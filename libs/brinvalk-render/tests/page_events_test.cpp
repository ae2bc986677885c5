// A page's DevTools events turned into its requests, console entries and
// load state, from canned protocol messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/renderer/page_events.hpp"

namespace brinvalk::render {
namespace {

using Clock = PageEvents::Clock;

// Drives one PageEvents with protocol messages, one per call. The first two arguments limit how
// many requests and how many console entries are kept, and the flag says whether requests are
// recorded at all. 5000 and 500 are far above what the tests send through a Feed, so no entry is
// lost to a limit here.
struct Feed {
  PageEvents events{5000, 500, true};
  Clock::time_point now = Clock::now();
  void operator()(std::string_view method, std::string_view params) {
    auto p = core::json::parse(params);
    // A fatal assertion returns from this operator alone: a malformed message is reported with its
    // text, and the test goes on without that event.
    ASSERT_TRUE(p) << params;
    // Each event comes one millisecond after the one before, so last_activity tells a test whether
    // the latest event counted as activity.
    now += std::chrono::milliseconds(1);
    events.handle(method, *p, now);
  }
};

// Nine requestWillBeSent messages leave seven entries: the data URL and the untyped favicon leave
// none, and the redirected id leaves two, one for each hop. The entries are checked by position
// below, so a message added or moved here shifts those indexes.
TEST(PageEvents, RequestsThroughRedirectsCacheFailuresAndSkips) {
  Feed feed;
  auto t0 = feed.now;
  feed("Network.requestWillBeSent", R"({"requestId":"d","request":{"url":"data:text/plain,x","method":"GET"},"type":"Image"})");
  EXPECT_TRUE(feed.events.requests.empty());
  EXPECT_TRUE(feed.events.in_flight.empty());
  EXPECT_GT(*feed.events.last_activity, t0);  // a data URL still counts as activity
  // Asked for without a type, the favicon leaves no entry. The next message asks for the same URL
  // as a stylesheet and is kept, so the URL alone does not get a request skipped.
  feed("Network.requestWillBeSent", R"({"requestId":"f","request":{"url":"http://a.test/favicon.ico","method":"GET"}})");
  feed("Network.requestWillBeSent", R"({"requestId":"s","request":{"url":"http://a.test/favicon.ico","method":"GET"},"type":"Stylesheet","documentURL":"http://a.test/"})");
  // Two hops of one request: the first keeps the redirect's status.
  feed("Network.requestWillBeSent", R"({"requestId":"r","request":{"url":"http://a.test/old","urlFragment":"#x","method":"GET"},"type":"Document"})");
  // The same id comes again with a redirectResponse: the 301 goes to the entry already open, and a
  // second entry starts for the new URL. Later messages for "r" then apply to that second entry.
  feed("Network.requestWillBeSent", R"({"requestId":"r","request":{"url":"http://a.test/new","method":"GET"},"type":"Document","redirectResponse":{"status":301}})");
  // A Document request in flight is enough to make a navigation pending, even though no main frame
  // id has been set on this feed.
  EXPECT_TRUE(feed.events.navigation_pending());
  // Comes before the response, whose fromDiskCache of false must then win over it. Had this mark
  // stuck, the entry would wrongly count as served from the cache.
  feed("Network.requestServedFromCache", R"({"requestId":"r"})");
  feed("Network.responseReceived", R"({"requestId":"r","type":"Document","frameId":"F","response":{"url":"http://a.test/new","status":200,"mimeType":"text/html","fromDiskCache":false}})");
  // Sizes are reported as numbers that may be fractional or negative. 1234.7 is cut to 1234, and
  // the -5 of the next message becomes 0 instead of wrapping round to a huge unsigned count.
  feed("Network.loadingFinished", R"({"requestId":"r","encodedDataLength":1234.7})");
  feed("Network.loadingFinished", R"({"requestId":"s","encodedDataLength":-5})");
  feed("Network.requestWillBeSent", R"({"requestId":"ws","request":{"url":"ws://a.test/s","method":"GET"},"type":"WebSocket"})");
  feed("Network.requestWillBeSent", R"({"requestId":"b1","request":{"url":"http://a.test/1.png","method":"GET"},"type":"Image"})");
  feed("Network.requestWillBeSent", R"({"requestId":"b2","request":{"url":"http://a.test/2.png","method":"GET"},"type":"Image"})");
  feed("Network.requestWillBeSent", R"({"requestId":"b3","request":{"url":"http://a.test/3.png","method":"GET"},"type":"Image"})");
  // Three failures that differ in what marks them as blocked: the error text alone for b1, nothing
  // for b2, and a blockedReason beside a general error for b3. Only b2 must come out as failed but
  // not blocked.
  feed("Network.loadingFailed", R"({"requestId":"b1","errorText":"net::ERR_BLOCKED_BY_CLIENT"})");
  feed("Network.loadingFailed", R"({"requestId":"b2","errorText":"net::ERR_FAILED"})");
  feed("Network.loadingFailed", R"({"requestId":"b3","errorText":"net::ERR_FAILED","blockedReason":"inspector"})");
  EXPECT_TRUE(feed.events.in_flight.empty());  // the WebSocket is never in flight
  EXPECT_FALSE(feed.events.navigation_pending());
  ASSERT_EQ(feed.events.documents.size(), 1u);
  // The frame id and the status are both taken from the response message, since the request
  // messages for "r" named no frame.
  EXPECT_EQ(feed.events.documents[0].frame_id, "F");
  EXPECT_EQ(feed.events.documents[0].status, 200);

  auto requests = feed.events.take_requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].url, "http://a.test/favicon.ico");
  EXPECT_EQ(requests[0].resource_type, "Stylesheet");
  EXPECT_EQ(requests[0].document_url, "http://a.test/");
  // A present zero, unlike the redirected hop below, which has no size at all because its id's
  // loadingFinished belongs to the second hop.
  EXPECT_EQ(requests[0].encoded_bytes, 0u);
  EXPECT_EQ(requests[1].url, "http://a.test/old#x");
  EXPECT_EQ(requests[1].status, 301);
  EXPECT_FALSE(requests[1].encoded_bytes);
  EXPECT_EQ(requests[2].status, 200);
  EXPECT_EQ(requests[2].mime_type, "text/html");
  EXPECT_FALSE(requests[2].from_cache);  // the response's own flags decide
  EXPECT_EQ(requests[2].encoded_bytes, 1234u);
  EXPECT_EQ(requests[3].resource_type, "WebSocket");
  EXPECT_TRUE(requests[4].blocked && requests[4].failed);
  EXPECT_FALSE(requests[5].blocked);
  EXPECT_EQ(requests[5].failed, "net::ERR_FAILED");
  EXPECT_TRUE(requests[6].blocked);
  // Taking the requests hands them over and leaves the list empty, so a second take would not
  // repeat them.
  EXPECT_TRUE(feed.events.requests.empty());
}

// A worker's own script (its own document, loaded by no loader of the page)
// ends in the worker's events: recorded, never waited for. A script the page
// loads is waited for.
TEST(PageEvents, AWorkersScriptIsNeverInFlight) {
  Feed feed;
  // Two things mark this as a worker's own script: the loader id is empty, and the document URL is
  // the script's own URL. The page's script below has a loader and the page as its document, and
  // so it is waited for.
  feed("Network.requestWillBeSent", R"({"requestId":"w","loaderId":"","documentURL":"http://a.test/w.js","request":{"url":"http://a.test/w.js","method":"GET"},"type":"Script"})");
  EXPECT_TRUE(feed.events.in_flight.empty());
  feed("Network.requestWillBeSent", R"({"requestId":"j","loaderId":"L","documentURL":"http://a.test/","request":{"url":"http://a.test/j.js","method":"GET"},"type":"Script"})");
  EXPECT_EQ(feed.events.in_flight, (std::unordered_set<std::string>{"j"}));
  feed("Network.loadingFinished", R"({"requestId":"j","encodedDataLength":10})");
  EXPECT_TRUE(feed.events.in_flight.empty());
  // Being left out of in_flight does not keep the worker's script out of the record: both scripts
  // are there.
  EXPECT_EQ(feed.events.take_requests().size(), 2u);
}

TEST(PageEvents, LimitsInterceptionMarksAndUnrecordedRequests) {
  // A request limit of one, so that the second request sent below finds the list full.
  PageEvents events(1, 500, true);
  auto now = Clock::now();
  auto sent = [&](const char* id, const char* url) {
    auto p = core::json::parse(std::string(R"({"requestId":")") + id + R"(","request":{"url":")" + url +
                               R"(","method":"GET"},"type":"Image"})");
    events.handle("Network.requestWillBeSent", *p, now);
  };
  sent("a", "http://a.test/a.png");
  sent("b", "http://a.test/b.png");
  events.mark_blocked("a");
  // "b" was over the limit and has no entry to mark. The call must cope with an id that is not
  // recorded and must leave the entry of "a" as it is.
  events.mark_blocked("b");
  // A limit that also cut the tracking would make a page with many requests look quiet while some
  // were still loading.
  EXPECT_EQ(events.in_flight.size(), 2u);  // tracked beyond the limit
  auto requests = events.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].blocked);

  // With recording turned off the list stays empty, but the document request is still tracked,
  // because the waits depend on navigation_pending() whether or not anyone wants the requests.
  PageEvents quiet(5000, 500, false);
  quiet.handle("Network.requestWillBeSent",
               *core::json::parse(R"({"requestId":"d","request":{"url":"http://a.test/","method":"GET"},"type":"Document"})"),
               now);
  EXPECT_TRUE(quiet.requests.empty());
  EXPECT_TRUE(quiet.navigation_pending());
}

TEST(PageEvents, LoadStateFollowsTheMainFramesLoaders) {
  Feed feed;
  auto& e = feed.events;
  // A loader that no event has named has not been reached.
  EXPECT_FALSE(e.load_reached("L1"));
  feed("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"L1","name":"init"})");
  EXPECT_FALSE(e.navigation_pending());  // no main frame known yet
  // The "init" above came before the main frame was known, yet it counts as soon as the id is set,
  // without another event. Events may therefore be fed before the id is assigned.
  e.main_frame_id = "M";
  EXPECT_TRUE(e.navigation_pending());
  // A child frame's load says nothing about the page: neither frame C nor its loader X may end the
  // wait for L1.
  feed("Page.lifecycleEvent", R"({"frameId":"C","loaderId":"X","name":"load"})");
  EXPECT_FALSE(e.load_reached("L1"));
  feed("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"L1","name":"load"})");
  EXPECT_TRUE(e.load_reached("L1"));
  EXPECT_FALSE(e.navigation_pending());
  // A client-side redirect: pending again until the new loader's load.
  feed("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"L2","name":"init"})");
  // L1's load no longer settles the page once the main frame has committed L2. The latest commit
  // decides.
  EXPECT_TRUE(e.navigation_pending());
  feed("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"L2","name":"load"})");
  EXPECT_FALSE(e.navigation_pending());

  // A redirect before the first load: the later loader's load ends the wait.
  Feed early;
  early.events.main_frame_id = "M";
  early("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"init"})");
  early("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"init"})");
  // B has replaced A, so A's own load will not come, but B has not loaded yet either.
  EXPECT_FALSE(early.events.load_reached("A"));
  early("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"load"})");
  // The wait began with A and is ended by the load of B, which the main frame committed after it.
  // Without this, a waiter holding the first loader's id would run to its time limit.
  EXPECT_TRUE(early.events.load_reached("A"));
  // Z was never committed in the main frame, so a load there does not count for it.
  EXPECT_FALSE(early.events.load_reached("Z"));

  // The first document's requests (its own, an image, a frame's document),
  // never said to have finished once the page it sent the browser on to
  // came in, keep nothing in flight; what the new document asks for does.
  Feed replaced;
  // RA and RI belong to loader A, RC to a frame with its own loader C, and RB to the loader B that
  // is about to commit. None of them has finished when B commits.
  replaced.events.main_frame_id = "M";
  replaced("Network.requestWillBeSent", R"({"requestId":"RA","loaderId":"A","frameId":"M","type":"Document",
                                           "request":{"url":"http://a.test/old","method":"GET"}})");
  replaced("Network.requestWillBeSent", R"({"requestId":"RC","loaderId":"C","frameId":"F","type":"Document",
                                           "request":{"url":"http://a.test/frame","method":"GET"}})");
  replaced("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"init"})");
  replaced("Network.requestWillBeSent", R"({"requestId":"RI","loaderId":"A","frameId":"M","type":"Image",
                                           "request":{"url":"http://a.test/pixel.png","method":"GET"}})");
  replaced("Network.requestWillBeSent", R"({"requestId":"RB","loaderId":"B","frameId":"M","type":"Document",
                                           "request":{"url":"http://a.test/new","method":"GET"}})");
  replaced("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"init"})");
  // B's commit drops RA, RI and RC but keeps RB, which was sent before that commit. Clearing the
  // whole set at a commit would lose the new document's own request, and matching loader A alone
  // would leave the frame's RC behind for good.
  EXPECT_EQ(replaced.events.in_flight, (std::unordered_set<std::string>{"RB"}));
  replaced("Network.requestWillBeSent", R"({"requestId":"RS","loaderId":"B","frameId":"M","type":"Script",
                                           "request":{"url":"http://a.test/new.js","method":"GET"}})");
  EXPECT_EQ(replaced.events.in_flight, (std::unordered_set<std::string>{"RB", "RS"}));
  replaced("Network.loadingFinished", R"({"requestId":"RB"})");
  replaced("Network.loadingFinished", R"({"requestId":"RS"})");
  EXPECT_TRUE(replaced.events.in_flight.empty());
  replaced("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"load"})");
  // Both conditions are now met: the new document's requests have finished and its load has been
  // reported.
  EXPECT_FALSE(replaced.events.navigation_pending());

  // A page sent on while it loads, whose old document loaded first: the
  // new document's request may be reported finished before it commits,
  // and until it does the old page is not the settled one.
  Feed moving;
  moving.events.main_frame_id = "M";
  moving("Network.requestWillBeSent", R"({"requestId":"A","loaderId":"A","frameId":"M","type":"Document",
                                         "request":{"url":"http://a.test/old","method":"GET"}})");
  moving("Network.loadingFinished", R"({"requestId":"A"})");
  moving("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"init"})");
  moving("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"load"})");
  // A is requested, finished, committed and loaded, in that order, so the page is settled before
  // it is sent on.
  EXPECT_FALSE(moving.events.navigation_pending());
  moving("Network.requestWillBeSent", R"({"requestId":"B","loaderId":"B","frameId":"M","type":"Document",
                                         "request":{"url":"http://a.test/new","method":"GET"}})");
  moving("Network.loadingFinished", R"({"requestId":"B"})");
  // Nothing is in flight any more and A has loaded, so neither of these can be what keeps the
  // navigation pending: the document request of loader B must be remembered until B commits or the
  // navigation ends some other way.
  EXPECT_TRUE(moving.events.navigation_pending());
  moving("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"init"})");
  EXPECT_TRUE(moving.events.navigation_pending());
  moving("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"load"})");
  EXPECT_FALSE(moving.events.navigation_pending());
  // One that fails, or that the browser gives up without a document, is
  // no longer waited for; a frame's document is not the page's.
  for (const char* end : {"Network.loadingFailed", "Page.frameStoppedLoading"}) {
    // Both rounds use the same feed and the same ids C and D, and each starts with B's document
    // settled. The first round must therefore leave nothing pending, or the second would start
    // from a wrong state.
    SCOPED_TRACE(end);
    moving("Network.requestWillBeSent", R"({"requestId":"C","loaderId":"C","frameId":"M","type":"Document",
                                           "request":{"url":"http://a.test/gone","method":"GET"}})");
    // Frame F's document is requested and finished but never committed. If it were taken for the
    // page's, it would keep the navigation pending past the end of either round.
    moving("Network.requestWillBeSent", R"({"requestId":"D","loaderId":"D","frameId":"F","type":"Document",
                                           "request":{"url":"http://a.test/frame","method":"GET"}})");
    moving("Network.loadingFinished", R"({"requestId":"D"})");
    if (std::string_view(end) == "Network.loadingFailed") {
      moving(end, R"({"requestId":"C","errorText":"net::ERR_FAILED"})");
    } else {
      // A finished request is not yet the end, since its document may still commit. The main
      // frame's frameStoppedLoading is what says that no document is coming.
      moving("Network.loadingFinished", R"({"requestId":"C"})");
      EXPECT_TRUE(moving.events.navigation_pending());
      moving(end, R"({"frameId":"M"})");
    }
    EXPECT_FALSE(moving.events.navigation_pending());
  }

  // Sent on as it loads, with the new document's request held back (the
  // request filter decides on it) past the old document's load: pending
  // from the browser's first word of the navigation, until the new document
  // loads or the navigation fails. A move within the document is none.
  Feed held;
  held.events.main_frame_id = "M";
  held("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"init"})");
  held("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"load"})");
  // Neither of these two starts a wait: the first names the main frame but stays in the same
  // document, the second loads a different document in another frame. A wait needs both the main
  // frame and "differentDocument".
  held("Page.frameStartedNavigating", R"({"frameId":"M","loaderId":"S","navigationType":"sameDocument",
                                         "url":"http://a.test/old#x"})");
  held("Page.frameStartedNavigating", R"({"frameId":"F","loaderId":"G","navigationType":"differentDocument",
                                         "url":"http://a.test/frame"})");
  EXPECT_FALSE(held.events.navigation_pending());
  held("Page.frameStartedNavigating", R"({"frameId":"M","loaderId":"B","navigationType":"differentDocument",
                                         "url":"http://a.test/new"})");
  // Pending with no request for B reported at all, which is the gap that a held-back request
  // leaves.
  EXPECT_TRUE(held.events.navigation_pending());
  held("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"init"})");
  EXPECT_TRUE(held.events.navigation_pending());
  held("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"B","name":"load"})");
  EXPECT_FALSE(held.events.navigation_pending());
  held("Page.frameStartedNavigating", R"({"frameId":"M","loaderId":"C","navigationType":"differentDocument",
                                         "url":"http://b.test/elsewhere"})");
  EXPECT_TRUE(held.events.navigation_pending());
  // No request with the id "C" was ever reported here. The failure is tied to the navigation
  // because its request id equals the loader id that frameStartedNavigating gave, so a navigation
  // dropped before its request was seen does not leave the page pending.
  held("Network.loadingFailed", R"({"requestId":"C","errorText":"net::ERR_ABORTED"})");
  EXPECT_FALSE(held.events.navigation_pending());

  // The browser's reports after a load are no activity of the page: the
  // quiet wait is not started anew by them.
  Feed marks;
  marks("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"load"})");
  // Keeps the time of the load. The feed's clock still moves on with each mark below, so if one of
  // them counted as activity the comparison would show it.
  auto loaded_at = marks.events.last_activity;
  for (const char* name : {"networkAlmostIdle", "networkIdle", "firstContentfulPaint", "firstMeaningfulPaint"})
    marks("Page.lifecycleEvent", std::string(R"({"frameId":"M","loaderId":"A","name":")") + name + "\"}");
  EXPECT_EQ(marks.events.last_activity, loaded_at);
  // The marks are still recorded, the load and four more, although they leave the activity time
  // alone.
  EXPECT_EQ(marks.events.lifecycle.size(), 5u);

  // A document whose navigation elsewhere was stopped: no "load", but it
  // stops loading.
  Feed stopped;
  stopped.events.main_frame_id = "M";
  stopped("Page.lifecycleEvent", R"({"frameId":"M","loaderId":"A","name":"init"})");
  // Another frame that stops loading must not settle the page. The same message for M does so just
  // below.
  stopped("Page.frameStoppedLoading", R"({"frameId":"C"})");
  EXPECT_TRUE(stopped.events.navigation_pending());
  stopped("Page.frameStoppedLoading", R"({"frameId":"M"})");
  // Stopping counts as reaching the load, although no "load" event came for A. A waiter would
  // otherwise sit out its whole time limit on a document that is already as complete as it will
  // get.
  EXPECT_TRUE(stopped.events.load_reached("A"));
  EXPECT_FALSE(stopped.events.navigation_pending());
}

// The main frame's current document, by the loader its latest commit
// names: the server's answer for the URL, a service worker's, or neither.
TEST(PageEvents, TheMainDocumentsSource) {
  using Source = PageEvents::DocumentSource;
  // The URL the caller asked about. The source depends on whether the committed document was
  // answered for this URL, fragment aside.
  const std::string page = "http://a.test/p";
  // The request id is "x" in every answer, so answers can be told apart only by their frame,
  // loader and URL.
  auto response = [](std::string frame, std::string loader, std::string url, bool worker) {
    return R"({"requestId":"x","type":"Document","frameId":")" + frame + R"(","loaderId":")" + loader +
           R"(","response":{"url":")" + url + R"(","status":200,"fromServiceWorker":)" + (worker ? "true" : "false") +
           "}}";
  };
  // The "init" lifecycle event is what counts as a frame's commit to a loader.
  auto commit = [](std::string frame, std::string loader) {
    return R"({"frameId":")" + frame + R"(","loaderId":")" + loader + R"(","name":"init"})";
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> events;
    Source source;
  };
  // Each row feeds its messages in order and names the source expected at the end. In "a commit
  // with no answer", L1 was answered for the page but L3 is the latest commit and has no response,
  // so L1's answer must not be used: Elsewhere. With no commit at all the result is Network
  // instead.
  std::vector<Case> cases = {
      {"nothing committed (a move within the document)", {}, Source::Network},
      {"the server's answer", {{"Network.responseReceived", response("M", "L1", page, false)},
                               {"Page.lifecycleEvent", commit("M", "L1")}}, Source::Network},
      {"its fragment aside", {{"Network.responseReceived", response("M", "L1", page + "#top", false)},
                              {"Page.lifecycleEvent", commit("M", "L1")}}, Source::Network},
      {"a worker's answer", {{"Network.responseReceived", response("M", "L1", page, true)},
                             {"Page.lifecycleEvent", commit("M", "L1")}}, Source::ServiceWorker},
      {"a document the page made later", {{"Network.responseReceived", response("M", "L1", page, false)},
                                          {"Page.lifecycleEvent", commit("M", "L1")},
                                          {"Network.responseReceived", response("M", "L2", "blob:http://a.test/1", false)},
                                          {"Page.lifecycleEvent", commit("M", "L2")}}, Source::Elsewhere},
      {"a commit with no answer", {{"Network.responseReceived", response("M", "L1", page, false)},
                                   {"Page.lifecycleEvent", commit("M", "L1")},
                                   {"Page.lifecycleEvent", commit("M", "L3")}}, Source::Elsewhere},
      {"a frame's documents are not the page's", {{"Network.responseReceived", response("M", "L1", page, false)},
                                                  {"Page.lifecycleEvent", commit("M", "L1")},
                                                  {"Network.responseReceived", response("F", "L4", "about:blank", true)},
                                                  {"Page.lifecycleEvent", commit("F", "L4")}}, Source::Network},
      {"a reload from the server", {{"Network.responseReceived", response("M", "L1", page, false)},
                                    {"Page.lifecycleEvent", commit("M", "L1")},
                                    {"Network.responseReceived", response("M", "L5", page, false)},
                                    {"Page.lifecycleEvent", commit("M", "L5")}}, Source::Network},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed feed;
    // A fresh feed for each row, with the main frame set first, so that M's messages count as the
    // page's and those of F do not.
    feed.events.main_frame_id = "M";
    for (const auto& [method, params] : c.events) feed(method, params);
    EXPECT_EQ(feed.events.main_document_source(page), c.source);
  }
}

// main_document_cut() gives a reason when the main document did not arrive whole, and nothing
// otherwise. These rows give the request and loader the same id, as the protocol does for a
// document.
TEST(PageEvents, AMainDocumentCutShort) {
  auto sent = [](std::string id, std::string frame, std::string loader) {
    return std::pair<std::string, std::string>{
        "Network.requestWillBeSent", R"({"requestId":")" + id + R"(","type":"Document","frameId":")" + frame +
                                         R"(","loaderId":")" + loader + R"(","request":{"url":"http://a.test/p"}})"};
  };
  auto commit = [](std::string loader) {
    return std::pair<std::string, std::string>{"Page.lifecycleEvent",
                                               R"({"frameId":"M","loaderId":")" + loader + R"(","name":"init"})"};
  };
  auto finished = [](std::string id) {
    return std::pair<std::string, std::string>{"Network.loadingFinished", R"({"requestId":")" + id + R"("})"};
  };
  // The error text is the same in both forms, so the canceled flag alone separates a transfer that
  // was stopped on purpose from one that broke.
  auto failed = [](std::string id, bool canceled) {
    return std::pair<std::string, std::string>{
        "Network.loadingFailed", R"({"requestId":")" + id + R"(","errorText":"net::ERR_FAILED","canceled":)" +
                                     (canceled ? "true" : "false") + "}"};
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> events;
    // The exact reason expected, or nullopt where there is nothing to report.
    std::optional<std::string> cut;
  };
  // In "replaced by a whole one", L1 breaks off but L2 is then committed and finishes, so the
  // earlier failure no longer matters. A lone commit with no request gives no reason either: there
  // was no transfer that could be cut short.
  std::vector<Case> cases = {
      {"whole", {sent("L1", "M", "L1"), commit("L1"), finished("L1")}, std::nullopt},
      {"failed", {sent("L1", "M", "L1"), commit("L1"), failed("L1", false)}, "its transfer failed (net::ERR_FAILED)"},
      {"stopped", {sent("L1", "M", "L1"), commit("L1"), failed("L1", true)}, std::nullopt},
      {"still arriving", {sent("L1", "M", "L1"), commit("L1")}, "it was still arriving"},
      {"a frame's document", {sent("L1", "M", "L1"), commit("L1"), finished("L1"), sent("F1", "F", "F1"),
                              failed("F1", false)}, std::nullopt},
      {"replaced by a whole one", {sent("L1", "M", "L1"), commit("L1"), failed("L1", false), sent("L2", "M", "L2"),
                                   commit("L2"), finished("L2")}, std::nullopt},
      {"no request (a move within the page)", {commit("L1")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed feed;
    feed.events.main_frame_id = "M";
    for (const auto& [method, params] : c.events) feed(method, params);
    EXPECT_EQ(feed.events.main_document_cut(), c.cut);
  }
}

TEST(PageEvents, ConsoleExceptionsAndBrowserLog) {
  // A console limit of three, which the messages below overrun, to show what is dropped and what
  // is kept all the same.
  PageEvents events(5000, 3, true);
  auto now = Clock::now();
  auto feed = [&](std::string_view m, std::string_view p) { events.handle(m, *core::json::parse(p), now); };
  // A failed assertion is an error with a prefix, its arguments joined by spaces: "Assertion
  // failed: x 1". The line number of -3 becomes 0, because the recorded line is unsigned.
  feed("Runtime.consoleAPICalled",
       R"({"type":"assert","args":[{"type":"string","value":"x"},{"type":"number","value":1}],
           "stackTrace":{"callFrames":[{"url":"http://a.test/app.js","lineNumber":-3,"columnNumber":4}]}})");
  // A count is no message of the page's and leaves no entry, so the warning that follows is
  // console[1].
  feed("Runtime.consoleAPICalled", R"({"type":"count","args":[{"type":"string","value":"n"}]})");
  // Four arguments with four kinds of text: the unserializable value, the description, an empty
  // text for undefined, and a string cut at its line break. Joined by spaces they give "NaN Object
  // a", where the double space is the undefined one's place.
  feed("Runtime.consoleAPICalled",
       R"({"type":"warning","args":[{"type":"number","unserializableValue":"NaN"},{"type":"object","description":"Object"},{"type":"undefined"},{"type":"string","value":"a \r\nb"}]})");
  // One exception is recorded twice: its first line as a console entry, and its whole description,
  // with the frames, as the stack of a js_errors entry.
  feed("Runtime.exceptionThrown",
       R"J({"exceptionDetails":{"text":"Uncaught","url":"http://a.test/","lineNumber":2,"columnNumber":5,
           "exception":{"description":"Error: bad\n    at f (x.js:1:1)"}}})J");
  // A thrown plain value has no description. Its message is made of the text and the value,
  // "Uncaught plain", and there is no stack.
  feed("Runtime.exceptionThrown", R"({"exceptionDetails":{"text":"Uncaught","lineNumber":0,"columnNumber":0,"exception":{"value":"plain"}}})");
  feed("Log.entryAdded", R"({"entry":{"level":"error","source":"network","text":"404","url":"http://a.test/favicon.ico"}})");

  ASSERT_EQ(events.console.size(), 3u);  // the fourth entry is over the limit
  EXPECT_EQ(events.console[0].text, "Assertion failed: x 1");
  EXPECT_EQ(events.console[0].level, ConsoleLevel::Error);
  EXPECT_EQ(events.console[0].line, 0u);
  EXPECT_EQ(events.console[0].column, 4u);
  EXPECT_EQ(events.console[1].text, "NaN Object  a");
  EXPECT_EQ(events.console[1].level, ConsoleLevel::Warning);
  EXPECT_FALSE(events.console[1].url);
  EXPECT_EQ(events.console[2].source, ConsoleSource::Exception);
  EXPECT_EQ(events.console[2].text, "Error: bad");
  ASSERT_EQ(events.js_errors.size(), 2u);  // still recorded past the console's limit
  EXPECT_EQ(events.js_errors[0].stack, "Error: bad\n    at f (x.js:1:1)");
  EXPECT_EQ(events.js_errors[1].message, "Uncaught plain");
  EXPECT_FALSE(events.js_errors[1].stack);

  // Uncaught errors have no limit of their own: a page that throws on and
  // on keeps every one, past where its console copies stop.
  PageEvents throwing(5000, 1, true);
  // These details hold nothing but a text, so the entry must be made without a place, an exception
  // object or a stack.
  for (int i = 0; i < 3; ++i)
    throwing.handle("Runtime.exceptionThrown", *core::json::parse(R"({"exceptionDetails":{"text":"Uncaught"}})"), now);
  EXPECT_EQ(throwing.console.size(), 1u);
  EXPECT_EQ(throwing.js_errors.size(), 3u);

  PageEvents log(5000, 500, true);
  auto entry = R"({"entry":{"level":"warning","source":"security","text":"mixed content","url":"http://a.test/","lineNumber":3}})";
  log.handle("Log.entryAdded", *core::json::parse(entry), now);
  // The same entry again, equal in all its fields, is kept once.
  log.handle("Log.entryAdded", *core::json::parse(entry), now);
  ASSERT_EQ(log.console.size(), 1u);
  EXPECT_EQ(log.console[0].source, ConsoleSource::Security);
  EXPECT_EQ(log.console[0].line, 3u);
  // The entry gave a line but no column. The missing one stays absent and does not turn into 0,
  // which would be a real position.
  EXPECT_FALSE(log.console[0].column);
}

TEST(PageEvents, BlockedTypesAndTexts) {
  using K = RenderResourceKind;
  // One kind can stand for several DevTools types: two kinds give six names here. A type left out
  // of this list would slip past the block.
  EXPECT_EQ(collect::blocked_type_names({K::Other, K::Image}),
            (std::set<std::string, std::less<>>{"Image", "Manifest", "Other", "Ping", "Prefetch", "TextTrack"}));

  // The cut is made at the line break, then the space, the no-break space and the carriage return
  // before it are trimmed. The two leading spaces stay.
  EXPECT_EQ(collect::first_line("  one \u00a0\r\ntwo"), "  one");
  EXPECT_EQ(collect::first_line("\n"), "");
  EXPECT_TRUE(collect::is_favicon_url("https://a.test/favicon.ico?v=2"));
  // Only the path at the root of an absolute URL is the favicon. A query is ignored, but a file of
  // the same name in a folder is an ordinary image.
  EXPECT_FALSE(collect::is_favicon_url("https://a.test/img/favicon.ico"));
  EXPECT_FALSE(collect::is_favicon_url("/favicon.ico"));
  // An object sent by value is written as compact JSON with its members in the order received, "b"
  // before "a".
  EXPECT_EQ(collect::remote_object_text(*core::json::parse(R"({"value":{"b":[1,"x"],"a":null}})")),
            R"({"b":[1,"x"],"a":null})");
}

}  // namespace
}  // namespace brinvalk::render
