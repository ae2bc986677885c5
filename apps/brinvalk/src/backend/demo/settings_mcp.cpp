// Settings, profiles, the MCP switch and the simulated Chromium download:
// all kept in memory until the program ends.
#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/hash.hpp"
#include "brinvalk/mcp/snippets.hpp"

namespace brinvalk::backend::demo {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kTokenSalt = 0xB17A;
constexpr std::string_view kChromiumVersion = "131.0.6778.204";
const std::string kNoProfiles = "The demo backend does not store profiles";

// A clock at or before the epoch yields the caller's fallback, since a negative count would turn
// into a huge unsigned value.
std::uint64_t clock_ns(const WallClock& clock, std::uint64_t before_epoch) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock().time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : before_epoch;
}

std::uint64_t mix_state(std::uint64_t x) { return mix(x + kGolden); }

void simulate_chromium_install(const std::shared_ptr<Shared>& shp) {
  Shared& sh = *shp;
  // The lock is taken for each update and not held during the pauses, so chromium_status can
  // report the progress in between.
  auto store = [&](ChromiumState s) {
    std::lock_guard lock(sh.mu);
    sh.state.chromium = std::move(s);
  };
  if (!sh.sleep_for(120ms)) return;
  store(chromium::Installing{0});
  // Goes from 4 to 100 in 25 steps. The counter ends at 104, which still fits 8 bits; a larger
  // step or limit must keep it below 256 or the loop would not end.
  for (std::uint8_t percent = 4; percent <= 100; percent = static_cast<std::uint8_t>(percent + 4)) {
    if (!sh.sleep_for(120ms)) return;
    store(chromium::Installing{percent});
  }
  store(chromium::Installed{std::string(kChromiumVersion),
                            std::string(kDataDirText) + "/chromium/" + std::string(kChromiumVersion)});
}

}  // namespace

Done DemoBackend::save_settings(SettingsSnapshot snapshot) {
  // Checked before anything is stored, so a refused snapshot changes nothing. An accepted one
  // replaces all settings including the token, and an empty token in it makes the next
  // start_mcp_server create one.
  if (snapshot.mcp_port < 1024) return tl::unexpected(std::string("MCP port must be 1024 or higher"));
  std::lock_guard lock(shared_->mu);
  shared_->state.settings = std::move(snapshot);
  return {};
}

Done DemoBackend::save_profile(std::string, CrawlConfig) { return tl::unexpected(kNoProfiles); }
Expected<CrawlConfig> DemoBackend::load_profile(std::string) { return tl::unexpected(kNoProfiles); }
// Nothing is stored, so there is never a profile to list or delete.
std::vector<std::string> DemoBackend::list_profiles() { return {}; }
Done DemoBackend::delete_profile(std::string) { return {}; }

ChromiumState DemoBackend::chromium_status() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.chromium;
}

void DemoBackend::install_chromium() {
  {
    std::lock_guard lock(shared_->mu);
    // Test and change share one lock, so a second call during an install starts no second run.
    // After a finished install, a new call starts again from 0.
    if (std::holds_alternative<chromium::Installing>(shared_->state.chromium)) return;
    shared_->state.chromium = chromium::Installing{0};
  }
  // The download is not a crawl run: it ends only with the backend.
  spawn([sh = shared_] { simulate_chromium_install(sh); });
}

Expected<McpServerStatus> DemoBackend::start_mcp_server() {
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  const std::uint64_t p = s.settings.mcp_port;
  // A token is created only when there is none, so stopping and starting again keeps the one that
  // clients already use.
  if (s.settings.mcp_token.empty()) {
    const std::uint64_t g = clock_ns(shared_->clock, 1);
    // Both halves come from the same port and clock reading; the rotation and the salt give the
    // second half a different input.
    s.settings.mcp_token = hex16(mix_state(p ^ g)) + hex16(mix_state(std::rotl(g, 17) ^ p ^ kTokenSalt));
  }
  // Only the status is recorded here. It keeps the port of this moment: saving another port later
  // does not change the URL until the next start.
  s.mcp_status = {mcp::mcp_url({"127.0.0.1", s.settings.mcp_port}), std::nullopt, true};
  return s.mcp_status;
}

void DemoBackend::stop_mcp_server() {
  std::lock_guard lock(shared_->mu);
  // Clears the status alone; the token stays in the settings.
  shared_->state.mcp_status = {};
}

McpServerStatus DemoBackend::mcp_server_status() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.mcp_status;
}

Expected<std::string> DemoBackend::regenerate_mcp_token() {
  std::lock_guard lock(shared_->mu);
  const std::uint64_t c = clock_ns(shared_->clock, 7), l = clock_ns(shared_->clock, 1);
  auto& token = shared_->state.settings.mcp_token;
  // Replaces the stored token at once, whether or not the status says running, and the next
  // mcp_client_setup call uses the new one.
  token = hex16(mix_state(c ^ l)) + hex16(mix_state(c ^ std::rotl(l, 17) ^ kTokenSalt));
  return token;
}

std::vector<McpClientSnippet> DemoBackend::mcp_client_setup() {
  // Port and token are copied under one lock, so they belong together, and the snippets are built
  // after it is released.
  core::McpSettings settings;
  {
    std::lock_guard lock(shared_->mu);
    settings.port = shared_->state.settings.mcp_port;
    settings.token = shared_->state.settings.mcp_token;
  }
  return mcp::client_config_snippets(settings, {"127.0.0.1", settings.port}, "brinvalk-cli");
}

}  // namespace brinvalk::backend::demo
