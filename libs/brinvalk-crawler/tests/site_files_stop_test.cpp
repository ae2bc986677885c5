// A stop while the site's own files (robots.txt, llms.txt) are still being
// answered ends the run without waiting for the answer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine_support.hpp"
#include "gate.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

namespace {


TEST(SiteFilesStop, AStopEndsTheRunWhileASiteFileIsHeld) {
  for (const char* held_path : {"/robots.txt", "/llms.txt"}) {
    SCOPED_TRACE(held_path);
    testkit::HttpServer server;
    CrawlHarness h(server);
    Gate asked, held;
    std::atomic<bool> answered{false};
    server.route("/", Response::html("<p>home</p>"));
    if (std::string_view(held_path) != "/robots.txt") server.route("/robots.txt", Response::text("User-agent: *\n"));
    server.route(held_path, [&](const testkit::Request&) {
      asked.release();
      held.wait();
      answered = true;
      return Response::text("late\n");
    });
    h.make();
    auto rx = subscribe_crawl_events(h.crawler());
    ASSERT_TRUE(engine::run_crawler(h.crawler()));
    ASSERT_TRUE(asked.wait());
    engine::stop_crawl(h.crawler());
    EXPECT_EQ(state_from(rx, CrawlState::Analysing), CrawlState::Finished);
    // The run ended while the answer was still held.
    EXPECT_FALSE(answered.load());
    held.release();
  }
}

}  // namespace
