#pragma once
// Unpacking a verified archive: into the staging folder, checked for the
// browser executable, marked with installed.json, then renamed over the
// version folder, which is therefore complete with its marker or absent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "brinvalk/render/chromium/manager.hpp"

namespace brinvalk::render::chromium {

// (entries done, entries in the archive): at most one call per 100 ms plus
// the last one; called on the unpacking thread.
using UnpackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The most an archive may unpack to: the browser takes well under a
// gigabyte, so far more is a zip bomb that would fill the disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(4) << 30;

// Blocking. Entry names that leave the staging folder, symbolic links that
// point outside it, entries below a symbolic link and archives that unpack
// to more than kMaxUnpackedBytes are refused.
RenderStatus install_from_archive(const ChromiumManager& m, const std::filesystem::path& archive,
                                  std::uint64_t size, const std::string& sha256, const UnpackProgress& progress);

}  // namespace brinvalk::render::chromium
