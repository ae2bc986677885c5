#include <array>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service::plugins {

// builtin_plugin_texts.cpp, generated from the .lua files at build time.
extern const std::array<std::pair<std::string_view, std::string_view>, 3> kBuiltinPlugins;

void install_builtin_plugins(const std::filesystem::path& folder) {
  for (const auto& [stem, text] : kBuiltinPlugins) {
    auto name = std::string(stem) + "." + std::string(brinvalk::plugins::kScriptExtension);
    // Replaced whole: another program loading the folder never reads half a script.
    if (auto ok = settings::write_file_atomic(folder / name, text, false); !ok)
      spdlog::warn("could not write example plugin {}: {}", name, ok.error().display());
  }
}

}  // namespace brinvalk::service::plugins
