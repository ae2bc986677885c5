#pragma once
// The interface through which every screen reaches crawls, settings and
// background work. Screens call it from background tasks, never from the UI
// thread; the window's tick is the exception and calls only crawl_state,
// progress_snapshot, take_pending_events and take_finished_jobs, which return
// at once. Implementations are safe to call from several threads.
//
// Results: Expected<T> holds the value or a sentence for the user. Reads that
// feed tables answer an empty value on failure (some also queue a notice);
// fire-and-forget operations report failures later as notices.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "backend/job_records.hpp"
#include "backend/records.hpp"
#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/config/sitemap_options.hpp"

namespace brinvalk::backend {

template <class T>
using Expected = tl::expected<T, std::string>;
using Done = Expected<void>;

using CrawlEventReceiver = core::async::ChannelReceiver<CrawlEvent>;

// The text of every operation that needs an open crawl and finds none.
inline constexpr std::string_view kNoCrawlOpen = "No crawl is open. Start a crawl or open one from History.";

class Backend {
 public:
  virtual ~Backend() = default;

  // 1-12: identity and run control.
  virtual std::string kind_name() const = 0;  // "service" or "mock"
  virtual Expected<std::string> start_crawl(CrawlConfig config) = 0;
  virtual void pause_crawl() = 0;
  virtual void resume_crawl() = 0;
  virtual void stop_crawl() = 0;
  virtual CrawlState crawl_state() = 0;
  virtual std::optional<std::string> current_crawl_id() = 0;
  virtual CrawlProgress progress_snapshot() = 0;
  // Once; later calls get a closed receiver that yields nothing.
  virtual CrawlEventReceiver take_event_receiver() = 0;
  virtual void close_crawl() = 0;
  virtual void demo_stage_analysis(std::uint64_t pages) = 0;
  virtual std::optional<std::pair<std::string, CrawlConfig>> current_crawl_config() = 0;

  // 13-18: URL lists, catalogue, tables.
  virtual Expected<std::vector<std::string>> load_url_list(std::string path) = 0;
  virtual std::span<const analysis::FilterDef> filter_catalogue() = 0;
  virtual std::uint64_t data_revision() = 0;
  virtual std::map<std::string, std::uint64_t> filter_counts() = 0;
  virtual std::uint64_t page_count(const TableQuery& query) = 0;
  virtual PageRowsResult page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) = 0;
  // The pages-table columns `page_rows` can order by: bit c for column
  // position c. A sort by any other column keeps crawl order.
  virtual std::uint64_t sortable_page_columns() = 0;

  // 19-22: findings and health.
  virtual FindingsOverview findings_overview() = 0;
  virtual Done accept_finding(std::string rule, std::optional<std::string> url, std::string note) = 0;
  virtual Done unaccept_finding(std::string rule, std::optional<std::string> url) = 0;
  virtual std::optional<HealthRecord> health_summary() = 0;

  // 23-36: URL detail and site views.
  virtual bool crawl_renders_javascript() = 0;
  virtual std::optional<core::PageRecord> page_record(std::string url) = 0;
  virtual std::vector<core::Link> inlinks(std::string url) = 0;
  virtual std::vector<core::Link> outlinks(std::string url) = 0;
  virtual std::optional<std::string> page_html(std::string url, bool rendered) = 0;
  virtual std::vector<SimilarPage> similar_pages(std::string url) = 0;
  virtual std::vector<NgramCount> page_ngrams(std::string url, std::uint64_t n) = 0;
  virtual std::optional<KeywordGrade> keyword_checks(std::string url, std::optional<std::string> keyword) = 0;
  virtual std::vector<StructureNode> site_structure() = 0;
  virtual std::vector<ResponseBucket> response_time_buckets() = 0;
  virtual GraphData link_graph(std::uint64_t max_nodes) = 0;
  virtual GraphData structure_graph(std::uint64_t max_nodes) = 0;
  virtual SerpPreview serp_snippet(std::string title, std::string description, std::string url, bool mobile) = 0;
  virtual std::optional<UrlDetail> page_detail(std::string url) = 0;

