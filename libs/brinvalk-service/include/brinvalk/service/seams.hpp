#pragma once
// What later subsystems plug into the service: the per-crawl plugin data
// store. The defaults keep nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {

// A finding that a plugin declared for a crawl.
struct PluginIssueDef {
  std::string id;
  std::string plugin_id;
  analysis::FilterKind kind = analysis::FilterKind::Error;
  analysis::FilterPriority priority = analysis::FilterPriority::Low;
  std::string description;
  std::string fix;
  bool operator==(const PluginIssueDef&) const = default;
};

// The plugin data of one open crawl (column values and issue definitions).
class PluginData {
 public:
  virtual ~PluginData() = default;
  // Writes the buffered column values.
  virtual Status flush_columns() = 0;
  // Every definition, ordered by id.
  virtual Result<std::vector<PluginIssueDef>> read_issue_defs() = 0;
};

class NoPluginData final : public PluginData {
 public:
  Status flush_columns() override { return {}; }
  Result<std::vector<PluginIssueDef>> read_issue_defs() override { return std::vector<PluginIssueDef>{}; }
};

// Opens (creating it when missing) the plugin data at the given path: the
// crawl file's path followed by "-plugins.db".
using PluginDataOpener = std::function<Result<std::shared_ptr<PluginData>>(const std::filesystem::path&)>;

struct ServiceSeams {
  PluginDataOpener plugin_data = [](const std::filesystem::path&) -> Result<std::shared_ptr<PluginData>> {
    return std::make_shared<NoPluginData>();
  };
};

}  // namespace brinvalk::service
