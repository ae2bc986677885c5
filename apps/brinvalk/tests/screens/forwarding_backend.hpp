/*
 * Wraps one backend in another so that a test can change single calls and leave the rest real. A
 * call made on the wrapper goes to the shared inner object on the same thread, and its result or
 * exception comes straight back; nothing is cached, locked or checked on the way. A derived class
 * overrides the call it cares about and reaches the real one through the inner pointer or the base
 * version. Calls the inner object makes on itself do not pass through here, so an override sees
 * only what callers ask of the wrapper.
 */
#pragma once
// A backend that hands every call to another one (generated from the
// interface, one line per call); tests override the calls
// they want to gate or fail.
#include <memory>
#include <utility>

#include "backend/backend.hpp"

namespace brinvalk::backend::testing {

// Each forwarding method is marked override, so a signature changed in the interface stops the
// build here instead of leaving an unrelated function behind.
class ForwardingBackend : public ::brinvalk::backend::Backend {
 public:
  // The pointer must not be null: it is stored as it comes and each call dereferences it untested.
  // Ownership is shared, so a test can keep its own pointer to set up or inspect the inner object
  // while others use the wrapper.
  explicit ForwardingBackend(std::shared_ptr<::brinvalk::backend::Backend> inner) : inner_(std::move(inner)) {}