  // 37-45: stored crawls, factory reset, comparison.
  virtual std::vector<CrawlHistoryRow> crawl_history() = 0;
  virtual Done open_stored_crawl(std::string path) = 0;
  virtual Done resume_stored_crawl(std::string path) = 0;
  virtual Done delete_crawl(std::string path) = 0;
  virtual Done reset_settings() = 0;
  virtual Done rename_crawl(std::string path, std::string new_name) = 0;
  virtual Expected<ComparisonResult> compare_crawls(std::string first, std::string second) = 0;
  virtual Done set_compare_pair(std::string first, std::string second) = 0;
  virtual std::optional<std::pair<std::string, std::string>> take_compare_pair() = 0;

  // 46-58: settings, AI-fix, profiles, Chromium.
  virtual SettingsSnapshot settings_snapshot() = 0;
  virtual Done save_settings(SettingsSnapshot snapshot) = 0;
  // What save_settings and save_profile would refuse in a crawl configuration,
  // before anything is written (a failed write is not a refusal).
  virtual Done check_crawl_config(const CrawlConfig&) { return {}; }
  virtual Expected<std::string> ai_fix_prompt(std::string url) = 0;
  virtual Expected<AiFixExport> export_ai_fix(std::string path) = 0;
  virtual std::vector<std::string> list_profiles() = 0;
  virtual Done save_profile(std::string name, CrawlConfig config) = 0;
  virtual Expected<CrawlConfig> load_profile(std::string name) = 0;
  virtual Done delete_profile(std::string name) = 0;
  virtual ChromiumState chromium_status() = 0;
  virtual void install_chromium() = 0;
  virtual std::string data_dir_text() = 0;
  virtual std::optional<std::string> system_chrome_path() = 0;
  virtual std::vector<std::string> recent_urls() = 0;

  // 59-63: site downloads.
  virtual Expected<std::string> start_download(MirrorOptions options) = 0;
  virtual void cancel_download(std::string job_id) = 0;
  virtual std::vector<DownloadRow> download_rows() = 0;
  virtual void delete_download(std::string job_id) = 0;
  virtual void clear_finished_downloads() = 0;

  // 64-68: MCP server.
  virtual Expected<McpServerStatus> start_mcp_server() = 0;
  virtual void stop_mcp_server() = 0;
  virtual McpServerStatus mcp_server_status() = 0;
  virtual Expected<std::string> regenerate_mcp_token() = 0;
  virtual std::vector<McpClientSnippet> mcp_client_setup() = 0;

  // 69-76: schedules and the background service.
  virtual std::vector<ScheduleRow> schedules() = 0;
  virtual void set_schedule_enabled(std::string id, bool enabled) = 0;
  virtual Done save_schedule(ScheduleRequest request) = 0;
  virtual void delete_schedule(std::string id) = 0;
  virtual void run_schedule_now(std::string id) = 0;
  virtual Expected<BackgroundServiceStatus> background_service_status() = 0;
  virtual Expected<BackgroundServiceStatus> install_background_service() = 0;
  virtual Expected<BackgroundServiceStatus> uninstall_background_service() = 0;

  // 77-81: plugins.
  virtual std::vector<PluginRow> list_plugins() = 0;
  virtual void set_plugin_enabled(std::string id, bool enabled) = 0;
  virtual std::string reload_plugins() = 0;
  virtual Expected<PluginTab> plugin_tab(std::string plugin_id) = 0;
  virtual std::string plugins_dir() = 0;

