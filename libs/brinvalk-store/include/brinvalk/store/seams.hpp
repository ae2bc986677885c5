#pragma once
// The store as code that must not depend on its concrete handle sees it.
// CrawlStore implements all three; StoreReadSeam has one more implementer,
// the issue view of the plugin data code. The order of the operations is
// fixed: readers and writers of other libraries rely on it.
//
// Every operation may be called from several threads at once; each reads or
// writes the crawl file and blocks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/import/imported_data.hpp"
#include "brinvalk/store/log/log_tables.hpp"
#include "brinvalk/store/page_fields.hpp"
#include "brinvalk/store/read/url_query.hpp"
#include "brinvalk/store/records.hpp"
#include "brinvalk/store/write/pending.hpp"

namespace brinvalk::store {

// Called once per row in the reader's order; false stops the read (which
// still succeeds).
template <class T>
using Visitor = std::function<bool(const T&)>;

// What the link graph reads: every URL once with its id, then every link by
// the ids of its ends. The views last until the visitor returns.
struct UrlId {
  std::int64_t id = 0;
  std::string_view url;
};
// Numbers URL texts from 1 in order of first sight, for links given by text.
class UrlNumbering {
 public:
  struct Numbered {
    std::int64_t id = 0;
    bool fresh = false;  // first sight
  };
  Numbered number(const std::string& text);
  std::optional<std::int64_t> find(const std::string& text) const;

 private:
  std::unordered_map<std::string, std::int64_t> ids_;
};
// One finding row without its detail, for readers that need none; the views
// last until the visitor returns.
struct IssuePair {
  std::string_view issue_id, url;
};
struct LinkIds {
  std::int64_t from = 0, to = 0;
  core::LinkKind kind = core::LinkKind::Hyperlink;
  bool nofollow = false;
  std::string_view sitemap;  // the source's URL, for sitemap links only
};

// What a plugin declared about one of its issue ids.
struct PluginIssueDefinition {
  std::string description;
  std::string fix;
  std::uint8_t kind = 0;
  std::uint8_t priority = 0;
  bool operator==(const PluginIssueDefinition&) const = default;
};

// A page with its links and findings on its way to the write buffer: the
// rows the store encoded, or else the page as given.
struct PreparedPage {
  std::optional<write::PendingWrites> rows;
  std::optional<core::PageRecord> record;
  std::vector<core::Link> links;
  std::vector<core::Issue> issues;
};

class StoreWriteSeam {
 public:
  virtual ~StoreWriteSeam() = default;

  // A page with its links and findings made ready for queue_prepared, which
  // then only appends it to the buffer (all of it or nothing): encoding, the
  // slow part of queuing, can run before the caller may queue. By default
  // the page as given, queued with queue_page, queue_links and queue_issues.
  virtual core::Result<PreparedPage> prepare_page(const core::PageRecord& record, std::vector<core::Link>&& links,
                                                  const std::vector<core::Issue>& issues) {
    PreparedPage page;
    page.record = record;
    page.links = std::move(links);
    page.issues = issues;
    return page;
  }
  // prepare_page of a stored page rewritten whole, without links or
  // findings, with its URL id from take_each_stored_page: the write then
  // needs no look-up of the URL's text.
  virtual core::Result<PreparedPage> prepare_stored_page(std::int64_t id, const core::PageRecord& record) {
    (void)id;
    return prepare_page(record, {}, {});
  }
  virtual core::Status queue_prepared(PreparedPage&& page) {
    if (page.record)
      if (auto st = queue_page(*page.record); !st) return st;
    if (!page.links.empty())
      if (auto st = queue_links(std::move(page.links)); !st) return st;
    if (!page.issues.empty()) return queue_issues(page.issues);
    return {};
  }

