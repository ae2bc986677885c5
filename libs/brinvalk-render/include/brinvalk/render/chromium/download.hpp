#pragma once
// The managed build's download: resumed from the partial archive with
// Range, at most four attempts with growing pauses, checked against the
// server's MD5; then verified and unpacked (ChromiumManager::ensure_installed).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/fetch/stream_get.hpp"
#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/render/chromium/verify.hpp"

namespace brinvalk::render {

enum class InstallPhase : std::uint8_t { Resolving, Downloading, Verifying, Extracting, Finalizing, Done };

// "Resolving" … "Done".
std::string_view phase_name(InstallPhase phase);

// While downloading, bytes of the archive; while extracting, entries; the
// other phases carry no total and a done of 0.
struct InstallProgress {
  InstallPhase phase = InstallPhase::Resolving;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const InstallProgress&) const = default;
};

// Called on the installing task and on blocking threads, one call at a time.
using InstallProgressFn = std::function<void(const InstallProgress&)>;

struct DownloadedArchive {
  FileDigests digests;
  std::optional<std::string> server_md5;  // as announced in x-goog-hash
};

namespace chromium {

// Without a pinned size, the largest archive a download accepts (the real
// one is a few hundred MB).
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t(2) << 30;

// User-Agent "Brinvalk/<version>", 30 s to connect, 60 s without data at
// most, every request through the manager's proxy when it has one.
RenderResult<std::unique_ptr<fetch::StreamClient>> new_download_client(const ChromiumManager& m);

boost::asio::awaitable<RenderResult<DownloadedArchive>> download_archive(const ChromiumManager& m,
                                                                         fetch::StreamClient& client,
                                                                         std::string url,
                                                                         std::filesystem::path partial,
                                                                         InstallProgressFn progress);

}  // namespace chromium
}  // namespace brinvalk::render

BRINVALK_JSON_ENUM(brinvalk::render::InstallPhase, "InstallPhase", "resolving", "downloading", "verifying",
                   "extracting", "finalizing", "done")
BRINVALK_JSON_RECORD(brinvalk::render::InstallProgress)
