/*
 * Wraps one crawl store so that code written against the store's read interface gets answers
 * adjusted for the user's exclusions and for plugins. Most reads pass straight to the shared store
 * with their arguments and result untouched; reads of issues and of plugin definitions instead
 * bring in the pattern set and the definition map held beside it. issue_defs_for_crawl hands out a
 * view by value, and a reader then calls it as it would call the store. Patterns and definitions
 * are the view's own members, so settings changed later do not reach a view already handed out.
 */
#pragma once
// An open crawl as its readers (exports, reports, comparisons) see it: the
// store's answers, except that the issue list leaves out the findings of
// excluded URLs and that plugin issue ids have their definitions.
#include <map>
#include <memory>
#include <string>

#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/seams.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::plugin_data {

class CrawlIssueView final : public store::StoreReadSeam {
 public:
  // Left empty, it matches no URL, so no issue is dropped.
  queries::ExclusionSet exclusions;
  std::map<std::string, PluginIssueDef> plugin_issue_defs;  // by id
  // Has to be set before any read, since the forwards dereference it without a check. Shared
  // ownership keeps the store object alive for as long as the view or a copy of it exists.
  std::shared_ptr<store::CrawlStore> store;

  // Dropped when the URL is excluded: catalogue issues and ids the catalogue
  // does not know (plugin issues); plain filter entries always stay.
  bool is_dropped(const core::Issue& issue) const { return is_dropped(issue.issue_id, issue.url); }
  // Takes the two texts the decision rests on, so a read that has no full core::Issue at hand can
  // apply the same rule as the overload above.
  bool is_dropped(std::string_view issue_id, std::string_view url) const;

