#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "backend_fixture.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/scoped_env.hpp"
#include "mcp_client.hpp"

namespace brinvalk::backend::testing {
namespace {

// The descriptors of this process open on files under `dir`.
std::vector<std::string> open_files_under(const fs::path& dir) {
  std::vector<std::string> out;
  auto root = fs::canonical(dir).string() + "/";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    auto target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(root)) out.push_back(target.string());
  }
  return out;
}

std::vector<std::string> side_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) out.push_back(name);
  }
  return out;
}

// An agent's way in: the backend's MCP server on a free port, and a session.
struct AgentLink {
  std::uint16_t port = 0;
  std::string token;
  std::string session;
};

void start_agent_link(ServiceBackend& backend, AgentLink& link) {
  {
    testkit::ClosedPorts free_port(1);
    link.port = free_port.ports[0];
  }
  auto snapshot = backend.settings_snapshot();
  snapshot.mcp_port = link.port;
  ASSERT_TRUE(backend.save_settings(snapshot));
  ASSERT_TRUE(backend.start_mcp_server());
  link.token = backend.settings_snapshot().mcp_token;
  link.session = mcp_session(link.port, link.token);
  ASSERT_FALSE(link.session.empty());
}

}  // namespace

// However a crawl ended, the backend's shutdown closes its file and its
// plugin data (nothing stays open, SQLite's side files are gone), and once
// the backend is gone nothing of the service holds a file of the data
// directory.
TEST(CrawlFilesClosed, TheEndOfTheBackendClosesTheCrawlsItOpened) {
  struct Case {
    const char* name;
    CrawlState settled;
  };
  const Case cases[] = {{"finished", CrawlState::Finished},
                        {"failed", CrawlState::Failed},
                        {"network losses", CrawlState::Finished},
                        {"stopped", CrawlState::Finished},
                        {"paused", CrawlState::Paused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testkit::HttpServer server;
    testkit::ClosedPorts closed{1};
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    const std::string name = c.name;
    auto config = site_config(server);
    if (name == "finished") {
      serve_site(server);
    } else if (name == "failed") {
      config.start_urls = {"http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/"};
    } else if (name == "network losses") {
      server.route("/", testkit::Response::html("<html><body><a href=\"/lost\">lost</a></body></html>"));
      testkit::Response dropped;
      dropped.drop = true;
      server.route("/lost", std::move(dropped));
    } else {
      // The start page is held until the run was stopped or paused.
      server.route("/", [&](const testkit::Request&) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        return testkit::Response::html("<p>held</p>");
      });
      config.timeout_secs = 30;
    }
    auto backend = open_backend(dir.path());
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->start_crawl(config));
    if (name == "stopped" || name == "paused") {
      while (server.request_count("/") == 0 || backend->crawl_state() != CrawlState::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (name == "stopped") {
        backend->stop_crawl();
        ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
      } else {
        backend->pause_crawl();
        while (backend->crawl_state() != CrawlState::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      ASSERT_EQ(wait_settled(*backend), c.settled);
    }
    EXPECT_FALSE(open_files_under(dir.path() / "crawls").empty());  // the crawl is open while shown
    // The desktop ends its process right after the shutdown.
    backend->shutdown();
    EXPECT_EQ(open_files_under(dir.path() / "crawls"), std::vector<std::string>{});
    EXPECT_EQ(side_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(backend->crawl_state(), c.settled == CrawlState::Paused ? CrawlState::Finished : c.settled);
    // Nothing of the service outlives the backend (its scheduler lock included).
    backend.reset();
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
    EXPECT_EQ(open_files_under(dir.path()), std::vector<std::string>{});
  }
}

// A backend let go without a shutdown closes them too: the failed crawl it
// closed when the next one started, and the finished one it still shows.
TEST(CrawlFilesClosed, ABackendGoneWithoutAShutdownLeavesNoFileOpen) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  testkit::ClosedPorts closed{1};
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto failed = core::default_crawl_config();
  failed.start_urls = {"http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/"};
  ASSERT_TRUE(backend->start_crawl(failed));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Failed);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  backend.reset();
  EXPECT_EQ(open_files_under(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(side_files(dir.path()), std::vector<std::string>{});
}


// A crawl an agent started over the window's MCP server, still fetching when
// the window quits: the shutdown waits for its run as for the window's own,
// so its file is closed whole and its run can be resumed with nothing lost.
TEST(CrawlFilesClosed, TheShutdownWaitsForAnAgentsCrawlToo) {
  TempDir dir;
  testkit::HttpServer server;
  std::string home = "<html><body>";
  for (int i = 0; i < 12; ++i) {
    const auto path = "/p" + std::to_string(i);
    home += "<a href=\"" + path + "\">" + path + "</a>";
    auto slow = testkit::Response::html("<html><head><title>Page " + std::to_string(i) + "</title></head></html>");
    slow.delay = std::chrono::milliseconds(2500);
    server.route(path, std::move(slow));
  }
  server.route("/", testkit::Response::html(home + "</body></html>"));
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  AgentLink link;
  ASSERT_NO_FATAL_FAILURE(start_agent_link(*backend, link));
  const auto [port, token, session] = link;
  auto started = mcp_tool(port, token, session, "start_crawl", R"({"url":")" + server.url("/") + R"(","threads":2})");
  ASSERT_NE(started.find("crawl_id"), std::string::npos) << started;
  for (int i = 0; i < 400 && server.request_count("/p0") + server.request_count("/p1") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  backend->shutdown();
  EXPECT_EQ(open_files_under(dir.path() / "crawls"), std::vector<std::string>{});
  EXPECT_EQ(side_files(dir.path()), std::vector<std::string>{});
  backend.reset();

  // The next start resumes it; every page is there once.
  for (int i = 0; i < 12; ++i) server.route("/p" + std::to_string(i), testkit::Response::html("<title>Page</title>"));
  auto again = open_backend(dir.path());
  ASSERT_TRUE(again);
  const auto history = again->crawl_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history.front().resumable);
  ASSERT_TRUE(again->resume_stored_crawl(history.front().path));
  ASSERT_EQ(wait_settled(*again), CrawlState::Finished);
  EXPECT_EQ(again->page_count({}), 13u);
  again->shutdown();
}


// The same for an agent's crawl whose start was still under way (its browser
// being launched) when the window quit: once started, it is asked to stop too.
TEST(CrawlFilesClosed, TheShutdownStopsAnAgentsCrawlThatWasStillStarting) {
  testkit::ScopedEnv chrome("BRINVALK_CHROME", "/usr/lib/chromium/chromium");
  TempDir dir;
  testkit::HttpServer server;
  std::string home = "<html><body>";
  for (int i = 0; i < 40; ++i) {
    const auto path = "/p" + std::to_string(i);
    home += "<a href=\"" + path + "\">" + path + "</a>";
    auto slow = testkit::Response::html("<html><head><title>Page " + std::to_string(i) + "</title></head></html>");
    slow.delay = std::chrono::milliseconds(300);
    server.route(path, std::move(slow));
  }
  server.route("/", testkit::Response::html(home + "</body></html>"));
  // The programs' own seams: a real browser renders.
  auto opened = open_service_for_gui(dir.path());
  ASSERT_TRUE(opened) << opened.error();
  auto backend = *opened;
  ASSERT_TRUE(backend);
  AgentLink link;
  ASSERT_NO_FATAL_FAILURE(start_agent_link(*backend, link));
  const auto [port, token, session] = link;
  std::thread agent([&] {
    (void)mcp_tool(port, token, session, "start_crawl",
                   R"({"url":")" + server.url("/") + R"(","threads":1,"render_js":true})");
  });
  // Registered while its browser starts.
  for (int i = 0; i < 1000 && service::crawls::list_open_crawls(*backend->service()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(service::crawls::list_open_crawls(*backend->service()).empty());
  backend->shutdown();
  agent.join();
  EXPECT_EQ(open_files_under(dir.path() / "crawls"), std::vector<std::string>{});
  EXPECT_EQ(server.request_count("/p39"), 0u);  // stopped, not crawled to its end
  backend.reset();
}

}  // namespace brinvalk::backend::testing