  virtual core::Status queue_page(const core::PageRecord& record) = 0;
  virtual core::Status queue_links(const std::vector<core::Link>& links) = 0;
  // The same for links the caller no longer needs: moved rather than copied
  // where the store can.
  virtual core::Status queue_links(std::vector<core::Link>&& links) {
    return queue_links(static_cast<const std::vector<core::Link>&>(links));
  }
  virtual core::Status queue_issues(const std::vector<core::Issue>& issues) = 0;
  // The findings whose id is or starts with the prefix; all without one.
  virtual core::Status clear_issues(std::optional<std::string_view> prefix) = 0;
  // The findings whose id is exactly this one (and their shelved copies).
  virtual core::Status clear_issue_id(std::string_view id) { return clear_issues(id); }
  virtual core::Status replace_link_opportunities(const std::vector<LinkOpportunity>& opportunities) = 0;
  virtual core::Status set_site_facts(const core::SiteFacts& facts) = 0;
  virtual core::Status write_import_values(const ImportSource& source, const std::vector<ImportColumn>& columns,
                                           const std::vector<ImportValue>& values) = 0;
  virtual core::Status delete_import_source(std::string_view name) = 0;
  virtual core::Status set_import_priority(const std::optional<ImportRef>& priority) = 0;
  virtual core::Status write_log_import(const LogImportRecord& record, const std::vector<core::BotHit>& hits,
                                        const std::vector<core::BotDay>& days) = 0;
  virtual core::Status clear_log_import() = 0;
  virtual core::Status replace_cards(const std::vector<core::Card>& cards) = 0;
  virtual core::Status save_card_props(const std::vector<core::CardProperty>& props) = 0;
  virtual core::Status save_card_scenario(const core::CardScenario& scenario) = 0;
  virtual core::Status delete_card_scenario(std::string_view id) = 0;
  virtual core::Status save_card_run(const core::CardRun& run) = 0;
  // The post-crawl analysis's findings as one change: the buffered rows, the
  // deletion of every finding under the id prefixes, the new findings and,
  // when given, the new link opportunities.
  virtual core::Status replace_findings(const std::vector<std::string>& prefixes,
                                        const std::vector<core::Issue>& issues,
                                        const std::optional<std::vector<LinkOpportunity>>& opportunities) = 0;
};

class StoreReadSeam {
 public:
  virtual ~StoreReadSeam() = default;

