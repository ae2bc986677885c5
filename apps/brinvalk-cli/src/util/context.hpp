#pragma once
// The global options every command reads, and the way every command reaches
// the data directory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "brinvalk/service/service.hpp"
#include "util/error.hpp"

namespace brinvalk::cli {

struct CliContext {
  std::optional<std::filesystem::path> data_dir;
  bool json = false;
  bool quiet = false;
};

// The --data-dir path, else the data directory the service resolves.
std::filesystem::path data_dir_of(const CliContext& ctx);

// Whether the command runs plugins (a crawl, an analysis, the servers) or
// shows what they made; the others do not wait for the scripts to load.
enum class Plugins : std::uint8_t { Loaded, NotNeeded };

// A new service on the data directory (scheduler period 30 s, built-in
// plugin scripts written). "cannot open the data directory" with the cause.
CliResult<std::shared_ptr<service::Service>> open_data_dir(const CliContext& ctx,
                                                           Plugins plugins = Plugins::Loaded);

}  // namespace brinvalk::cli
