#pragma once
// Lists the live backend builds from the service's answers before they
// reach a screen: comparison rows, link-graph targets, plugin tab cells.
#include <cstddef>
#include <string>
#include <vector>

#include "backend/records.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::backend {

inline constexpr std::size_t kChangedRows = 300;
inline constexpr std::size_t kNewRows = 100;
inline constexpr std::size_t kRemovedRows = 100;

// The first `limit` changed URLs, each with its change kinds joined by ",".
std::vector<ComparisonRow> compare_change_rows(const std::vector<service::queries::ChangedUrl>& changed,
                                               std::size_t limit);
// Append a row "New" (or "Removed") for each of the first `limit` URLs.
void new_url_rows(std::vector<ComparisonRow>& rows, const std::vector<std::string>& urls, std::size_t limit);
void removed_url_rows(std::vector<ComparisonRow>& rows, const std::vector<std::string>& urls, std::size_t limit);

// The targets of the hyperlinks among a page's links, in order, repeats kept.
std::vector<std::string> hyperlink_targets(std::vector<core::Link> links);

// A value a plugin stored, as text: null empty, a string as itself,
// anything else as compact JSON.
std::string plugin_value_text(const core::json::Value& v);
// A plugin tab's cells as text.
std::vector<std::vector<std::string>> plugin_rows_to_text(const std::vector<std::vector<core::json::Value>>& rows);

}  // namespace brinvalk::backend
