// The pinned build, from the build settings.
#include <charconv>
#include <string>

#include "brinvalk/render/chromium/manager.hpp"

namespace brinvalk::render {

namespace {

// An empty build setting becomes an unset expectation, which verify_archive skips instead of
// comparing against empty text.
std::optional<std::string> setting(std::string_view v) {
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::optional<std::uint64_t> size_setting(std::string_view v) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be one number that fits 64 bits: "120" gives 120, while "120x", an empty
  // text or an overflowing value gives nothing.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// The names the error shows for a build without a Chrome for Testing key.
[[maybe_unused]] std::string build_os() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

[[maybe_unused]] std::string build_cpu() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace

std::string_view pinned_version() { return BRINVALK_CHROMIUM_VERSION; }

// Fills in a manager for the pinned build under the given folder without touching the disk. Only
// Linux on x86_64 gets one; other builds return an error naming their system and processor, so
// callers must check the result before using it.
RenderResult<ChromiumManager> ChromiumManager::with_dir(std::filesystem::path dir) {
#if defined(__linux__) && defined(__x86_64__)
  ChromiumManager m;
  m.expected_size = size_setting(BRINVALK_CHROMIUM_SIZE);
  m.expected_md5 = setting(BRINVALK_CHROMIUM_MD5);
  m.expected_sha256 = setting(BRINVALK_CHROMIUM_SHA256);
  m.dir = std::move(dir);
  m.version = BRINVALK_CHROMIUM_VERSION;
  m.base_url = BRINVALK_CHROMIUM_BUCKET;
  m.platform = ChromiumPlatform::Linux64;
  return m;
#else
  (void)dir;
  return tl::unexpected(RenderError::unsupported_platform(build_os(), build_cpu()));
#endif
}

// Same as with_dir with the per-user default folder, so it fails on the same platforms.
RenderResult<ChromiumManager> ChromiumManager::create() { return with_dir(chromium::default_chromium_dir()); }

}  // namespace brinvalk::render