  // Writes the buffer, then answers the number of stored pages.
  virtual core::Result<std::uint64_t> flush_and_count() = 0;
  virtual core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) = 0;
  // The record of page_record_by_url holding only what
  // codec::decode_page_alternates reads; a full record serves as well.
  virtual core::Result<std::optional<core::PageRecord>> page_alternates_by_url(std::string_view url) {
    return page_record_by_url(url);
  }
  // Every stored record in id order. Read in runs of ids: a record stored
  // or rewritten while the walk goes on is seen as it is when its run is
  // read, not as it was when the walk began.
  virtual core::Status for_each_page_record(const Visitor<core::PageRecord>& visit) = 0;
  // The same walk, each record handed over to be kept: a visitor that holds
  // on to the records takes them without a copy.
  virtual core::Status take_each_page_record(const std::function<bool(core::PageRecord&&)>& visit) {
    return for_each_page_record([&](const core::PageRecord& r) { return visit(core::PageRecord(r)); });
  }
  // The same walk with each record's URL id, or 0 where the store has none
  // to give (then prepare_stored_page looks the URL up).
  virtual core::Status take_each_stored_page(const std::function<bool(std::int64_t id, core::PageRecord&&)>& visit) {
    return take_each_page_record([&](core::PageRecord&& r) { return visit(0, std::move(r)); });
  }
  // The same walk with each record holding only what a comparison of two
  // crawls reads (codec::decode_page_brief); full records serve as well.
  virtual core::Status for_each_page_brief(const Visitor<core::PageRecord>& visit) {
    return for_each_page_record(visit);
  }
  // The same walk with each record holding only what a link's target shows
  // of its answer (codec::decode_page_status); full records serve as well.
  virtual core::Status for_each_page_status(const Visitor<core::PageRecord>& visit) {
    return for_each_page_record(visit);
  }
  // The same walk with each record holding only a page's canonicals,
  // language and hreflang annotations (codec::decode_page_alternates); full
  // records serve as well.
  virtual core::Status for_each_page_alternates(const Visitor<core::PageRecord>& visit) {
    return for_each_page_record(visit);
  }
  // The same walk with each record holding only `fields`; full records
  // serve as well.
  virtual core::Status for_each_page_fields(PageFields fields, const Visitor<core::PageRecord>& visit) {
    (void)fields;
    return for_each_page_record(visit);
  }
  virtual core::Status all_links(const Visitor<core::Link>& visit) = 0;
  // Those of all_links that are nofollowed, in the same order.
  virtual core::Status nofollow_links(const Visitor<core::Link>& visit) {
    return all_links([&](const core::Link& l) { return !l.nofollow || visit(l); });
  }
  // Those of all_links whose kind is one of `kinds`, in the same order.
  virtual core::Status links_of_kinds(const std::vector<core::LinkKind>& kinds, const Visitor<core::Link>& visit) {
    return all_links([&](const core::Link& l) {
      return std::find(kinds.begin(), kinds.end(), l.kind) == kinds.end() || visit(l);
    });
  }
  // Those of all_links whose target `keep` takes, in the same order. `keep`
  // may be asked once per target URL instead of once per link.
  virtual core::Status links_to(const std::function<bool(std::string_view to)>& keep, const Visitor<core::Link>& visit) {
    return all_links([&](const core::Link& l) { return !keep(l.to) || visit(l); });
  }
  // Every URL the links name (ids distinct, texts distinct), then the links
  // of all_links in its order by those ids. Either visitor's false stops both.
  virtual core::Status all_link_ids(const Visitor<UrlId>& url, const Visitor<LinkIds>& link);
  // Every link whose target (inlinks) or source (outlinks) is the URL.
  virtual core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) = 0;
  virtual core::Result<std::vector<core::Link>> outlinks_of(std::string_view url) = 0;
  virtual core::Result<std::vector<core::Issue>> all_issues() = 0;
  // The start URLs of the crawl's stored configuration; none when unknown.
  virtual std::vector<std::string> start_urls() { return {}; }
  // The URL rewrite rules of that configuration, under which the start URLs
  // became the URLs of their pages.
  virtual core::UrlRewrite url_rewrite() { return {}; }
  // Whether the stored configuration ran the accessibility audit on rendered
  // pages; none when unknown.
  virtual std::optional<bool> accessibility_audited() { return std::nullopt; }
  // The first `limit` links of inlinks_of and outlinks_of, in their order,
  // and the issues of all_issues one by one: reads stop there.
  virtual core::Result<std::vector<core::Link>> first_inlinks(std::string_view url, std::uint64_t limit) {
    return first_of(inlinks_of(url), limit);
  }
  virtual core::Result<std::vector<core::Link>> first_outlinks(std::string_view url, std::uint64_t limit) {
    return first_of(outlinks_of(url), limit);
  }
  // The links of outlinks_of one by one, their texts valid during the visit.
  virtual core::Status outlink_views(std::string_view url, const Visitor<core::LinkView>& visit);
  // Those of outlink_views whose kind is one of `kinds`, in the same order.
  virtual core::Status outlink_views_of_kinds(std::string_view url, const std::vector<core::LinkKind>& kinds,
                                              const Visitor<core::LinkView>& visit);
  // While the handle lives, outlink_views and outlink_views_of_kinds name
  // each link's target from one table of every URL's text, read once, rather
  // than by a lookup per link: for walks over the links of every page. Null
  // where the reader keeps no such table (its reads are the same either way).
  virtual std::shared_ptr<const void> hold_url_texts() { return nullptr; }
  virtual core::Status for_each_issue(const Visitor<core::Issue>& visit) {
    auto issues = all_issues();
    if (!issues) return core::unexpected(std::move(issues.error()));
    for (const auto& i : *issues)
      if (!visit(i)) break;
    return {};
  }
  // The rows of for_each_issue in its order, without their detail.
  virtual core::Status for_each_issue_pair(const Visitor<IssuePair>& visit) {
    return for_each_issue([&](const core::Issue& i) { return visit(IssuePair{i.issue_id, i.url}); });
  }
  // Those of for_each_issue whose finding id starts with `prefix`, in the
  // same order (the whole list for an empty prefix).
  virtual core::Status for_each_issue_with_prefix(std::string_view prefix, const Visitor<core::Issue>& visit) {
    return for_each_issue([&](const core::Issue& i) { return !i.issue_id.starts_with(prefix) || visit(i); });
  }
  // The URL of every page the URL table lists for the query's filter or tab
  // (its search, sort and paging aside), in id order.
  virtual core::Status for_each_query_url(const UrlQuery& query, const Visitor<std::string>& visit);
  // True when findings of the id are set aside as accepted: the id has
  // findings, none of which counts.
  virtual core::Result<bool> has_shelved_issues(std::string_view) { return false; }
  virtual core::Status all_link_opportunities(const Visitor<LinkOpportunity>& visit) = 0;
  virtual core::Result<std::optional<core::SiteFacts>> site_facts() = 0;
  // The stored health record's score, without writing the buffer.
  virtual core::Result<std::optional<std::uint8_t>> health_score_value() = 0;
  // Absent unless the implementer knows the crawl's plugin issues.
  virtual std::optional<PluginIssueDefinition> plugin_issue_def(std::string_view) { return std::nullopt; }
  // The stored health record's (pages, pages with errors), without writing the buffer.
  virtual core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> health_counts() = 0;
  virtual core::Result<std::vector<ImportSource>> list_import_sources() = 0;
  virtual core::Result<std::vector<ImportColumn>> import_columns(std::string_view source) = 0;
  virtual core::Status all_import_values(const Visitor<ImportValue>& visit) = 0;
  // The values stored for one URL, by source and then position.
  virtual core::Status import_values_of_url(std::string_view url, const Visitor<ImportValue>& visit) = 0;
  virtual core::Result<std::optional<ImportRef>> import_priority() = 0;
  virtual core::Result<std::optional<LogImportRecord>> read_log_import() = 0;
  virtual core::Status all_bot_hits(const Visitor<core::BotHit>& visit) = 0;
  virtual core::Status all_bot_days(const Visitor<core::BotDay>& visit) = 0;
  virtual core::Status list_cards(const Visitor<core::Card>& visit) = 0;
  virtual core::Result<std::vector<core::CardProperty>> card_props_for_url(std::string_view url) = 0;
  virtual core::Status all_card_props(const Visitor<core::CardProperty>& visit) = 0;
  virtual core::Result<std::vector<core::CardScenario>> list_card_scenarios() = 0;
  virtual core::Result<std::vector<core::CardRun>> list_card_runs() = 0;
  // What the page record leaves out, kept in tables of their own: the body
  // (only when the crawl stores HTML) and rendered HTML, and the screenshot.
  virtual core::Result<std::optional<PageHtml>> page_html_by_url(std::string_view url) = 0;
  virtual core::Result<std::optional<std::string>> screenshot_by_url(std::string_view url) = 0;

 private:
  static core::Result<std::vector<core::Link>> first_of(core::Result<std::vector<core::Link>> links,
                                                        std::uint64_t limit) {
    if (links && links->size() > limit) links->resize(static_cast<std::size_t>(limit));
    return links;
  }
};

