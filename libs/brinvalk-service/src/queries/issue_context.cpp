#include "brinvalk/service/issue_context.hpp"

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::plugin_data {

namespace {

// Whether the exclusions apply to a finding of this id: views are not findings.
bool excludable(std::string_view issue_id) {
  const auto* def = analysis::find_filter(issue_id);
  return !def || def->is_issue;
}

// The findings of a walk come grouped by URL: the patterns are tested once
// per URL, not once per finding, and the finding's id only for an excluded
// URL (millions of findings, few of them on excluded URLs).
class DropCheck {
 public:
  explicit DropCheck(const queries::ExclusionSet& exclusions) : exclusions_(exclusions) {}
  bool operator()(std::string_view issue_id, std::string_view url) {
    if (!known_ || url != url_) {
      url_.assign(url);
      excluded_ = exclusions_.is_excluded(url);
      known_ = true;
    }
    return excluded_ && excludable(issue_id);
  }
  bool operator()(const core::Issue& issue) { return (*this)(issue.issue_id, issue.url); }

 private:
  const queries::ExclusionSet& exclusions_;
  std::string url_;
  bool known_ = false;
  bool excluded_ = false;
};

}  // namespace

bool CrawlIssueView::is_dropped(std::string_view issue_id, std::string_view url) const {
  return !exclusions.empty() && excludable(issue_id) && exclusions.is_excluded(url);
}

core::Result<std::vector<core::Issue>> CrawlIssueView::all_issues() {
  auto issues = store->all_issues();
  if (!issues || exclusions.empty()) return issues;
  std::erase_if(*issues, DropCheck(exclusions));
  return issues;
}

core::Status CrawlIssueView::for_each_issue(const store::Visitor<core::Issue>& visit) {
  if (exclusions.empty()) return store->for_each_issue(visit);
  DropCheck dropped(exclusions);
  return store->for_each_issue([&](const core::Issue& i) { return dropped(i) || visit(i); });
}

core::Status CrawlIssueView::for_each_issue_pair(const store::Visitor<store::IssuePair>& visit) {
  if (exclusions.empty()) return store->for_each_issue_pair(visit);
  DropCheck dropped(exclusions);
  return store->for_each_issue_pair([&](const store::IssuePair& i) { return dropped(i.issue_id, i.url) || visit(i); });
}

core::Status CrawlIssueView::for_each_issue_with_prefix(std::string_view prefix,
                                                        const store::Visitor<core::Issue>& visit) {
  if (exclusions.empty()) return store->for_each_issue_with_prefix(prefix, visit);
  DropCheck dropped(exclusions);
  return store->for_each_issue_with_prefix(prefix, [&](const core::Issue& i) { return dropped(i) || visit(i); });
}

// The pages of a finding leave out the excluded URLs, as its issue rows do;
// a view lists every page.
core::Status CrawlIssueView::for_each_query_url(const store::UrlQuery& query, const store::Visitor<std::string>& visit) {
  if (!query.finding || exclusions.empty()) return store->for_each_query_url(query, visit);
  return store->for_each_query_url(query, [&](const std::string& url) { return exclusions.is_excluded(url) || visit(url); });
}

std::optional<store::PluginIssueDefinition> CrawlIssueView::plugin_issue_def(std::string_view id) {
  auto it = plugin_issue_defs.find(std::string(id));
  if (it == plugin_issue_defs.end()) return std::nullopt;
  return store::PluginIssueDefinition{it->second.description, it->second.fix,
                                      static_cast<std::uint8_t>(it->second.kind),
                                      static_cast<std::uint8_t>(it->second.priority)};
}

Result<CrawlIssueView> issue_defs_for_crawl(const Service& service, OpenCrawlHandle& crawl) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto defs = crawl.plugin_db->read_issue_defs();
  if (!defs) return unexpected(defs.error());
  CrawlIssueView view;
  for (auto& d : *defs) view.plugin_issue_defs.insert_or_assign(d.id, std::move(d));
  auto exclusions = queries::issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  view.exclusions = std::move(*exclusions);
  view.store = crawl.store;
  return view;
}

}  // namespace brinvalk::service::plugin_data
