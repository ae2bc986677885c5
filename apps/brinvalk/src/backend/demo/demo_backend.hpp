/*
 * Declares the object that answers the whole Backend interface for the demo, together with the
 * thread list and the shared state behind it. Calls reach their data through the shared state,
 * which also carries the clock that dates cards, scenarios and test runs. Table and broken link
 * results are handed out as shared, read-only lists tied to the data revision, while the AI cards
 * are rebuilt on each read and combined with decisions held in memory.
 */
#pragma once
// The demo backend: a generated outdoor shop behind the Backend interface.
// It stores nothing; tables, counts and exports are computed from page
// indexes, and crawls are simulated on threads that end with their run.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/backend.hpp"
#include "backend/demo/state.hpp"

namespace brinvalk::backend::demo {

// Final, so the behaviour cannot be altered by deriving from it; variation comes in through the
// clock passed to the constructor. The methods marked override are the interface, while
// page_indexes and broken_link_list are additions that can be reached only through the concrete
// type.
class DemoBackend final : public Backend {
 public:
  // The clock is called anew whenever a time is needed. Passing one that returns a fixed time
  // makes card build dates, scenario update times and test run dates repeatable. Being explicit,
  // the constructor does not turn a bare clock into a backend.
  explicit DemoBackend(WallClock clock = [] { return std::chrono::system_clock::now(); });
  // No thread in threads_ may still be joinable when the members are destroyed, since destroying a
  // joinable std::thread ends the process through std::terminate.
  ~DemoBackend() override;
  // The mutex and thread members cannot be copied in any case. Deleting both operations states the
  // rule openly, and since no move operations are declared either, the object stays where it was
  // created.
  DemoBackend(const DemoBackend&) = delete;
  DemoBackend& operator=(const DemoBackend&) = delete;

