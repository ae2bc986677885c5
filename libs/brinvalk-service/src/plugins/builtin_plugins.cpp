#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/plugins.hpp"

namespace brinvalk::service::plugins {

// builtin_plugin_texts.cpp, generated from the .lua files at build time.
extern const std::array<std::pair<std::string_view, std::string_view>, 3> kBuiltinPlugins;

void install_builtin_plugins(const std::filesystem::path& folder) {
  for (const auto& [stem, text] : kBuiltinPlugins) {
    auto name = std::string(stem) + "." + std::string(brinvalk::plugins::kScriptExtension);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.flush();
    if (!out) spdlog::warn("could not write example plugin {}: {}", name, std::strerror(errno));
  }
}

}  // namespace brinvalk::service::plugins
