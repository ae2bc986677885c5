/*
 * Drives the demo backend through its public calls to pin down its settings rules, the life of the
 * MCP token and the states of a Chromium install. Each test builds its own DemoBackend. Settings
 * change by taking a snapshot, editing that copy and saving it back; the checks then read a new
 * snapshot, so they see what the backend kept and not what the test wrote into its copy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/demo/demo_backend.hpp"

namespace demo = brinvalk::backend::demo;
namespace chromium = brinvalk::backend::chromium;

TEST(DemoSettings, SaveRefusesPortsBelow1024) {
  demo::DemoBackend b;
  auto s = b.settings_snapshot();
  // Both ends of the accepted range: 1024 is the lowest port that may be saved, 65535 the highest
  // a 16-bit port can hold.
  for (std::uint16_t port : {1024, 65535}) {
    s.mcp_port = port;
    EXPECT_TRUE(b.save_settings(s)) << port;
  }
  s.mcp_port = 1023;
  EXPECT_EQ(b.save_settings(s).error(), "MCP port must be 1024 or higher");
  // The refused save of 1023 changed nothing: the port is still 65535, the last one the loop
  // saved.
  EXPECT_EQ(b.settings_snapshot().mcp_port, 65535);
  EXPECT_EQ(b.load_profile("x").error(), "The demo backend does not store profiles");
  EXPECT_TRUE(b.delete_profile("x"));
  EXPECT_EQ(b.data_dir_text(), "~/.local/share/Brinvalk");
  s.mcp_port = 2000;
  s.data_dir = "/srv/brinvalk";
  ASSERT_TRUE(b.save_settings(s));
  EXPECT_EQ(b.data_dir_text(), "/srv/brinvalk");
  EXPECT_TRUE(b.list_profiles().empty());
}

TEST(DemoSettings, McpServerKeepsItsTokenUntilRegenerated) {
  std::int64_t tick = 1'800'000'000'000'000'000;
  // Every reading of this clock is 1000 ns later than the one before, so no two readings are equal
  // and none depends on the real time.
  demo::DemoBackend b([&tick] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(tick += 1000)); });
  auto s = b.settings_snapshot();
  // With an empty token saved, the 32 characters found after the start must come from the start
  // itself.
  s.mcp_token.clear();
  ASSERT_TRUE(b.save_settings(s));
  const auto first = b.start_mcp_server().value();
  EXPECT_TRUE(first.running);
  EXPECT_EQ(first.text, "http://127.0.0.1:7777/mcp");
  const auto token = b.settings_snapshot().mcp_token;
  EXPECT_EQ(token.size(), 32U);
  b.start_mcp_server();
  EXPECT_EQ(b.settings_snapshot().mcp_token, token);
  const auto fresh = b.regenerate_mcp_token().value();
  EXPECT_NE(fresh, token);
  b.start_mcp_server();
  EXPECT_EQ(b.settings_snapshot().mcp_token, fresh);
  b.stop_mcp_server();
  EXPECT_EQ(b.mcp_server_status(), brinvalk::backend::McpServerStatus{});
  bool names_token = false;
  for (const auto& snippet : b.mcp_client_setup()) names_token |= snippet.text.find(fresh) != std::string::npos;
  EXPECT_TRUE(names_token);
}

TEST(DemoSettings, ChromiumInstallClimbsToInstalled) {
  demo::DemoBackend b;
  EXPECT_TRUE(std::holds_alternative<chromium::NotInstalled>(b.chromium_status()));
  b.install_chromium();
  ASSERT_TRUE(std::holds_alternative<chromium::Installing>(b.chromium_status()));
  b.install_chromium();  // a second call starts nothing
  std::uint8_t last = 0;
  // Polls until the state is no longer Installing. The percentage may repeat between two readings
  // but must not fall.
  for (;;) {
    const auto state = b.chromium_status();
    const auto* installing = std::get_if<chromium::Installing>(&state);
    if (installing == nullptr) break;
    EXPECT_GE(installing->percent, last);
    last = installing->percent;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto state = b.chromium_status();
  ASSERT_TRUE(std::holds_alternative<chromium::Installed>(state));
  EXPECT_EQ(std::get<chromium::Installed>(state).version, "131.0.6778.204");
}