  // 1-12: identity and run control.
  std::string kind_name() const override;
  Expected<std::string> start_crawl(CrawlConfig config) override;
  void pause_crawl() override;
  void resume_crawl() override;
  void stop_crawl() override;
  CrawlState crawl_state() override;
  std::optional<std::string> current_crawl_id() override;
  CrawlProgress progress_snapshot() override;
  // Once; later calls get a closed receiver that yields nothing.
  CrawlEventReceiver take_event_receiver() override;
  void close_crawl() override;
  void demo_stage_analysis(std::uint64_t pages) override;
  std::optional<std::pair<std::string, CrawlConfig>> current_crawl_config() override;
  // 13-18: URL lists, catalogue, tables.
  Expected<std::vector<std::string>> load_url_list(std::string path) override;
  // The span does not own its elements, so a caller may use it only as long as the underlying
  // catalogue exists.
  std::span<const analysis::FilterDef> filter_catalogue() override;
  // The lists from page_indexes and broken_link_list are kept per revision. A change to the data
  // behind them has to come with a new revision, or the old lists would go on being served.
  std::uint64_t data_revision() override;
  std::map<std::string, std::uint64_t> filter_counts() override;
  std::uint64_t page_count(const TableQuery& query) override;
  PageRowsResult page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) override;
  std::uint64_t sortable_page_columns() override;
  // 19-22: findings and health.
  FindingsOverview findings_overview() override;
  Done accept_finding(std::string rule, std::optional<std::string> url, std::string note) override;
  Done unaccept_finding(std::string rule, std::optional<std::string> url) override;
  std::optional<HealthRecord> health_summary() override;
  // 23-36: URL detail and site views.
  bool crawl_renders_javascript() override;
  std::optional<core::PageRecord> page_record(std::string url) override;
  std::vector<core::Link> inlinks(std::string url) override;
  std::vector<core::Link> outlinks(std::string url) override;
  std::optional<std::string> page_html(std::string url, bool rendered) override;
  std::vector<SimilarPage> similar_pages(std::string url) override;
  std::vector<NgramCount> page_ngrams(std::string url, std::uint64_t n) override;
  std::optional<KeywordGrade> keyword_checks(std::string url, std::optional<std::string> keyword) override;
  std::vector<StructureNode> site_structure() override;
  std::vector<ResponseBucket> response_time_buckets() override;
  GraphData link_graph(std::uint64_t max_nodes) override;
  GraphData structure_graph(std::uint64_t max_nodes) override;
  SerpPreview serp_snippet(std::string title, std::string description, std::string url, bool mobile) override;
  // An empty result means there is no data for the URL. ai_fix_prompt turns that into its error
  // message and otherwise reads the findings from the returned detail.
  std::optional<UrlDetail> page_detail(std::string url) override;
  // 37-45: stored crawls, factory reset, comparison.
  std::vector<CrawlHistoryRow> crawl_history() override;
  Done open_stored_crawl(std::string path) override;
  Done resume_stored_crawl(std::string path) override;
  Done delete_crawl(std::string path) override;
  Done reset_settings() override;
  Done rename_crawl(std::string path, std::string new_name) override;
  Expected<ComparisonResult> compare_crawls(std::string first, std::string second) override;
  Done set_compare_pair(std::string first, std::string second) override;
  std::optional<std::pair<std::string, std::string>> take_compare_pair() override;
  // 46-58: settings, AI-fix, profiles, Chromium.
  SettingsSnapshot settings_snapshot() override;
  Done save_settings(SettingsSnapshot snapshot) override;
  // Fails only when page_detail has nothing for the URL. A page without known findings still gets
  // a text, written from an empty list.
  Expected<std::string> ai_fix_prompt(std::string url) override;
  // Always fails with a translated message, whatever the path, so callers need to handle the error
  // branch.
  Expected<AiFixExport> export_ai_fix(std::string path) override;
  std::vector<std::string> list_profiles() override;
  Done save_profile(std::string name, CrawlConfig config) override;
  Expected<CrawlConfig> load_profile(std::string name) override;
  Done delete_profile(std::string name) override;
  ChromiumState chromium_status() override;
  void install_chromium() override;
  std::string data_dir_text() override;
  std::optional<std::string> system_chrome_path() override;
  std::vector<std::string> recent_urls() override;
  // 59-63: site downloads.
  Expected<std::string> start_download(MirrorOptions options) override;
  void cancel_download(std::string job_id) override;
  std::vector<DownloadRow> download_rows() override;
  void delete_download(std::string job_id) override;
  void clear_finished_downloads() override;
  // 64-68: MCP server.
  Expected<McpServerStatus> start_mcp_server() override;
  void stop_mcp_server() override;
  McpServerStatus mcp_server_status() override;
  Expected<std::string> regenerate_mcp_token() override;
  std::vector<McpClientSnippet> mcp_client_setup() override;
  // 69-76: schedules and the background service.
  std::vector<ScheduleRow> schedules() override;
  void set_schedule_enabled(std::string id, bool enabled) override;
  Done save_schedule(ScheduleRequest request) override;
  void delete_schedule(std::string id) override;
  void run_schedule_now(std::string id) override;
  Expected<BackgroundServiceStatus> background_service_status() override;
  Expected<BackgroundServiceStatus> install_background_service() override;
  Expected<BackgroundServiceStatus> uninstall_background_service() override;
  // 77-81: plugins.
  std::vector<PluginRow> list_plugins() override;
  void set_plugin_enabled(std::string id, bool enabled) override;
  std::string reload_plugins() override;
  Expected<PluginTab> plugin_tab(std::string plugin_id) override;
  std::string plugins_dir() override;
  // 82-87: view export, broken links, link opportunities.
  // id: a filter or tab id; empty or ending ".all" is the whole tab.
  Expected<std::uint64_t> export_view(TableQuery query, std::string path) override;
  BrokenLinkRows broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) override;
  BrokenLinkCounts broken_link_count() override;
  Expected<std::uint64_t> export_broken_links(const BrokenLinkQuery& query, std::string path) override;
  LinkOpportunityRows link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset, std::uint64_t limit) override;
  std::uint64_t link_opportunity_count() override;
  Expected<std::uint64_t> export_link_opportunities(const LinkOpportunityQuery& query, std::string path) override;
  // 88-95: data import.
  Expected<ImportPreview> sniff_import_file(std::string path) override;
  Expected<ImportOutcome> run_data_import(std::string path, std::string name, std::optional<std::uint64_t> url_column, std::optional<std::uint64_t> priority_column) override;
  std::vector<ImportSourceRow> import_sources() override;
  ImportStats import_source_stats() override;
  void delete_import_source(std::string name) override;
  Expected<ImportedRowsPage> imported_rows(ImportedRowsQuery query) override;
  std::optional<ImportPriority> active_import() override;
  void set_active_import(std::optional<std::pair<std::string, std::string>> choice) override;
  // 96-101: server logs and bot hits.
  Expected<LogImportOutcome> import_server_logs(std::vector<std::string> paths, std::optional<std::string> host, LogFormat format, LogImportProgress progress, LogImportCancel cancel) override;
  Expected<BotHitPage> bot_hit_rows(BotHitsQuery query) override;
  Expected<std::uint64_t> export_bot_hits(const BotHitsQuery& query, std::string path) override;
  LogFilterCounts bot_hits_summary() override;
  std::vector<BotTotal> bot_summaries() override;
  std::optional<LogImportOutcome> log_import_info() override;
  void clear_log_data() override;
  // 102-114: AI page cards and their tests.
  Expected<CardsBuilt> build_cards() override;
  Expected<CardsPage> query_cards(CardsQuery query) override;
  std::optional<CardsExportOptions> cards_export_defaults() override;
  Expected<CopiedFromCrawl> copy_cards_from_crawl(std::string path) override;
  // With published set, the properties are cut down to those that filled_card_properties selects
  // after the stored decisions have been applied; without it all of them are returned with their
  // current status.
  Expected<core::PageCard> card_detail(std::string url, bool published) override;
  // Only records the choice and leaves the proposal's value, source and proposer as they are.
  // There is no call to withdraw a decision, but a second call with the other value reverses it.
  Done decide_card_proposal(std::string url, std::string key, bool accept) override;
  // Always fails in the demo and writes nothing, even though cards_export_defaults offers a full
  // set of options.
  Expected<std::uint64_t> export_cards(CardsExportOptions options, std::string folder) override;
  void cancel_card_build() override;
  std::string ai_export_dir() override;
  Expected<std::vector<core::CardScenario>> card_scenarios() override;
  // Creates or replaces, depending on whether the id is already stored. Use the returned scenario
  // from then on, because a blank id is filled in and the update time is replaced.
  Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) override;
  Done delete_card_scenario(std::string id) override;
  Expected<std::vector<core::CardRun>> card_test_results() override;
  // 115-117: file exports.
  Expected<ExportResult> bulk_export(core::BulkExport kind, std::string path) override;
  Expected<ExportResult> export_reports(std::vector<core::Report> reports, core::Format format, std::string folder) override;
  Expected<ExportResult> export_sitemaps(core::SitemapOptions options, std::string folder) override;
  // 118-120: what the window drains, and the end.
  std::vector<PendingUiEvent> take_pending_events() override;  // at most 50 queued
  std::vector<FinishedJob> take_finished_jobs() override;  // at most 50 queued
  void shutdown() override;
 // The page indexes answering a table query, in display order; shared and
  // cached per data revision (six queries).
  std::shared_ptr<const std::vector<std::uint32_t>> page_indexes(const TableQuery& query);
  // The broken links of the current revision, built once per revision.
  std::shared_ptr<const std::vector<BrokenLinkRow>> broken_link_list();

 private:
  // std::function needs a copyable callable, so a body that captures a move-only object such as a
  // std::unique_ptr does not compile. Whatever the body captures by reference has to outlive the
  // thread.
  void spawn(std::function<void()> body);
  // Starts the simulated crawl of run number `run` (already current).
  void spawn_run(const CrawlConfig& config, std::uint64_t run);
  // Works on the state the caller passes in, so the caller decides how access to it is guarded
  // during the reset.
  void reset_crawl_data(DemoState& s, std::uint64_t pages);
  // The card with the stored proposal decisions applied.
  core::PageCard decided_card(core::PageCard card);

  // Declared before the thread list and so destroyed after it. The methods dereference it without
  // a test, so it must never be null. Copies of the pointer can keep the state alive beyond the
  // backend itself.
  std::shared_ptr<Shared> shared_;
  std::mutex threads_mu_;
  std::vector<std::thread> threads_;
};

// Shared ownership lets several holders use one backend; it is destroyed when the last of them
// lets go, on whichever thread that happens. The default clock is the same as the constructor's
// and has to be kept in step with it by hand.
std::shared_ptr<DemoBackend> new_demo_backend(WallClock clock = [] { return std::chrono::system_clock::now(); });

}  // namespace brinvalk::backend::demo