  // 82-87: view export, broken links, link opportunities.
  // id: a filter or tab id; empty or ending ".all" is the whole tab.
  // The pages of a table query (its filter and search) as a file of the
  // query's tab; answers the rows written.
  virtual Expected<std::uint64_t> export_view(TableQuery query, std::string path) = 0;
  virtual BrokenLinkRows broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset,
                                          std::uint64_t limit) = 0;
  virtual BrokenLinkCounts broken_link_count() = 0;
  virtual Expected<std::uint64_t> export_broken_links(const BrokenLinkQuery& query, std::string path) = 0;
  virtual LinkOpportunityRows link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset,
                                                    std::uint64_t limit) = 0;
  virtual std::uint64_t link_opportunity_count() = 0;
  virtual Expected<std::uint64_t> export_link_opportunities(const LinkOpportunityQuery& query, std::string path) = 0;

  // 88-95: data import.
  virtual Expected<ImportPreview> sniff_import_file(std::string path) = 0;
  virtual Expected<ImportOutcome> run_data_import(std::string path, std::string name,
                                                  std::optional<std::uint64_t> url_column,
                                                  std::optional<std::uint64_t> priority_column) = 0;
  virtual std::vector<ImportSourceRow> import_sources() = 0;
  virtual ImportStats import_source_stats() = 0;
  virtual void delete_import_source(std::string name) = 0;
  virtual Expected<ImportedRowsPage> imported_rows(ImportedRowsQuery query) = 0;
  virtual std::optional<ImportPriority> active_import() = 0;
  virtual void set_active_import(std::optional<std::pair<std::string, std::string>> choice) = 0;

  // 96-101: server logs and bot hits.
  virtual Expected<LogImportOutcome> import_server_logs(std::vector<std::string> paths, std::optional<std::string> host,
                                                        LogFormat format, LogImportProgress progress,
                                                        LogImportCancel cancel) = 0;
  virtual Expected<BotHitPage> bot_hit_rows(BotHitsQuery query) = 0;
  // Every row of the query's bot and filter, in its order (offset and limit
  // aside), as a file; answers the rows written.
  virtual Expected<std::uint64_t> export_bot_hits(const BotHitsQuery& query, std::string path) = 0;
  virtual LogFilterCounts bot_hits_summary() = 0;
  virtual std::vector<BotTotal> bot_summaries() = 0;
  virtual std::optional<LogImportOutcome> log_import_info() = 0;
  virtual void clear_log_data() = 0;

  // 102-114: AI page cards and their tests.
  virtual Expected<CardsBuilt> build_cards() = 0;
  virtual Expected<CardsPage> query_cards(CardsQuery query) = 0;
  virtual std::optional<CardsExportOptions> cards_export_defaults() = 0;
  virtual Expected<CopiedFromCrawl> copy_cards_from_crawl(std::string path) = 0;
  virtual Expected<core::PageCard> card_detail(std::string url, bool published) = 0;
  virtual Done decide_card_proposal(std::string url, std::string key, bool accept) = 0;
  virtual Expected<std::uint64_t> export_cards(CardsExportOptions options, std::string folder) = 0;
  virtual void cancel_card_build() = 0;
  virtual std::string ai_export_dir() = 0;
  virtual Expected<std::vector<core::CardScenario>> card_scenarios() = 0;
  virtual Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) = 0;
  virtual Done delete_card_scenario(std::string id) = 0;
  virtual Expected<std::vector<core::CardRun>> card_test_results() = 0;

  // 115-117: file exports.
  virtual Expected<ExportResult> bulk_export(core::BulkExport kind, std::string path) = 0;
  // The reports one after another into `folder`, the files of all of them;
  // those written before a failure stay.
  virtual Expected<ExportResult> export_reports(std::vector<core::Report> reports, core::Format format,
                                                std::string folder) = 0;
  virtual Expected<ExportResult> export_sitemaps(core::SitemapOptions options, std::string folder) = 0;

  // 118-120: what the window drains, and the end.
  virtual std::vector<PendingUiEvent> take_pending_events() = 0;  // at most 50 queued
  virtual std::vector<FinishedJob> take_finished_jobs() = 0;      // at most 50 queued
  virtual void shutdown() = 0;
};

// The one backend of the program, installed before the first window opens
// and never replaced; every screen and task holds its own copy.
using BackendHandle = std::shared_ptr<Backend>;

}  // namespace brinvalk::backend
