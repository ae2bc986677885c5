// A job's downloads wait on threads of the blocking pool, which the rest of
// the process (MCP tool calls, the shutdown's flushes) shares with it.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "brinvalk/testkit/http_server.hpp"
#include "engine_support.hpp"

namespace brinvalk::mirror {
namespace {

using testkit::HttpServer;
using testkit::Response;

TEST(MirrorWorkers, AJobAskingForMoreDownloadsThanThreadsLeavesHalfThePoolFree) {
  HttpServer server;
  Response stall;
  stall.stall = true;
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i) {
    const std::string path = "/s" + std::to_string(i);
    server.route(path, stall);
    urls.push_back(server.url(path));
  }
  test::TempDir dir;
  // Start URLs without recursion: no robots.txt, one request per URL.
  auto options = test::options_for(urls, dir.path());
  options.concurrency = 100;
  options.timeout = 300;  // no stalled download gives up and retries while the test looks
  auto job = engine::prepare_job(options);
  ASSERT_TRUE(job) << job.error().message;
  auto stop = std::make_shared<events::StopSignal>();
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 8});
  auto run = rt.spawn(engine::run_mirror(
      std::move(*job), [](events::MirrorEvent) {}, stop));

  for (int i = 0; i < 500 && server.requests().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // With every download stalled, other blocking work still gets a thread;
  // before, the job held all eight and this waited for the mirror to end.
  std::promise<void> ran;
  boost::asio::post(rt.handle().blocking_executor(), [&ran] { ran.set_value(); });
  const bool other_ran = ran.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(other_ran);
  EXPECT_EQ(server.requests().size(), 4u);

  stop->stop();
  server.stop();
  auto report = run.blocking_join();
  ASSERT_TRUE(report);
  rt.shutdown();
}

}  // namespace
}  // namespace brinvalk::mirror
