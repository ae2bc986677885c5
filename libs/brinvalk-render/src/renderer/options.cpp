/*
 * Turns a crawl's configuration into the options the page renderer works from, and answers what is
 * later asked of them: which device and user agent to show, how long one page may take, how to
 * start the browser and whether in a sandbox. Two helpers work on results: one tells from an error
 * whether the browser must be relaunched, the other turns a script's outcome into text. The
 * functions share no state; only the sandbox check looks beyond its arguments, at the process and
 * the machine.
 */
#include "brinvalk/render/renderer/options.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/address_guard.hpp"

namespace brinvalk::render::renderer {

RenderOptions default_render_options() { return RenderOptions{}; }

// Drops a script whose name or code is blank. The name goes on trimmed, the code as it was
// written, and each script gets 10000 ms, which render_limit counts into the page's whole time.
std::vector<RenderScript> scripts_from_config(const std::vector<core::CustomScript>& scripts) {
  std::vector<RenderScript> out;
  for (const auto& s : scripts) {
    auto name = core::trim_unicode_ws(s.name);
    if (name.empty() || core::trim_unicode_ws(s.code).empty()) continue;
    out.push_back({std::string(name), s.code, 10000, s.action});
  }
  return out;
}

RenderOptions render_options_from_config(const core::CrawlConfig& config) {
  RenderOptions o = default_render_options();
  o.max_pages = std::clamp<std::size_t>(config.threads, 1, 16);
  o.proxy = config.proxy;
  // An empty list is not the same as none: the audit runs whenever the list is set, whatever it
  // holds.
  if (config.accessibility_checks) o.axe_tags = std::vector<std::string>{};
  // A limit past what the clocks hold wrapped to one already over, and every
  // page failed at once; the fetch's own ceiling (libcurl's) is as good as none.
  constexpr std::uint64_t kLongestNavigationSecs = 2'147'483;
  o.navigation_timeout = std::chrono::seconds(std::clamp<std::uint64_t>(config.timeout_secs, 1, kLongestNavigationSecs));
  if (config.measure_performance) o.performance_profile = config.performance_profile;
  o.scripts = scripts_from_config(config.custom_scripts);
  // The page's origin is asked for with the crawl's own identity, as the
  // fetch was; other origins get none of it.
  o.headers = config.headers;
  if (config.auth) {
    if (const auto* basic = std::get_if<core::HttpAuth>(&*config.auth))
      o.basic_auth = std::pair{basic->username, basic->password};
    if (const auto* jar = std::get_if<core::CookieAuth>(&*config.auth))
      for (const auto& [name, value] : jar->cookies) o.cookies.emplace_back(name, value);
  }
  if (!config.user_agent.empty()) o.user_agent = config.user_agent;
  o.start_hosts = fetch::start_hosts(config);
  for (const auto& start : config.start_urls)
    if (auto u = core::Url::parse(core::trim_ascii_ws(start)); u && u->scheme() == "https")
      o.https_hosts.insert(core::ascii_lowercase(u->hostname()));
  return o;
}

DeviceMetrics device_profile(const RenderOptions& o) {
  if (o.viewport) return *o.viewport;
  if (o.mobile) return {412, 915, 2.625, true, true};
  return {};
}

// The mobile agent wins over a configured one, and a blank one counts as not set. With nothing
// returned, callers take the browser's own agent, passed through headful_user_agent.
std::optional<std::string> fixed_user_agent(const RenderOptions& o) {
  if (o.mobile) return o.mobile_user_agent;
  if (o.user_agent && !core::trim_unicode_ws(*o.user_agent).empty()) return o.user_agent;
  return std::nullopt;
}

std::string headful_user_agent(std::string own) {
  for (auto at = own.find("HeadlessChrome"); at != std::string::npos; at = own.find("HeadlessChrome", at))
    own.replace(at, 14, "Chrome");
  return own;
}

// The ceiling on a page's whole render, past which its tab is closed and the page reported as
// timed out. One settle wait follows the load and one is allowed per script: two 10 s scripts, a 5
// s settle and a 30 s navigation limit give 15 + 30 + 20 = 65 s, plus audits and margin.
std::chrono::milliseconds render_limit(const RenderOptions& o) {
  std::chrono::milliseconds scripts{0};
  for (const auto& s : o.scripts) scripts += std::chrono::milliseconds(s.timeout_ms);
  // A slow audit is told as timed out and the page kept: without its own
  // time here, the whole limit ended first and the page lost its render.
  std::chrono::milliseconds audits{0};
  if (o.axe_tags) audits += kAuditLimit;
  if (o.performance_profile) {
    audits += kPerformanceLimit;
    // An action is marked before and after it runs, hence two mark limits for each.
    for (const auto& s : o.scripts)
      if (s.action) audits += 2 * kActionMarkLimit;
  }
  return o.settle_timeout * std::int64_t(o.scripts.size() + 1) + o.navigation_timeout + scripts + audits +
         o.render_margin;
}

std::string duration_text(std::chrono::milliseconds d) {
  auto ms = std::uint64_t(std::max<std::int64_t>(d.count(), 0));
  if (ms < 1000) return std::to_string(ms) + "ms";
  auto text = std::to_string(ms / 1000);
  if (auto frac = ms % 1000) {
    // Adding 1000 keeps the leading zeros: 1050 ms leaves 50, cut from 1050 to 050, and ends as
    // 1.05s. The rest is not 0 here, so the digits never run out.
    auto digits = std::to_string(1000 + frac).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "s";
}

ProxyParts split_proxy_credentials(std::string_view proxy) {
  auto url = core::Url::parse(proxy);
  if (!url || url->username().empty()) return {std::string(proxy), std::nullopt};
  auto user = core::lossy_utf8(core::percent_decode(url->username()));
  auto password = core::lossy_utf8(core::percent_decode(url->password()));
  // Cleared only after both were copied out decoded, so that href() gives the address without
  // them.
  url->set_username("");
  url->set_password("");
  std::string text(url->href());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return {std::move(text), std::pair{std::move(user), std::move(password)}};
}

// Only Auto looks at the surroundings: running as root, a Docker marker file or a container
// variable turns the sandbox off, as Chromium refuses to start with its sandbox as root. Where the
// process status cannot be read, the container checks decide alone.
bool sandbox_allowed(SandboxMode mode) {
  if (mode == SandboxMode::Enabled) return true;
  if (mode != SandboxMode::Auto) return false;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (status && std::getline(status, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with("Uid:")) continue;
    std::istringstream tokens(line);
    std::string label, real;
    tokens >> label >> real;
    if (real == "0") return false;
    break;
  }
  struct stat st {};
  if (::lstat("/.dockerenv", &st) == 0) return false;
  if (std::getenv("container")) return false;
  return true;
}

std::vector<std::string> browser_args(const std::optional<std::string>& proxy_url) {
  std::vector<std::string> args = {"--no-first-run",
                                   "--no-default-browser-check",
                                   "--password-store=basic",
                                   "--use-mock-keychain",
                                   "--disable-popup-blocking",
                                   "--disable-search-engine-choice-screen",
                                   "--lang=en-US",
                                   "--disable-dev-shm-usage"};
  if (proxy_url) args.push_back("--proxy-server=" + *proxy_url);
  return args;
}

std::string_view strip_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

// Decides whether render_url starts a new browser for its second attempt. Only protocol errors are
// judged by their message, so an error of another kind that speaks of a closed connection does not
// count.
bool is_browser_gone(const RenderError& error) {
  if (error.kind == RenderErrorKind::BrowserDied) return true;
  if (error.kind != RenderErrorKind::Protocol) return false;
  // Full Unicode lower-casing: the Kelvin sign, for one, becomes a 'k'.
  std::string lower = core::utf8_lowercase(error.message);
  for (std::string_view needle : {"channel", "websocket", "ws error", "connection", "closed", "target closed",
                                  "session with given id not found", "no such target", "broken pipe"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

core::json::Value browser_cookies(const std::vector<std::pair<std::string, std::string>>& cookies,
                                  const std::string& url) {
  core::json::Value out = core::json::Value::array();
  // Set for an https page they stay on https: the browser keeps them for
  // the next pages, and would send them to the host's plain http ones.
  const bool https = url.starts_with("https:");
  for (const auto& [name, value] : cookies) {
    core::json::Value c = core::json::Value::object();
    c.set("name", name);
    c.set("value", value);
    c.set("url", url);
    if (https) c.set("secure", true);
    out.push_back(std::move(c));
  }
  return out;
}

// An error comes first, so a failed action is reported while one that worked gives nothing. A null
// result is an empty text, a string stays unquoted, and other values become compact JSON.
std::optional<std::string> script_result_text(const ScriptOutcome& outcome) {
  std::string text;
  if (outcome.error) {
    text = "error: " + *outcome.error;
  } else if (outcome.action) {
    return std::nullopt;
  } else if (!outcome.value || outcome.value->is_null()) {
    text = "";
  } else if (outcome.value->is_string()) {
    text = outcome.value->as_string();
  } else {
    auto compact = core::json::to_compact(*outcome.value);
    text = compact ? *compact : std::string();
  }
  // At most 4000 characters (scalar values, not bytes).
  std::size_t i = 0, count = 0;
  // Stepping by whole characters keeps the cut off the middle of one: 5000 two-byte letters end at
  // byte 8000.
  while (i < text.size() && count < 4000) {
    core::utf8_next(text, i);
    ++count;
  }
  text.resize(i);
  return text;
}

}  // namespace brinvalk::render::renderer
