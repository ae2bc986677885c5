#pragma once
// The page renderer's settings, and the small decisions around a launch:
// proxy credentials, the sandbox, the browser's flags, the browser-gone
// test and the texts of page script results.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/render/chromium/manager.hpp"

namespace brinvalk::render {

enum class SandboxMode : std::uint8_t { Auto, Enabled, Disabled };

struct RenderScript {
  std::string name;
  std::string code;
  std::uint64_t timeout_ms = 10000;
  bool action = false;
};

struct ScriptOutcome {
  std::string name;
  std::optional<std::string> error;
  std::optional<core::json::Value> value;
  bool action = false;
};

// Sub-resources a render may refuse to load.
enum class RenderResourceKind : std::uint8_t { Image, Stylesheet, Font, Media, Script, XhrFetch, WebSocket, Other };

enum class ScreenshotMode : std::uint8_t { None, Viewport, FullPage };

// When a rendered page counts as settled.
namespace wait {
struct Load {};  // its navigation no longer pending, after 50 ms
struct NetworkIdle {
  std::uint64_t quiet_ms = 500;  // nothing in flight for this long
};
struct Delay {
  std::uint64_t ms = 0;  // a fixed pause, then as Load
};
}  // namespace wait
using WaitMode = std::variant<wait::Load, wait::NetworkIdle, wait::Delay>;

struct DeviceMetrics {
  std::uint32_t width = 1366;
  std::uint32_t height = 768;
  double device_scale_factor = 1.0;
  bool mobile = false;
  bool touch = false;
};

inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/157.0.0.0 Mobile "
    "Safari/537.36";

struct RenderOptions {
  BrowserChoice browser = browser::Auto{};
  bool headless = true;
  SandboxMode sandbox = SandboxMode::Auto;
  std::optional<std::string> proxy;
  std::optional<std::filesystem::path> profile_parent_dir;
  bool ignore_https_errors = false;
  // The fetch client's extra CAs, trusted by this renderer's browser too.
  std::optional<std::string> extra_ca_pem;
  std::size_t max_pages = 4;
  // A page's renderer process over this resident size is stopped and the
  // page fails saying so: nothing else bounds what one page may take.
  std::uint64_t renderer_memory_limit = std::uint64_t(2) << 30;
  bool mobile = false;
  std::string mobile_user_agent{kMobileUserAgent};
  std::optional<DeviceMetrics> viewport;  // replaces both device presets
  std::chrono::milliseconds navigation_timeout{30000};
  std::chrono::milliseconds settle_timeout{10000};  // each settle wait
  WaitMode wait = wait::NetworkIdle{};
  std::vector<RenderScript> scripts;
  std::vector<RenderResourceKind> blocked_resources;
  std::optional<std::vector<std::string>> axe_tags;  // none: no audit; empty: every rule
  std::optional<core::PerformanceProfile> performance_profile;
  bool record_requests = true;
  std::size_t max_requests = 5000;
  std::size_t max_console = 500;  // console entries and JavaScript errors kept per page
  bool flatten_shadow_dom = true;  // the snapshot holds shadow roots' content
  bool inline_iframes = true;      // and the documents of frames it can read
  ScreenshotMode screenshot = ScreenshotMode::None;
  std::optional<std::filesystem::path> warc_path;
  // Headers and Basic credentials for the page's own origin only.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::pair<std::string, std::string>> basic_auth;
  // When not empty, the origins whose pages alone get basic_auth (a mirror
  // renders pages of other sites too).
  std::unordered_set<std::string> credential_origins;
  // Hosts the crawl started at over https: their pages over plain http get
  // neither the credentials nor the credential headers and cookies.
  std::unordered_set<std::string> https_hosts;
  std::vector<std::pair<std::string, std::string>> cookies;  // the crawl's cookie authentication
  std::optional<std::string> user_agent;
  // The hosts the crawl starts at: these alone may be link-local, as for the
  // fetch client.
  std::unordered_set<std::string> start_hosts;
  // Tests: how long a browser may take to answer its first DevTools command,
  // and how long one command may wait for its answer.
  std::chrono::milliseconds launch_timeout{45000};
  std::chrono::milliseconds command_timeout{30000};
  // Tests: what one whole render may take beyond its navigation, settle
  // waits and scripts.
  std::chrono::milliseconds render_margin{30000};
  // Tests: what the automatic sandbox decision finds on this machine.
  std::optional<bool> auto_sandbox;
};

namespace renderer {

RenderOptions default_render_options();
// Scripts, proxy, audit, timeout, concurrency and performance profile from
// the crawl configuration; the rest stays at its default (the page's own
// origin also gets the crawl's headers, Basic credentials and user agent).
RenderOptions render_options_from_config(const core::CrawlConfig& config);
std::vector<RenderScript> scripts_from_config(const std::vector<core::CustomScript>& scripts);

// The emulated device: the explicit viewport, else the mobile or desktop preset.
DeviceMetrics device_profile(const RenderOptions& options);
// The user agent the options fix: the mobile one, else the configured one
// unless it is blank; none leaves it to the browser.
std::optional<std::string> fixed_user_agent(const RenderOptions& options);
// The browser's own user agent as pages are given it: sites turn away
// "HeadlessChrome", read as "Chrome".
std::string headful_user_agent(std::string own);
// What the accessibility audit and the performance collector may take of a
// page's render.
inline constexpr std::chrono::milliseconds kAuditLimit{60000};
inline constexpr std::chrono::milliseconds kPerformanceLimit{10000};
// What marking the start or the end of an action script for the performance
// collector may take.
inline constexpr std::chrono::milliseconds kActionMarkLimit{2000};
// The limit of one whole page render: a settle wait per script and one more,
// the navigation, the scripts' own limits, the audit's and the performance
// collector's when they run (with the collector's marks of the action
// scripts), and the margin.
std::chrono::milliseconds render_limit(const RenderOptions& options);
// "75s", "1.5s", "250ms".
std::string duration_text(std::chrono::milliseconds d);

struct ProxyParts {
  std::string url;
  std::optional<std::pair<std::string, std::string>> credentials;
};
ProxyParts split_proxy_credentials(std::string_view proxy);
// Auto: no sandbox for a real user id 0 or inside a container.
bool sandbox_allowed(SandboxMode mode);
std::vector<std::string> browser_args(const std::optional<std::string>& proxy_url);
std::string_view strip_fragment(std::string_view url);
// The browser (or its connection) is gone, judged from the error alone.
bool is_browser_gone(const RenderError& error);
// One Network.setCookies entry per pair, scoped by the URL (the browser
// derives domain and path from it), and Secure for an https URL.
core::json::Value browser_cookies(const std::vector<std::pair<std::string, std::string>>& cookies,
                                  const std::string& url);
// "error: …", nothing for a successful action, else the value as text; at
// most 4000 characters.
std::optional<std::string> script_result_text(const ScriptOutcome& outcome);

}  // namespace renderer
}  // namespace brinvalk::render
