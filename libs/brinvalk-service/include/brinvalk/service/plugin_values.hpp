#pragma once
// What the plugins stored for one page of an open crawl, with the labels of
// their columns: the page detail of the desktop program and of MCP.
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
struct OpenCrawlHandle;
}  // namespace brinvalk::service

namespace brinvalk::service::plugins {

struct PluginColumnValue {
  std::string plugin_id;
  std::string column;  // the id the plugin stored the value under
  std::string label;   // the declared column's, else the id
  core::json::Value value;
};

// Which stored values a page detail shows: MCP lists every one (a plugin
// now disabled, or a column no longer declared, labelled by its id); the
// desktop only those of the columns the enabled plugins declare.
enum class StoredColumns { All, Active };

// By plugin id, each plugin's values in the order it stored them.
// Writes the crawl's buffered values first. Blocks.
Result<std::vector<PluginColumnValue>> plugin_column_values(const Service& service, OpenCrawlHandle& crawl,
                                                            std::string_view url,
                                                            StoredColumns which = StoredColumns::All);

}  // namespace brinvalk::service::plugins