  // Reports the inner object's kind, so code that branches on it treats the wrapper just like what
  // it wraps.
  std::string kind_name() const override { return inner_->kind_name(); }
  // The config is moved on, so an override that wants to look at it must do so before forwarding.
  // A refusal comes back as a value in the Expected, and an override can fail the start by
  // returning an error without touching the inner object.
  Expected<std::string> start_crawl(CrawlConfig config) override { return inner_->start_crawl(std::move(config)); }
  // Returning a void expression is legal C++ and keeps the void calls in the same shape as the
  // others.
  void pause_crawl() override { return inner_->pause_crawl(); }
  void resume_crawl() override { return inner_->resume_crawl(); }
  void stop_crawl() override { return inner_->stop_crawl(); }
  // Asked afresh on each call. State and progress are separate calls, so an override that fakes
  // one must fake the other too if the two have to agree.
  CrawlState crawl_state() override { return inner_->crawl_state(); }
  std::optional<std::string> current_crawl_id() override { return inner_->current_crawl_id(); }
  CrawlProgress progress_snapshot() override { return inner_->progress_snapshot(); }
  // The receiver passes to the caller and nothing of it is kept here, so what arrives through it
  // later does not cross the wrapper. Gating other methods does not hold it back; a test that
  // wants that has to override this call.
  CrawlEventReceiver take_event_receiver() override { return inner_->take_event_receiver(); }
  void close_crawl() override { return inner_->close_crawl(); }
  // Moving an integer or a bool is a plain copy: 500 pages stay 500 in the parameter after the
  // call. The same goes for the counts, offsets and flags in the methods below.
  void demo_stage_analysis(std::uint64_t pages) override { return inner_->demo_stage_analysis(std::move(pages)); }
  std::optional<std::pair<std::string, CrawlConfig>> current_crawl_config() override { return inner_->current_crawl_config(); }
  Expected<std::vector<std::string>> load_url_list(std::string path) override { return inner_->load_url_list(std::move(path)); }
  // A span owns nothing, so the elements stay in storage held elsewhere. An override that returns
  // its own list must keep it in a member or a static, since a local vector would be gone when the
  // caller reads it.
  std::span<const analysis::FilterDef> filter_catalogue() override { return inner_->filter_catalogue(); }
  // An override that alters other answers does not move this number. A caller that compares
  // revisions to decide on a reload would see no change unless this call is overridden as well.
  std::uint64_t data_revision() override { return inner_->data_revision(); }
  std::map<std::string, std::uint64_t> filter_counts() override { return inner_->filter_counts(); }
  std::uint64_t page_count(const TableQuery& query) override { return inner_->page_count(query); }
  // The query is only borrowed for the call, while offset and limit go on unclamped: 200 and 50
  // arrive as 200 and 50. An override that changes the rows should match page_count, which is
  // asked separately.
  PageRowsResult page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) override { return inner_->page_rows(query, std::move(offset), std::move(limit)); }
  std::uint64_t sortable_page_columns() override { return inner_->sortable_page_columns(); }
  FindingsOverview findings_overview() override { return inner_->findings_overview(); }
  // An absent url and an empty one stay different on the way through: nullopt arrives as nullopt,
  // and "" as an optional that holds an empty string.
  Done accept_finding(std::string rule, std::optional<std::string> url, std::string note) override { return inner_->accept_finding(std::move(rule), std::move(url), std::move(note)); }
  Done unaccept_finding(std::string rule, std::optional<std::string> url) override { return inner_->unaccept_finding(std::move(rule), std::move(url)); }
  std::optional<HealthRecord> health_summary() override { return inner_->health_summary(); }
  bool crawl_renders_javascript() override { return inner_->crawl_renders_javascript(); }
  std::optional<core::PageRecord> page_record(std::string url) override { return inner_->page_record(std::move(url)); }
  std::vector<core::Link> inlinks(std::string url) override { return inner_->inlinks(std::move(url)); }
  std::vector<core::Link> outlinks(std::string url) override { return inner_->outlinks(std::move(url)); }
  // The flag goes on as given, so an override can fail one of the two variants by testing it and
  // forward the other.
  std::optional<std::string> page_html(std::string url, bool rendered) override { return inner_->page_html(std::move(url), std::move(rendered)); }
  std::vector<SimilarPage> similar_pages(std::string url) override { return inner_->similar_pages(std::move(url)); }
  std::vector<NgramCount> page_ngrams(std::string url, std::uint64_t n) override { return inner_->page_ngrams(std::move(url), std::move(n)); }
  std::optional<KeywordGrade> keyword_checks(std::string url, std::optional<std::string> keyword) override { return inner_->keyword_checks(std::move(url), std::move(keyword)); }
  std::vector<StructureNode> site_structure() override { return inner_->site_structure(); }
  std::vector<ResponseBucket> response_time_buckets() override { return inner_->response_time_buckets(); }
  GraphData link_graph(std::uint64_t max_nodes) override { return inner_->link_graph(std::move(max_nodes)); }
  GraphData structure_graph(std::uint64_t max_nodes) override { return inner_->structure_graph(std::move(max_nodes)); }
  SerpPreview serp_snippet(std::string title, std::string description, std::string url, bool mobile) override { return inner_->serp_snippet(std::move(title), std::move(description), std::move(url), std::move(mobile)); }
  std::optional<UrlDetail> page_detail(std::string url) override { return inner_->page_detail(std::move(url)); }
  std::vector<CrawlHistoryRow> crawl_history() override { return inner_->crawl_history(); }
  // A blocked or failing override here leaves resume_stored_crawl untouched, though both take a
  // path; a test that covers both ways in must override both.
  Done open_stored_crawl(std::string path) override { return inner_->open_stored_crawl(std::move(path)); }
  Done resume_stored_crawl(std::string path) override { return inner_->resume_stored_crawl(std::move(path)); }
  Done delete_crawl(std::string path) override { return inner_->delete_crawl(std::move(path)); }
  Done reset_settings() override { return inner_->reset_settings(); }
  Done rename_crawl(std::string path, std::string new_name) override { return inner_->rename_crawl(std::move(path), std::move(new_name)); }
  Expected<ComparisonResult> compare_crawls(std::string first, std::string second) override { return inner_->compare_crawls(std::move(first), std::move(second)); }
  Done set_compare_pair(std::string first, std::string second) override { return inner_->set_compare_pair(std::move(first), std::move(second)); }
  // One call here is one call on the inner object. An override that peeks at the pair and then
  // calls the base version asks twice, and the second answer need not equal the first.
  std::optional<std::pair<std::string, std::string>> take_compare_pair() override { return inner_->take_compare_pair(); }
  SettingsSnapshot settings_snapshot() override { return inner_->settings_snapshot(); }
  // Takes the whole snapshot by value. To record what was saved, an override has to copy it before
  // moving it on.
  Done save_settings(SettingsSnapshot snapshot) override { return inner_->save_settings(std::move(snapshot)); }
  // Borrows the config, so the caller can still move the same object into start_crawl afterwards.
  // The wrapper does not tie the two together: starting a crawl does not run this check here.
  Done check_crawl_config(const CrawlConfig& config) override { return inner_->check_crawl_config(config); }
  Expected<std::string> ai_fix_prompt(std::string url) override { return inner_->ai_fix_prompt(std::move(url)); }
  Expected<AiFixExport> export_ai_fix(std::string path) override { return inner_->export_ai_fix(std::move(path)); }
  std::vector<std::string> list_profiles() override { return inner_->list_profiles(); }
  Done save_profile(std::string name, CrawlConfig config) override { return inner_->save_profile(std::move(name), std::move(config)); }
  Expected<CrawlConfig> load_profile(std::string name) override { return inner_->load_profile(std::move(name)); }
  Done delete_profile(std::string name) override { return inner_->delete_profile(std::move(name)); }
  ChromiumState chromium_status() override { return inner_->chromium_status(); }
  // Returns nothing, so a failure can't be read from this call; an override that fakes the install
  // should fake chromium_status to match.
  void install_chromium() override { return inner_->install_chromium(); }
  std::string data_dir_text() override { return inner_->data_dir_text(); }
  std::optional<std::string> system_chrome_path() override { return inner_->system_chrome_path(); }
  std::vector<std::string> recent_urls() override { return inner_->recent_urls(); }
  // An override that makes up its own job id must also handle cancel_download, delete_download and
  // download_rows, because the inner object would be asked about an id it never gave out.
  Expected<std::string> start_download(MirrorOptions options) override { return inner_->start_download(std::move(options)); }
  void cancel_download(std::string job_id) override { return inner_->cancel_download(std::move(job_id)); }
  std::vector<DownloadRow> download_rows() override { return inner_->download_rows(); }
  void delete_download(std::string job_id) override { return inner_->delete_download(std::move(job_id)); }
  void clear_finished_downloads() override { return inner_->clear_finished_downloads(); }
  Expected<McpServerStatus> start_mcp_server() override { return inner_->start_mcp_server(); }
  void stop_mcp_server() override { return inner_->stop_mcp_server(); }
  McpServerStatus mcp_server_status() override { return inner_->mcp_server_status(); }
  Expected<std::string> regenerate_mcp_token() override { return inner_->regenerate_mcp_token(); }
  std::vector<McpClientSnippet> mcp_client_setup() override { return inner_->mcp_client_setup(); }
  std::vector<ScheduleRow> schedules() override { return inner_->schedules(); }
  void set_schedule_enabled(std::string id, bool enabled) override { return inner_->set_schedule_enabled(std::move(id), std::move(enabled)); }
  Done save_schedule(ScheduleRequest request) override { return inner_->save_schedule(std::move(request)); }
  void delete_schedule(std::string id) override { return inner_->delete_schedule(std::move(id)); }
  void run_schedule_now(std::string id) override { return inner_->run_schedule_now(std::move(id)); }
  // Status, install and uninstall are forwarded one by one. Faking just the status still lets the
  // other two reach the inner object, so a test that must leave the machine's services alone has
  // to override all three or wrap a backend that does nothing there.
  Expected<BackgroundServiceStatus> background_service_status() override { return inner_->background_service_status(); }
  Expected<BackgroundServiceStatus> install_background_service() override { return inner_->install_background_service(); }
  Expected<BackgroundServiceStatus> uninstall_background_service() override { return inner_->uninstall_background_service(); }
  std::vector<PluginRow> list_plugins() override { return inner_->list_plugins(); }
  void set_plugin_enabled(std::string id, bool enabled) override { return inner_->set_plugin_enabled(std::move(id), std::move(enabled)); }
  std::string reload_plugins() override { return inner_->reload_plugins(); }
  Expected<PluginTab> plugin_tab(std::string plugin_id) override { return inner_->plugin_tab(std::move(plugin_id)); }
  std::string plugins_dir() override { return inner_->plugins_dir(); }
  // Here the query is taken by value and moved, unlike in page_rows, so an override must read it
  // before forwarding.
  Expected<std::uint64_t> export_view(TableQuery query, std::string path) override { return inner_->export_view(std::move(query), std::move(path)); }
  BrokenLinkRows broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) override { return inner_->broken_link_rows(query, std::move(offset), std::move(limit)); }
  BrokenLinkCounts broken_link_count() override { return inner_->broken_link_count(); }
  Expected<std::uint64_t> export_broken_links(const BrokenLinkQuery& query, std::string path) override { return inner_->export_broken_links(query, std::move(path)); }
  LinkOpportunityRows link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset, std::uint64_t limit) override { return inner_->link_opportunity_rows(query, std::move(offset), std::move(limit)); }
  std::uint64_t link_opportunity_count() override { return inner_->link_opportunity_count(); }
  Expected<std::uint64_t> export_link_opportunities(const LinkOpportunityQuery& query, std::string path) override { return inner_->export_link_opportunities(query, std::move(path)); }
  Expected<ImportPreview> sniff_import_file(std::string path) override { return inner_->sniff_import_file(std::move(path)); }
  // Column 0 is a value and not the same as no column: an optional holding 0 arrives as 0, and
  // nullopt as nullopt. An override should test has_value instead of comparing with 0.
  Expected<ImportOutcome> run_data_import(std::string path, std::string name, std::optional<std::uint64_t> url_column, std::optional<std::uint64_t> priority_column) override { return inner_->run_data_import(std::move(path), std::move(name), std::move(url_column), std::move(priority_column)); }
  std::vector<ImportSourceRow> import_sources() override { return inner_->import_sources(); }
  ImportStats import_source_stats() override { return inner_->import_source_stats(); }
  void delete_import_source(std::string name) override { return inner_->delete_import_source(std::move(name)); }
  Expected<ImportedRowsPage> imported_rows(ImportedRowsQuery query) override { return inner_->imported_rows(std::move(query)); }
  std::optional<ImportPriority> active_import() override { return inner_->active_import(); }
  // Passing nullopt is a call of its own and is forwarded like a pair, not dropped as having
  // nothing to do.
  void set_active_import(std::optional<std::pair<std::string, std::string>> choice) override { return inner_->set_active_import(std::move(choice)); }
  // The progress and cancel objects are moved along with the rest and the wrapper keeps neither.
  // An override that holds the import back and wants to report progress or watch for a cancel must
  // use them before it forwards.
  Expected<LogImportOutcome> import_server_logs(std::vector<std::string> paths, std::optional<std::string> host, LogFormat format, LogImportProgress progress, LogImportCancel cancel) override { return inner_->import_server_logs(std::move(paths), std::move(host), std::move(format), std::move(progress), std::move(cancel)); }
  Expected<BotHitPage> bot_hit_rows(BotHitsQuery query) override { return inner_->bot_hit_rows(std::move(query)); }
  Expected<std::uint64_t> export_bot_hits(const BotHitsQuery& query, std::string path) override { return inner_->export_bot_hits(query, std::move(path)); }
  LogFilterCounts bot_hits_summary() override { return inner_->bot_hits_summary(); }
  std::vector<BotTotal> bot_summaries() override { return inner_->bot_summaries(); }
  std::optional<LogImportOutcome> log_import_info() override { return inner_->log_import_info(); }
  void clear_log_data() override { return inner_->clear_log_data(); }
  Expected<CardsBuilt> build_cards() override { return inner_->build_cards(); }
  Expected<CardsPage> query_cards(CardsQuery query) override { return inner_->query_cards(std::move(query)); }
  std::optional<CardsExportOptions> cards_export_defaults() override { return inner_->cards_export_defaults(); }
  Expected<CopiedFromCrawl> copy_cards_from_crawl(std::string path) override { return inner_->copy_cards_from_crawl(std::move(path)); }
  Expected<core::PageCard> card_detail(std::string url, bool published) override { return inner_->card_detail(std::move(url), std::move(published)); }
  Done decide_card_proposal(std::string url, std::string key, bool accept) override { return inner_->decide_card_proposal(std::move(url), std::move(key), std::move(accept)); }
  Expected<std::uint64_t> export_cards(CardsExportOptions options, std::string folder) override { return inner_->export_cards(std::move(options), std::move(folder)); }
  // Goes straight to the inner object even while an overridden build_cards is still waiting and
  // has not forwarded yet. Such a gate must override this call too if a cancel is meant to release
  // it.
  void cancel_card_build() override { return inner_->cancel_card_build(); }
  std::string ai_export_dir() override { return inner_->ai_export_dir(); }
  Expected<std::vector<core::CardScenario>> card_scenarios() override { return inner_->card_scenarios(); }
  // Gives back the scenario the inner object returned, not the argument, which has been moved
  // from; callers should go on with the result.
  Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) override { return inner_->save_card_scenario(std::move(scenario)); }
  Done delete_card_scenario(std::string id) override { return inner_->delete_card_scenario(std::move(id)); }
  Expected<std::vector<core::CardRun>> card_test_results() override { return inner_->card_test_results(); }
  Expected<ExportResult> bulk_export(core::BulkExport kind, std::string path) override { return inner_->bulk_export(std::move(kind), std::move(path)); }
  Expected<ExportResult> export_reports(std::vector<core::Report> reports, core::Format format, std::string folder) override { return inner_->export_reports(std::move(reports), std::move(format), std::move(folder)); }
  Expected<ExportResult> export_sitemaps(core::SitemapOptions options, std::string folder) override { return inner_->export_sitemaps(std::move(options), std::move(folder)); }
  std::vector<PendingUiEvent> take_pending_events() override { return inner_->take_pending_events(); }
  std::vector<FinishedJob> take_finished_jobs() override { return inner_->take_finished_jobs(); }
  // Runs only when called. The class has no destructor that does it, so dropping the wrapper
  // merely gives up its share of the inner object, which lives on while another pointer holds it.
  void shutdown() override { return inner_->shutdown(); }

 protected:
  // Open to derived classes so that an override can do its part and then call the real method. A
  // call through this pointer skips the wrapper's overrides, while a plain call to a method of
  // this object goes through them.
  std::shared_ptr<::brinvalk::backend::Backend> inner_;
};

}  // namespace brinvalk::backend::testing
