#pragma once
// The managed Chromium: which pinned Chrome for Testing build, where it lives
// and what its archive must match; the system browser search and the choice
// of the executable the renderer starts.
//
// Layout under `dir`:
//   <version>/<key>/                 the version folder (complete, with its marker, or absent)
//   <version>/<key>/installed.json   the install marker
//   <version>/.<key>.installing      staging, only while unpacking
//   downloads/chrome-<key>-<version>.zip.part   the archive being downloaded
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/render/error.hpp"

namespace brinvalk::render {

enum class ChromiumPlatform : std::uint8_t { MacArm64, MacX64, Win32, Win64, Linux64 };

// "mac-arm64", … "linux64": folder names, archive names and URLs.
std::string_view platform_key(ChromiumPlatform platform);

struct ChromiumManager {
  std::optional<std::uint64_t> expected_size;
  std::optional<std::string> expected_md5;
  std::optional<std::string> expected_sha256;
  std::filesystem::path dir;
  std::string version;
  std::string base_url;
  std::optional<std::string> proxy;
  ChromiumPlatform platform = ChromiumPlatform::Linux64;
  // Tests only: a CA trusted besides the system's, and the pause unit
  // between download attempts.
  std::optional<std::string> extra_ca_pem;
  std::chrono::milliseconds retry_pause{500};

  // The pinned build in the default folder; UnsupportedPlatform on a
  // platform without a Chrome for Testing build.
  static RenderResult<ChromiumManager> create();
  static RenderResult<ChromiumManager> with_dir(std::filesystem::path dir);

  // Downloads, verifies and unpacks the build when it is not installed;
  // the managed executable's path (chromium/download.hpp).
  boost::asio::awaitable<RenderResult<std::filesystem::path>> ensure_installed(
      std::function<void(const struct InstallProgress&)> progress) const;
};

// The pinned values of this build.
std::string_view pinned_version();

namespace chromium {

// <XDG_DATA_HOME or ~/.local/share, else the temporary folder>/Brinvalk/chromium.
std::filesystem::path default_chromium_dir();
std::filesystem::path version_dir(const ChromiumManager& m);
// "chrome-<key>/chrome" and its kin, relative.
std::filesystem::path archive_executable_path(ChromiumPlatform platform);
std::filesystem::path managed_executable_path(const ChromiumManager& m);
std::filesystem::path partial_download_path(const ChromiumManager& m);
// <base without trailing '/'>/<version>/<key>/chrome-<key>.zip
std::string download_url(std::string_view base_url, ChromiumPlatform platform, std::string_view version);

// The marker and the executable are regular files (links followed).
bool is_installed(const ChromiumManager& m);
// The marker's version; nothing when not installed or the marker is unreadable.
std::optional<std::string> installed_version(const ChromiumManager& m);

// "/opt/google/chrome/chrome", "/snap/bin/chromium", "/usr/bin/chromium".
const std::vector<std::filesystem::path>& fixed_browser_paths();

// The browser BRINVALK_CHROME names, when it is a regular file.
std::optional<std::filesystem::path> named_browser();
// named_browser, then the usual names along PATH, then the fixed paths
// (tests pass their own).
std::optional<std::filesystem::path> find_system_chrome(
    const std::vector<std::filesystem::path>& fixed = fixed_browser_paths());

}  // namespace chromium

namespace browser {
struct Auto {};
struct Managed {
  std::optional<std::filesystem::path> dir;  // none: the default folder
};
struct System {};
struct Path {
  std::filesystem::path path;
};
}  // namespace browser

// Which browser the renderer starts.
using BrowserChoice = std::variant<browser::Auto, browser::Managed, browser::System, browser::Path>;

namespace chromium {
// The executable for the choice, or NoChromium with one of four messages.
RenderResult<std::filesystem::path> resolve_browser(
    const BrowserChoice& choice, const std::vector<std::filesystem::path>& fixed = fixed_browser_paths());
}  // namespace chromium

}  // namespace brinvalk::render
