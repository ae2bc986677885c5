#pragma once
// Page records for rule tests and lookups in the issues they give.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/rules.hpp"

namespace brinvalk::analysis::testing {

// An internal HTML page that answered 200 with empty parsed data.
inline core::PageRecord html_page(std::string url = "https://example.com/page") {
  core::PageRecord p;
  p.url = std::move(url);
  p.is_internal = true;
  p.resource_type = core::ResourceType::Html;
  p.fetch.status = 200;
  p.fetch.final_url = p.url;
  p.fetch.content_type = "text/html; charset=utf-8";
  p.data = core::PageData{};
  return p;
}

inline core::Link link(std::string to, core::LinkKind kind = core::LinkKind::Hyperlink, std::string anchor = "x") {
  core::Link l;
  l.to = std::move(to);
  l.kind = kind;
  l.anchor = std::move(anchor);
  return l;
}

inline core::ImageRef image(std::string src, std::optional<std::string> alt = std::nullopt) {
  core::ImageRef i;
  i.src = std::move(src);
  i.alt = std::move(alt);
  return i;
}

inline core::HreflangRef hreflang(std::string lang, std::string url) {
  core::HreflangRef h;
  h.lang = std::move(lang);
  h.url = std::move(url);
  return h;
}

inline core::AxeViolation violation(std::string id, std::string impact, std::vector<std::string> tags = {}) {
  core::AxeViolation v;
  v.id = std::move(id);
  v.impact = std::move(impact);
  v.tags = std::move(tags);
  return v;
}

inline const Issue* find_issue(const std::vector<Issue>& issues, std::string_view id) {
  auto it = std::find_if(issues.begin(), issues.end(), [&](const Issue& i) { return i.issue_id == id; });
  return it == issues.end() ? nullptr : &*it;
}

inline bool has_issue(const std::vector<Issue>& issues, std::string_view id) { return find_issue(issues, id); }

// The detail of the issue; "<absent>" without detail, "<no issue>" without the issue.
inline std::string detail_of(const std::vector<Issue>& issues, std::string_view id) {
  const Issue* i = find_issue(issues, id);
  if (!i) return "<no issue>";
  return i->detail.value_or("<absent>");
}

// The ids of the issues whose id begins with `prefix`, in order.
inline std::vector<std::string> ids_with_prefix(const std::vector<Issue>& issues, std::string_view prefix) {
  std::vector<std::string> ids;
  for (const auto& i : issues)
    if (i.issue_id.starts_with(prefix)) ids.push_back(i.issue_id);
  return ids;
}

}  // namespace brinvalk::analysis::testing
