// `serve` as the background service: two real processes on one data
// directory, the scheduler lock's hand-over after kill -9, and the stop
// when the command-line switch is turned off.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;


// Polls until the condition holds; false when it still fails after `limit`.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return holds();
}

std::optional<json::Value> schedule_named(const DataDir& data, const std::string& name) {
  auto v = json::parse(slurp(data.dir() / "settings.json"));
  if (!v || !v->find("schedules")) return std::nullopt;
  for (const auto& s : v->find("schedules")->as_array())
    if (s.find("name")->as_string() == name) return s;
  return std::nullopt;
}

std::string last_message(const DataDir& data, const std::string& name) {
  auto s = schedule_named(data, name);
  if (!s) return "";
  auto* r = s->find("last_result");
  return r && r->is_object() ? r->find("message")->as_string() : "";
}


TEST(Serve, JsonReportAndSigterm) {
  DataDir data;
  Started serve(data.argv({"--json", "serve", "--no-scheduler"}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  ASSERT_TRUE(eventually([&] { return !serve.err_so_far().empty() || fs::exists(data.dir() / "plugins"); },
                         std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  serve.signal(SIGTERM);
  auto r = serve.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  auto report = json::parse(r.out);
  ASSERT_TRUE(report) << r.out;
  EXPECT_EQ(report->find("data_dir")->as_string(), data.dir().string());
  EXPECT_EQ(report->find("scheduler")->as_bool(), false);
  EXPECT_NE(r.err.find("shutting down..."), std::string::npos) << r.err;
}

TEST(Serve, BackgroundProcessesHandOverAfterKill) {
  // A slow site keeps the first scheduled crawl running.
  testkit::HttpServer slow;
  slow_site(slow, 40, std::chrono::milliseconds(500));
  testkit::HttpServer fast;
  fast.route("/", Response::html(html_page("Home", "")));
  DataDir data;
  TempFile slow_config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  TempFile fast_config("{\"start_urls\":[\"" + fast.url("/") + "\"],\"threads\":1}");
  ASSERT_EQ(data.run({"schedule", "add", "slow", "--when", "once 2020-01-01T00:00", "--config", slow_config.path()}).code, 0);

  const RunOptions env{.env = {{"HOME", data.root().string()}}, .cwd = {}};
  auto first = std::make_unique<Started>(data.argv({"serve", "--background"}), env);
  const auto owner = data.dir() / "scheduler.owner";
  ASSERT_TRUE(eventually([&] { return slurp(owner).starts_with("background "); }, std::chrono::seconds(30)));
  const auto first_owner = slurp(owner);
  ASSERT_TRUE(eventually([&] { return slow.requests().size() > 2; }, std::chrono::seconds(30)))
      << "the scheduled crawl runs: " << first->err_so_far();
  EXPECT_EQ(last_message(data, "slow"), "running");

  Started second(data.argv({"serve", "--background"}), env);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(slurp(owner), first_owner) << "the second waits while the first holds the lock";

  first->signal(SIGKILL);
  (void)first->wait();
  first.reset();
  ASSERT_EQ(data.run({"schedule", "add", "fast", "--when", "once 2020-01-01T00:00", "--config", fast_config.path()}).code, 0);
  // Within one period (30 s) the second takes over.
  ASSERT_TRUE(eventually([&] { return slurp(owner) != first_owner && slurp(owner).starts_with("background "); },
                         std::chrono::seconds(45)))
      << second.err_so_far();
  EXPECT_TRUE(eventually([&] { return last_message(data, "slow") == "interrupted"; }, std::chrono::seconds(10)));
  EXPECT_TRUE(eventually([&] { return last_message(data, "fast").find(" finished, 0 export file(s)") != std::string::npos; },
                         std::chrono::seconds(30)))
      << last_message(data, "fast") << "\n" << second.err_so_far();

  // The switch turned off (as the desktop program saves it) stops it within about 5 s.
  {
    auto svc = service::open_service({.data_dir = data.dir()}, std::make_shared<service::SystemClock>());
    ASSERT_TRUE(svc);
    service::settings::SettingsPatch patch;
    patch.cli_enabled = false;
    ASSERT_TRUE(service::settings::save_settings(**svc, patch));
  }
  ASSERT_TRUE(eventually([&] { return second.err_so_far().find("stopping the background service") != std::string::npos; },
                         std::chrono::seconds(15)))
      << second.err_so_far();
  auto r = second.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the command line interface is disabled: stopping the background service"), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::cli::test
