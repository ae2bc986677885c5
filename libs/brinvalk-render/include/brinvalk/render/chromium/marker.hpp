#pragma once
// installed.json in the version folder: what was installed from which
// archive. Written pretty-printed in key order; read strictly (each of the
// four keys once, with its type), other members ignored.
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/chromium/manager.hpp"

namespace brinvalk::render {

struct InstallMarker {
  std::string version;
  ChromiumPlatform platform = ChromiumPlatform::Linux64;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const InstallMarker&) const = default;
};

namespace chromium {
core::json::Result<std::string> write_marker(const InstallMarker& marker);
core::json::Result<InstallMarker> read_marker(std::string_view text);
}  // namespace chromium

}  // namespace brinvalk::render

BRINVALK_JSON_ENUM(brinvalk::render::ChromiumPlatform, "ChromiumPlatform", "mac_arm64", "mac_x64", "win32", "win64",
                   "linux64")
BRINVALK_JSON_RECORD(brinvalk::render::InstallMarker)