// The crawl engine's store: both sides, and the frontier and housekeeping of a run.
class StoreSeam : public StoreWriteSeam, public StoreReadSeam {
 public:
  // Adds each URL that is neither in the frontier nor a stored page, at its
  // depth; a waiting URL takes the lower of its depths, one claimed or done
  // keeps its own. Answers the number added. Taken whole: a grouped write
  // keeps the entries until its commit.
  virtual core::Result<std::uint64_t> enqueue_frontier(std::vector<FrontierEntry> entries) = 0;
  // Marks up to `max` queued entries in flight, lowest depth first, then
  // lowest URL id: none deeper than `deepest`, nor than one level below the
  // shallowest queued entry, so that each claimed depth is final.
  virtual core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max,
                                                                        std::uint32_t deepest = UINT32_MAX) = 0;
  // In-flight entries whose page is stored become done, the others queued again.
  virtual core::Status reset_in_progress() = 0;
  // Queued entries; never below 0, reads no database, cannot fail.
  virtual std::uint64_t pending_frontier_count() = 0;
  // True when the URL is in the frontier or already a stored page (committed rows only).
  virtual core::Result<bool> is_known_url(std::string_view url) = 0;
  virtual core::Status mark_urls_done(const std::vector<std::string>& urls) = 0;
  // The crawl file and its write-ahead log, in bytes.
  virtual std::uint64_t crawl_file_size() = 0;
  // Writes the buffer, then answers the stored pages that count against the
  // crawl's URL limit (count_limited_pages): a resumed run's budget goes on
  // from them.
  virtual core::Result<std::uint64_t> flush_and_count_limited() = 0;
  // Pages the file holds: committed rows only, nothing buffered is written first.
  virtual std::uint64_t stored_page_count() = 0;
  // Of those, the pages that answered 400 or more or got no response.
  virtual core::Result<std::uint64_t> stored_error_page_count() = 0;
  // Stores the rows (one already stored takes the new fields). `links`, empty
  // or one per row, go in with the rows new to the crawl file, in the same
  // transaction: a run cut short and read again links each entry once.
  virtual core::Status write_sitemap_urls(const std::vector<SitemapUrl>& urls, const std::vector<core::Link>& links) = 0;
  virtual core::Status flush() = 0;
  // Writes of the crawl's pages and frontier made from now on share one
  // transaction, committed once it is `every` old (also when writes stop),
  // and before any other write, a flush or close: each commit logs anew
  // every page of the file it changed, and the busiest pages (the upper
  // levels of every tree, the ends of the indexes written in order) were
  // logged again by each of thousands of commits. A kill loses at most that
  // interval of rows, which a resume fetches again. Zero commits each write.
  virtual void set_commit_interval(std::chrono::milliseconds every) { (void)every; }
  // What close() does that needs only the pages final, done ahead by a caller
  // with time to spare: every sort index not built yet, one at a time (a
  // write waits for one index at most), then the query planner's statistics
  // (PRAGMA optimize: an ANALYZE of the findings, some seconds on a large
  // crawl). close() does what is still missing.
  virtual core::Status prepare_close() = 0;
  // Hands back the page caches of the reader connections no read holds:
  // while the file is written a cache goes stale at the next commit anyway,
  // and the readers a finished phase used kept theirs beside the next one.
  virtual void release_idle_readers() {}
  // The part of prepare_close() that needs only some columns final: the
  // sort indexes of every column but `later`, one at a time, until `stop`
  // is set (a write then waits for one index at most).
  virtual core::Status prepare_sort_indexes(std::span<const std::string_view> later, const std::atomic<bool>& stop) {
    (void)later;
    (void)stop;
    return {};
  }
  // While no page, link or finding is stored yet, drops the indexes of
  // links by target and of pages by URL: a new crawl's rows then go in
  // without them, and they are built once at the end, in a fraction of the
  // time millions of inserts into them take (the pages' URLs come in no
  // order: every commit rewrote most of that index, 1.7 GB written for a
  // 15 MB index at 300,000 pages). Until then a page's inlinks are found by
  // reading every link, and a page by its URL through the URL table. The
  // findings' index by URL stays: a crawl stores them page by page, in
  // about the order the URLs got their ids, so it grows at its end, and its
  // build sorted every finding through temporary files (at 300,000 pages
  // 0.72 GB of them for a 0.35 GB index).
  virtual core::Status defer_lookup_indexes() = 0;
  // Builds the lookup indexes where missing. close() and every open for
  // writing do it too (a crawl that ended without them).
  virtual core::Status build_lookup_indexes() = 0;
  // Writes the buffer, builds every sort index, optimizes and truncates the log.
  virtual core::Status close() = 0;
  virtual core::Status set_state(core::CrawlState state) = 0;
  // Marks the run's sitemap reading as begun (true) or read to its end
  // (false): a crawl stopped in between still has work for a resume.
  virtual core::Status set_sitemaps_unread(bool unread) = 0;
};

}  // namespace brinvalk::store
