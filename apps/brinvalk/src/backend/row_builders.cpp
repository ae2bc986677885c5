/*
 * Shapes service answers into comparison rows, link targets and cell texts through functions that
 * share no state, so each result depends on the arguments alone.
 */
#include "backend/row_builders.hpp"

namespace brinvalk::backend {

std::vector<ComparisonRow> compare_change_rows(const std::vector<service::queries::ChangedUrl>& changed,
                                               std::size_t limit) {
  std::vector<ComparisonRow> rows;
  // min() keeps an oversized limit from reserving more than there is: a limit of 300 with 12
  // changed URLs reserves 12.
  rows.reserve(std::min(limit, changed.size()));
  for (std::size_t i = 0; i < changed.size() && i < limit; ++i) {
    std::string kinds;
    for (const auto& c : changed[i].changes) {
      // The comma goes in only before a second or later kind, so two kinds read "a,b" and a URL
      // without changes gets an empty text.
      if (!kinds.empty()) kinds += ',';
      kinds += c.field;
    }
    rows.push_back({changed[i].url, std::move(kinds)});
  }
  return rows;
}

namespace {

void append_url_rows(std::vector<ComparisonRow>& rows, const std::vector<std::string>& urls, std::size_t limit,
                     const char* change) {
  // Rows already present stay in front, so the calls for new and removed URLs can fill one list in
  // turn.
  rows.reserve(rows.size() + std::min(limit, urls.size()));
  for (std::size_t i = 0; i < urls.size() && i < limit; ++i) rows.push_back({urls[i], change});
}

}  // namespace

void new_url_rows(std::vector<ComparisonRow>& rows, const std::vector<std::string>& urls, std::size_t limit) {
  append_url_rows(rows, urls, limit, "New");
}

void removed_url_rows(std::vector<ComparisonRow>& rows, const std::vector<std::string>& urls, std::size_t limit) {
  append_url_rows(rows, urls, limit, "Removed");
}

// `links` is the function's own copy, so its targets can be moved out instead of copied.
std::vector<std::string> hyperlink_targets(std::vector<core::Link> links) {
  std::vector<std::string> out;
  for (auto& l : links)
    if (l.kind == core::LinkKind::Hyperlink) out.push_back(std::move(l.to));
  return out;
}

std::string plugin_value_text(const core::json::Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.as_string();
  return core::json::to_compact_text(v);
}

std::vector<std::vector<std::string>> plugin_rows_to_text(const std::vector<std::vector<core::json::Value>>& rows) {
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto& cells = out.emplace_back();
    cells.reserve(row.size());
    for (const auto& v : row) cells.push_back(plugin_value_text(v));
  }
  return out;
}

}  // namespace brinvalk::backend
