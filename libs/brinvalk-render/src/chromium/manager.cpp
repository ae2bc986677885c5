/*
 * Maps a managed browser build to its place on disk and its download address, and picks the
 * browser executable to run. Managed paths derive from the manager's folder, version and platform,
 * so two versions can sit side by side. resolve_browser turns a choice into a path: Auto tries the
 * managed build and then the system search, while the other choices never fall back to one
 * another. A result means only that a regular file was there when checked, since nothing here
 * starts it.
 */
#include "brinvalk/render/chromium/manager.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/user_data_dir.hpp"
#include "brinvalk/render/chromium/marker.hpp"

namespace brinvalk::render {

namespace fs = std::filesystem;

std::string_view platform_key(ChromiumPlatform platform) {
  switch (platform) {
    case ChromiumPlatform::MacArm64: return "mac-arm64";
    case ChromiumPlatform::MacX64: return "mac-x64";
    case ChromiumPlatform::Win32: return "win32";
    case ChromiumPlatform::Win64: return "win64";
    case ChromiumPlatform::Linux64: return "linux64";
  }
  // Reached only by a value outside the enumerators; the switch has no default case.
  return "linux64";
}

namespace chromium {

namespace {

bool regular_file(const fs::path& p) {
  // The error code overload keeps a missing or unreadable path from throwing: it just counts as no
  // file. Symbolic links are followed, so a link to a browser binary passes.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

fs::path default_chromium_dir() { return core::user_data_dir() / "Brinvalk" / "chromium"; }

fs::path version_dir(const ChromiumManager& m) { return m.dir / m.version / std::string(platform_key(m.platform)); }

fs::path archive_executable_path(ChromiumPlatform platform) {
  // The archive has one top folder named after the platform key, as in chrome-linux64/chrome, and
  // this path is relative to where the archive is unpacked.
  fs::path top = "chrome-" + std::string(platform_key(platform));
  switch (platform) {
    case ChromiumPlatform::MacArm64:
    case ChromiumPlatform::MacX64:
      return top / "Google Chrome for Testing.app" / "Contents" / "MacOS" / "Google Chrome for Testing";
    case ChromiumPlatform::Win32:
    case ChromiumPlatform::Win64: return top / "chrome.exe";
    case ChromiumPlatform::Linux64: return top / "chrome";
  }
  return top / "chrome";
}

fs::path managed_executable_path(const ChromiumManager& m) {
  return version_dir(m) / archive_executable_path(m.platform);
}

fs::path partial_download_path(const ChromiumManager& m) {
  std::string key(platform_key(m.platform));
  return m.dir / "downloads" / ("chrome-" + key + "-" + m.version + ".zip.part");
}

// Trailing slashes are dropped first so that the joined address has no double slash: base "b//",
// Linux64 and version "1.2" give "b/1.2/linux64/chrome-linux64.zip".
std::string download_url(std::string_view base_url, ChromiumPlatform platform, std::string_view version) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string key(platform_key(platform));
  return std::string(base_url) + "/" + std::string(version) + "/" + key + "/chrome-" + key + ".zip";
}

// Both files must exist: a marker without its executable, or an executable without its marker,
// counts as not installed. The marker's content is not read here.
bool is_installed(const ChromiumManager& m) {
  return regular_file(version_dir(m) / "installed.json") && regular_file(managed_executable_path(m));
}

// Gives the version written in the marker, not the one the manager asks for. A marker that cannot
// be read or parsed gives nothing, even though is_installed holds.
std::optional<std::string> installed_version(const ChromiumManager& m) {
  if (!is_installed(m)) return std::nullopt;
  std::ifstream in(version_dir(m) / "installed.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto marker = read_marker(text.str());
  if (!marker) return std::nullopt;
  return marker->version;
}

const std::vector<fs::path>& fixed_browser_paths() {
  static const std::vector<fs::path> paths = {"/opt/google/chrome/chrome", "/snap/bin/chromium", "/usr/bin/chromium"};
  return paths;
}

std::optional<fs::path> named_browser() {
  // A value that is unset, not valid UTF-8 or not a regular file is passed over silently, and the
  // search goes on.
  if (auto v = env("BRINVALK_CHROME"); v && core::is_valid_utf8(*v) && regular_file(*v)) return fs::path(*v);
  return std::nullopt;
}

std::optional<fs::path> find_system_chrome(const std::vector<fs::path>& fixed) {
  if (auto named = named_browser()) return named;
  static constexpr const char* kNames[] = {"google-chrome",    "google-chrome-stable", "chromium",
                                           "chromium-browser", "microsoft-edge",       "chrome"};
  std::vector<fs::path> candidates;
  // Names are the outer loop, so name order beats PATH order: google-chrome in the last folder
  // wins over chromium in the first.
  for (const char* name : kNames) {
    auto path = env("PATH");
    if (!path) continue;
    std::string_view rest(*path);
    for (;;) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // An empty entry would mean the working folder: skipped.
      if (!entry.empty()) candidates.push_back(fs::path(std::string(entry)) / name);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The fixed places come last, so they count only when no PATH folder holds one of the names.
  candidates.insert(candidates.end(), fixed.begin(), fixed.end());
  for (auto& c : candidates)
    if (regular_file(c)) return c;
  return std::nullopt;
}

RenderResult<fs::path> resolve_browser(const BrowserChoice& choice, const std::vector<fs::path>& fixed) {
  if (std::holds_alternative<browser::Auto>(choice)) {
    // A failed create, as on an unsupported platform, is not an error here: the system search
    // still gets its turn. An installed managed build wins even over BRINVALK_CHROME.
    if (auto m = ChromiumManager::create(); m && is_installed(*m)) return managed_executable_path(*m);
    if (auto found = find_system_chrome(fixed)) return *found;
    return tl::unexpected(RenderError::no_chromium("neither the managed Chromium nor a system Chrome is installed"));
  }
  if (const auto* managed = std::get_if<browser::Managed>(&choice)) {
    auto m = ChromiumManager::with_dir(managed->dir ? *managed->dir : default_chromium_dir());
    if (!m) return tl::unexpected(m.error());
    if (is_installed(*m)) return managed_executable_path(*m);
    return tl::unexpected(
        RenderError::no_chromium("the managed Chromium is not installed (call ChromiumManager::ensure_installed)"));
  }
  if (std::holds_alternative<browser::System>(choice)) {
    if (auto found = find_system_chrome(fixed)) return *found;
    return tl::unexpected(RenderError::no_chromium("no system Chrome/Chromium found (set BRINVALK_CHROME)"));
  }
  const auto& path = std::get<browser::Path>(choice).path;
  if (regular_file(path)) return path;
  return tl::unexpected(RenderError::no_chromium(path.string() + " does not exist"));
}

}  // namespace chromium
}  // namespace brinvalk::render