  core::Result<std::uint64_t> flush_and_count() override { return store->flush_and_count(); }
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) override {
    return store->page_record_by_url(url);
  }
  core::Result<std::optional<core::PageRecord>> page_alternates_by_url(std::string_view url) override {
    return store->page_alternates_by_url(url);
  }
  core::Status for_each_page_record(const store::Visitor<core::PageRecord>& visit) override {
    return store->for_each_page_record(visit);
  }
  core::Status for_each_page_brief(const store::Visitor<core::PageRecord>& visit) override {
    return store->for_each_page_brief(visit);
  }
  core::Status for_each_page_status(const store::Visitor<core::PageRecord>& visit) override {
    return store->for_each_page_status(visit);
  }
  core::Status for_each_page_alternates(const store::Visitor<core::PageRecord>& visit) override {
    return store->for_each_page_alternates(visit);
  }
  core::Status for_each_page_fields(store::PageFields fields, const store::Visitor<core::PageRecord>& visit) override {
    return store->for_each_page_fields(fields, visit);
  }
  core::Status all_links(const store::Visitor<core::Link>& visit) override { return store->all_links(visit); }
  core::Status nofollow_links(const store::Visitor<core::Link>& visit) override {
    return store->nofollow_links(visit);
  }
  core::Status links_of_kinds(const std::vector<core::LinkKind>& kinds, const store::Visitor<core::Link>& visit) override {
    return store->links_of_kinds(kinds, visit);
  }
  // `keep` goes to the store as given; the view's exclusions are not added to it, so links to
  // excluded URLs still arrive.
  core::Status links_to(const std::function<bool(std::string_view to)>& keep,
                        const store::Visitor<core::Link>& visit) override {
    return store->links_to(keep, visit);
  }
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) override { return store->inlinks_of(url); }
  core::Result<std::vector<core::Link>> outlinks_of(std::string_view url) override { return store->outlinks_of(url); }
  core::Result<std::vector<core::Link>> first_inlinks(std::string_view url, std::uint64_t limit) override {
    return store->first_inlinks(url, limit);
  }
  core::Result<std::vector<core::Link>> first_outlinks(std::string_view url, std::uint64_t limit) override {
    return store->first_outlinks(url, limit);
  }
  // Collects the whole list in memory, where for_each_issue hands over one issue at a time. Both
  // need the same dropping rule, or a count taken from one would disagree with rows taken from the
  // other.
  core::Result<std::vector<core::Issue>> all_issues() override;
  std::vector<std::string> start_urls() override { return store->start_urls(); }
  core::UrlRewrite url_rewrite() override { return store->url_rewrite(); }
  // Three answers are possible: true, false and none. Testing the optional alone is not enough,
  // because one that holds false also counts as true in a condition.
  std::optional<bool> accessibility_audited() override { return store->accessibility_audited(); }
  core::Status for_each_issue(const store::Visitor<core::Issue>& visit) override;
  core::Status for_each_issue_pair(const store::Visitor<store::IssuePair>& visit) override;
  core::Status for_each_issue_with_prefix(std::string_view prefix, const store::Visitor<core::Issue>& visit) override;
  // Answered by the store alone, without consulting the exclusions.
  core::Result<bool> has_shelved_issues(std::string_view id) override { return store->has_shelved_issues(id); }
  core::Status for_each_query_url(const store::UrlQuery& query, const store::Visitor<std::string>& visit) override;
  core::Status all_link_opportunities(const store::Visitor<store::LinkOpportunity>& visit) override {
    return store->all_link_opportunities(visit);
  }
  core::Result<std::optional<core::SiteFacts>> site_facts() override { return store->site_facts(); }
  // The stored score passes through and is not worked out again from this view's exclusions. A
  // failed read is the Result's error, while a missing score is an empty optional inside a
  // successful one.
  core::Result<std::optional<std::uint8_t>> health_score_value() override { return store->health_score_value(); }
  // The map holds PluginIssueDef but the interface answers store::PluginIssueDefinition, so a
  // field added to one type does not reach readers until the conversion carries it. The return
  // type has no room for an error, only for none.
  std::optional<store::PluginIssueDefinition> plugin_issue_def(std::string_view id) override;
  core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> health_counts() override {
    return store->health_counts();
  }
  core::Result<std::vector<store::ImportSource>> list_import_sources() override { return store->list_import_sources(); }
  core::Result<std::vector<store::ImportColumn>> import_columns(std::string_view source) override {
    return store->import_columns(source);
  }
  core::Status all_import_values(const store::Visitor<store::ImportValue>& visit) override {
    return store->all_import_values(visit);
  }
  core::Status import_values_of_url(std::string_view url, const store::Visitor<store::ImportValue>& visit) override {
    return store->import_values_of_url(url, visit);
  }
  core::Result<std::optional<store::ImportRef>> import_priority() override { return store->import_priority(); }
  core::Result<std::optional<store::LogImportRecord>> read_log_import() override { return store->read_log_import(); }
  core::Status all_bot_hits(const store::Visitor<core::BotHit>& visit) override { return store->all_bot_hits(visit); }
  core::Status all_bot_days(const store::Visitor<core::BotDay>& visit) override { return store->all_bot_days(visit); }
  core::Status list_cards(const store::Visitor<core::Card>& visit) override { return store->list_cards(visit); }
  core::Result<std::vector<core::CardProperty>> card_props_for_url(std::string_view url) override {
    return store->card_props_for_url(url);
  }
  core::Status all_card_props(const store::Visitor<core::CardProperty>& visit) override {
    return store->all_card_props(visit);
  }
  core::Result<std::vector<core::CardScenario>> list_card_scenarios() override { return store->list_card_scenarios(); }
  core::Result<std::vector<core::CardRun>> list_card_runs() override { return store->list_card_runs(); }
  core::Result<std::optional<store::PageHtml>> page_html_by_url(std::string_view url) override {
    return store->page_html_by_url(url);
  }
  core::Result<std::optional<std::string>> screenshot_by_url(std::string_view url) override {
    return store->screenshot_by_url(url);
  }
};

// Writes the crawl's buffered plugin data first. Blocking.
Result<CrawlIssueView> issue_defs_for_crawl(const Service& service, OpenCrawlHandle& crawl);

}  // namespace brinvalk::service::plugin_data
