/*
 * Collects the values that plugins stored for one URL and gives each the label of its column. The
 * values come from the crawl's plugin_db and the labels from the running host, so a crawl can hold
 * values of a plugin that is no longer active.
 */
#include "brinvalk/service/plugin_values.hpp"

#include <map>
#include <utility>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::plugins {

Result<std::vector<PluginColumnValue>> plugin_column_values(const Service& service, OpenCrawlHandle& crawl,
                                                            std::string_view url, StoredColumns which) {
  std::vector<PluginColumnValue> out;
  if (!crawl.plugin_db) return out;
  auto stored = crawl.plugin_db->columns_for_url(url);
  if (!stored) return unexpected(std::move(stored.error()));
  std::map<std::pair<std::string, std::string>, std::string> labels;
  if (service.plugins && !stored->empty())
    for (auto& c : service.plugins->active_plugin_columns())
      labels.emplace(std::pair{std::move(c.plugin_id), std::move(c.column_id)}, std::move(c.label));
  for (auto& [plugin_id, data] : *stored)
    for (auto& [column, value] : data.as_object()) {
      auto label = labels.find({plugin_id, column});
      // No label means that no active column has this plugin and column id; such a value is
      // dropped for Active, and otherwise kept with the column id as its label.
      if (label == labels.end() && which == StoredColumns::Active) continue;
      out.push_back({plugin_id, column, label == labels.end() ? column : label->second, std::move(value)});
    }
  return out;
}

}  // namespace brinvalk::service::plugins
