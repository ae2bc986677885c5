/*
 * Notes which backend methods are entered on one particular thread and hands each call on to the
 * base class, whose result goes back to the caller as it is. Every override takes the same two
 * steps: record_call with the method's own name, then the ForwardingBackend version of that
 * method. record_call compares the running thread with the one stored at construction and keeps
 * the name only on a match. The names gather in one mutex-guarded set, which ui_thread_calls
 * copies out. The object therefore has to be built on the UI thread, before the calls that are to
 * be checked; a test then drives the window and compares the set with the names it permits.
 */
#pragma once
// A backend that records every call made on the UI thread, except the reads
// that only take a lock-free snapshot (crawl state, progress, the pending
// events and finished jobs), which the window's tick may make there.
#include <QThread>
#include <mutex>
#include <set>
#include <string>

#include "forwarding_backend.hpp"

namespace brinvalk::backend::testing {

// The inherited constructors still run the default member initializers below, so whichever of them
// is used, the constructing thread is the one watched. The mutex member makes the object
// impossible to copy, so one instance is shared by pointer between the window and the test. A base
// method counts only through an override here: without one, a call to it adds no name of its own.
// A new override needs the same shape as the others, with its name spelled as the test's permitted
// list spells it.
class UiThreadCheckingBackend final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Gives all names gathered since construction; reading does not clear them, so a second call
  // returns at least the same names. The result is a copy, which the caller can loop over while
  // the window keeps calling the backend. The test reads it while the window still exists, so
  // calls made during the window's destruction are not part of what it checks.
  std::set<std::string> ui_thread_calls() const {
    std::lock_guard lock(mu_);
    // The returned copy is built before the lock guard is destroyed, so the whole set is read
    // under the mutex.
    return calls_;
  }

  // The name is recorded before the call is passed on, so a call that fails, throws or blocks for
  // long is still counted. The qualified ForwardingBackend:: call switches off virtual dispatch; a
  // plain start_crawl(...) would come straight back to this override and recurse without end. The
  // config parameter belongs to this call, so it can be moved on instead of copied.
  Expected<std::string> start_crawl(CrawlConfig config) override { record_call("start_crawl"); return ForwardingBackend::start_crawl(std::move(config)); }
  // Returning the base call is valid in a void method because that expression is itself void,
  // which lets the overrides without a result keep the same form as those with one.
  void pause_crawl() override { record_call("pause_crawl"); return ForwardingBackend::pause_crawl(); }
  void resume_crawl() override { record_call("resume_crawl"); return ForwardingBackend::resume_crawl(); }
  void stop_crawl() override { record_call("stop_crawl"); return ForwardingBackend::stop_crawl(); }
  // Recorded like the rest although the test permits it on the UI thread. This class makes no
  // judgement about which calls are acceptable; that list stays with the test.
  std::optional<std::string> current_crawl_id() override { record_call("current_crawl_id"); return ForwardingBackend::current_crawl_id(); }
  // The base result is returned directly as a temporary, so no extra copy or move of the receiver
  // is made here. One call in makes exactly one call on, which keeps the observer from using up
  // anything the caller did not ask for.
  CrawlEventReceiver take_event_receiver() override { record_call("take_event_receiver"); return ForwardingBackend::take_event_receiver(); }
  void close_crawl() override { record_call("close_crawl"); return ForwardingBackend::close_crawl(); }
  // std::move on an integer or a bool is a plain copy; it has no effect here or for the offsets,
  // limits and flags further down.
  void demo_stage_analysis(std::uint64_t pages) override { record_call("demo_stage_analysis"); return ForwardingBackend::demo_stage_analysis(std::move(pages)); }
  std::optional<std::pair<std::string, CrawlConfig>> current_crawl_config() override { record_call("current_crawl_config"); return ForwardingBackend::current_crawl_config(); }
  Expected<std::vector<std::string>> load_url_list(std::string path) override { record_call("load_url_list"); return ForwardingBackend::load_url_list(std::move(path)); }
  // The span does not own its elements and nothing is stored here to keep them alive, so it stays
  // usable only as long as the storage that the forwarded call refers to.
  std::span<const analysis::FilterDef> filter_catalogue() override { record_call("filter_catalogue"); return ForwardingBackend::filter_catalogue(); }
  std::uint64_t data_revision() override { record_call("data_revision"); return ForwardingBackend::data_revision(); }
  std::map<std::string, std::uint64_t> filter_counts() override { record_call("filter_counts"); return ForwardingBackend::filter_counts(); }
  // The query is the caller's object, taken by const reference and passed on under the same
  // reference. It is not moved, since the caller may use it again after the call.
  std::uint64_t page_count(const TableQuery& query) override { record_call("page_count"); return ForwardingBackend::page_count(query); }
  PageRowsResult page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) override { record_call("page_rows"); return ForwardingBackend::page_rows(query, std::move(offset), std::move(limit)); }
  std::uint64_t sortable_page_columns() override { record_call("sortable_page_columns"); return ForwardingBackend::sortable_page_columns(); }
  FindingsOverview findings_overview() override { record_call("findings_overview"); return ForwardingBackend::findings_overview(); }
  Done accept_finding(std::string rule, std::optional<std::string> url, std::string note) override { record_call("accept_finding"); return ForwardingBackend::accept_finding(std::move(rule), std::move(url), std::move(note)); }
  Done unaccept_finding(std::string rule, std::optional<std::string> url) override { record_call("unaccept_finding"); return ForwardingBackend::unaccept_finding(std::move(rule), std::move(url)); }
  std::optional<HealthRecord> health_summary() override { record_call("health_summary"); return ForwardingBackend::health_summary(); }
  bool crawl_renders_javascript() override { record_call("crawl_renders_javascript"); return ForwardingBackend::crawl_renders_javascript(); }
  std::optional<core::PageRecord> page_record(std::string url) override { record_call("page_record"); return ForwardingBackend::page_record(std::move(url)); }
  std::vector<core::Link> inlinks(std::string url) override { record_call("inlinks"); return ForwardingBackend::inlinks(std::move(url)); }
  std::vector<core::Link> outlinks(std::string url) override { record_call("outlinks"); return ForwardingBackend::outlinks(std::move(url)); }
  std::optional<std::string> page_html(std::string url, bool rendered) override { record_call("page_html"); return ForwardingBackend::page_html(std::move(url), std::move(rendered)); }
  std::vector<SimilarPage> similar_pages(std::string url) override { record_call("similar_pages"); return ForwardingBackend::similar_pages(std::move(url)); }
  std::vector<NgramCount> page_ngrams(std::string url, std::uint64_t n) override { record_call("page_ngrams"); return ForwardingBackend::page_ngrams(std::move(url), std::move(n)); }
  std::optional<KeywordGrade> keyword_checks(std::string url, std::optional<std::string> keyword) override { record_call("keyword_checks"); return ForwardingBackend::keyword_checks(std::move(url), std::move(keyword)); }
  std::vector<StructureNode> site_structure() override { record_call("site_structure"); return ForwardingBackend::site_structure(); }
  std::vector<ResponseBucket> response_time_buckets() override { record_call("response_time_buckets"); return ForwardingBackend::response_time_buckets(); }
  GraphData link_graph(std::uint64_t max_nodes) override { record_call("link_graph"); return ForwardingBackend::link_graph(std::move(max_nodes)); }
  GraphData structure_graph(std::uint64_t max_nodes) override { record_call("structure_graph"); return ForwardingBackend::structure_graph(std::move(max_nodes)); }
  // The three strings are moved on, so they must not be read after the forwarding expression;
  // recording needs only the literal name and has already finished by then.
  SerpPreview serp_snippet(std::string title, std::string description, std::string url, bool mobile) override { record_call("serp_snippet"); return ForwardingBackend::serp_snippet(std::move(title), std::move(description), std::move(url), std::move(mobile)); }
  std::optional<UrlDetail> page_detail(std::string url) override { record_call("page_detail"); return ForwardingBackend::page_detail(std::move(url)); }
  std::vector<CrawlHistoryRow> crawl_history() override { record_call("crawl_history"); return ForwardingBackend::crawl_history(); }
  Done open_stored_crawl(std::string path) override { record_call("open_stored_crawl"); return ForwardingBackend::open_stored_crawl(std::move(path)); }
  Done resume_stored_crawl(std::string path) override { record_call("resume_stored_crawl"); return ForwardingBackend::resume_stored_crawl(std::move(path)); }
  Done delete_crawl(std::string path) override { record_call("delete_crawl"); return ForwardingBackend::delete_crawl(std::move(path)); }
  Done reset_settings() override { record_call("reset_settings"); return ForwardingBackend::reset_settings(); }
  Done rename_crawl(std::string path, std::string new_name) override { record_call("rename_crawl"); return ForwardingBackend::rename_crawl(std::move(path), std::move(new_name)); }
  Expected<ComparisonResult> compare_crawls(std::string first, std::string second) override { record_call("compare_crawls"); return ForwardingBackend::compare_crawls(std::move(first), std::move(second)); }
  Done set_compare_pair(std::string first, std::string second) override { record_call("set_compare_pair"); return ForwardingBackend::set_compare_pair(std::move(first), std::move(second)); }
  std::optional<std::pair<std::string, std::string>> take_compare_pair() override { record_call("take_compare_pair"); return ForwardingBackend::take_compare_pair(); }
  SettingsSnapshot settings_snapshot() override { record_call("settings_snapshot"); return ForwardingBackend::settings_snapshot(); }
  Done save_settings(SettingsSnapshot snapshot) override { record_call("save_settings"); return ForwardingBackend::save_settings(std::move(snapshot)); }
  Done check_crawl_config(const CrawlConfig& config) override { record_call("check_crawl_config"); return ForwardingBackend::check_crawl_config(config); }
  Expected<std::string> ai_fix_prompt(std::string url) override { record_call("ai_fix_prompt"); return ForwardingBackend::ai_fix_prompt(std::move(url)); }
  Expected<AiFixExport> export_ai_fix(std::string path) override { record_call("export_ai_fix"); return ForwardingBackend::export_ai_fix(std::move(path)); }
  std::vector<std::string> list_profiles() override { record_call("list_profiles"); return ForwardingBackend::list_profiles(); }
  Done save_profile(std::string name, CrawlConfig config) override { record_call("save_profile"); return ForwardingBackend::save_profile(std::move(name), std::move(config)); }
  Expected<CrawlConfig> load_profile(std::string name) override { record_call("load_profile"); return ForwardingBackend::load_profile(std::move(name)); }
  Done delete_profile(std::string name) override { record_call("delete_profile"); return ForwardingBackend::delete_profile(std::move(name)); }
  ChromiumState chromium_status() override { record_call("chromium_status"); return ForwardingBackend::chromium_status(); }
  void install_chromium() override { record_call("install_chromium"); return ForwardingBackend::install_chromium(); }
  std::string data_dir_text() override { record_call("data_dir_text"); return ForwardingBackend::data_dir_text(); }
  std::optional<std::string> system_chrome_path() override { record_call("system_chrome_path"); return ForwardingBackend::system_chrome_path(); }
  std::vector<std::string> recent_urls() override { record_call("recent_urls"); return ForwardingBackend::recent_urls(); }
  Expected<std::string> start_download(MirrorOptions options) override { record_call("start_download"); return ForwardingBackend::start_download(std::move(options)); }
  void cancel_download(std::string job_id) override { record_call("cancel_download"); return ForwardingBackend::cancel_download(std::move(job_id)); }
  std::vector<DownloadRow> download_rows() override { record_call("download_rows"); return ForwardingBackend::download_rows(); }
  void delete_download(std::string job_id) override { record_call("delete_download"); return ForwardingBackend::delete_download(std::move(job_id)); }
  void clear_finished_downloads() override { record_call("clear_finished_downloads"); return ForwardingBackend::clear_finished_downloads(); }
  // Names are compared whole in the test, so each method is judged on its own: permitting
  // "mcp_server_status" does not permit "start_mcp_server", which would fail the check if it ran
  // on the UI thread.
  Expected<McpServerStatus> start_mcp_server() override { record_call("start_mcp_server"); return ForwardingBackend::start_mcp_server(); }
  void stop_mcp_server() override { record_call("stop_mcp_server"); return ForwardingBackend::stop_mcp_server(); }
  McpServerStatus mcp_server_status() override { record_call("mcp_server_status"); return ForwardingBackend::mcp_server_status(); }
  // Only the method's name is kept. Neither the returned text nor the arguments of any override
  // enter the set, so printing it in a test failure shows method names and nothing else.
  Expected<std::string> regenerate_mcp_token() override { record_call("regenerate_mcp_token"); return ForwardingBackend::regenerate_mcp_token(); }
  std::vector<McpClientSnippet> mcp_client_setup() override { record_call("mcp_client_setup"); return ForwardingBackend::mcp_client_setup(); }
  std::vector<ScheduleRow> schedules() override { record_call("schedules"); return ForwardingBackend::schedules(); }
  void set_schedule_enabled(std::string id, bool enabled) override { record_call("set_schedule_enabled"); return ForwardingBackend::set_schedule_enabled(std::move(id), std::move(enabled)); }
  Done save_schedule(ScheduleRequest request) override { record_call("save_schedule"); return ForwardingBackend::save_schedule(std::move(request)); }
  void delete_schedule(std::string id) override { record_call("delete_schedule"); return ForwardingBackend::delete_schedule(std::move(id)); }
  void run_schedule_now(std::string id) override { record_call("run_schedule_now"); return ForwardingBackend::run_schedule_now(std::move(id)); }
  Expected<BackgroundServiceStatus> background_service_status() override { record_call("background_service_status"); return ForwardingBackend::background_service_status(); }
  Expected<BackgroundServiceStatus> install_background_service() override { record_call("install_background_service"); return ForwardingBackend::install_background_service(); }
  Expected<BackgroundServiceStatus> uninstall_background_service() override { record_call("uninstall_background_service"); return ForwardingBackend::uninstall_background_service(); }
  std::vector<PluginRow> list_plugins() override { record_call("list_plugins"); return ForwardingBackend::list_plugins(); }
  void set_plugin_enabled(std::string id, bool enabled) override { record_call("set_plugin_enabled"); return ForwardingBackend::set_plugin_enabled(std::move(id), std::move(enabled)); }
  std::string reload_plugins() override { record_call("reload_plugins"); return ForwardingBackend::reload_plugins(); }
  Expected<PluginTab> plugin_tab(std::string plugin_id) override { record_call("plugin_tab"); return ForwardingBackend::plugin_tab(std::move(plugin_id)); }
  std::string plugins_dir() override { record_call("plugins_dir"); return ForwardingBackend::plugins_dir(); }
  // Whether an argument is moved follows from the signature, which has to match the base method
  // for override to compile: this query comes by value and is moved, while the const reference in
  // the next method is passed on as it stands.
  Expected<std::uint64_t> export_view(TableQuery query, std::string path) override { record_call("export_view"); return ForwardingBackend::export_view(std::move(query), std::move(path)); }
  BrokenLinkRows broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) override { record_call("broken_link_rows"); return ForwardingBackend::broken_link_rows(query, std::move(offset), std::move(limit)); }
  BrokenLinkCounts broken_link_count() override { record_call("broken_link_count"); return ForwardingBackend::broken_link_count(); }
  Expected<std::uint64_t> export_broken_links(const BrokenLinkQuery& query, std::string path) override { record_call("export_broken_links"); return ForwardingBackend::export_broken_links(query, std::move(path)); }
  LinkOpportunityRows link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset, std::uint64_t limit) override { record_call("link_opportunity_rows"); return ForwardingBackend::link_opportunity_rows(query, std::move(offset), std::move(limit)); }
  std::uint64_t link_opportunity_count() override { record_call("link_opportunity_count"); return ForwardingBackend::link_opportunity_count(); }
  Expected<std::uint64_t> export_link_opportunities(const LinkOpportunityQuery& query, std::string path) override { record_call("export_link_opportunities"); return ForwardingBackend::export_link_opportunities(query, std::move(path)); }
  Expected<ImportPreview> sniff_import_file(std::string path) override { record_call("sniff_import_file"); return ForwardingBackend::sniff_import_file(std::move(path)); }
  // The optional columns go on exactly as received: an empty url_column arrives empty, which stays
  // distinct from one that holds column 0.
  Expected<ImportOutcome> run_data_import(std::string path, std::string name, std::optional<std::uint64_t> url_column, std::optional<std::uint64_t> priority_column) override { record_call("run_data_import"); return ForwardingBackend::run_data_import(std::move(path), std::move(name), std::move(url_column), std::move(priority_column)); }
  std::vector<ImportSourceRow> import_sources() override { record_call("import_sources"); return ForwardingBackend::import_sources(); }
  ImportStats import_source_stats() override { record_call("import_source_stats"); return ForwardingBackend::import_source_stats(); }
  void delete_import_source(std::string name) override { record_call("delete_import_source"); return ForwardingBackend::delete_import_source(std::move(name)); }
  Expected<ImportedRowsPage> imported_rows(ImportedRowsQuery query) override { record_call("imported_rows"); return ForwardingBackend::imported_rows(std::move(query)); }
  std::optional<ImportPriority> active_import() override { record_call("active_import"); return ForwardingBackend::active_import(); }
  void set_active_import(std::optional<std::pair<std::string, std::string>> choice) override { record_call("set_active_import"); return ForwardingBackend::set_active_import(std::move(choice)); }
  // The thread that enters this method decides whether the name is kept. It makes no difference
  // which thread later does the work or invokes progress and cancel, and those two are passed on
  // without a wrapper, so their use adds no entry by itself.
  Expected<LogImportOutcome> import_server_logs(std::vector<std::string> paths, std::optional<std::string> host, LogFormat format, LogImportProgress progress, LogImportCancel cancel) override { record_call("import_server_logs"); return ForwardingBackend::import_server_logs(std::move(paths), std::move(host), std::move(format), std::move(progress), std::move(cancel)); }
  Expected<BotHitPage> bot_hit_rows(BotHitsQuery query) override { record_call("bot_hit_rows"); return ForwardingBackend::bot_hit_rows(std::move(query)); }
  Expected<std::uint64_t> export_bot_hits(const BotHitsQuery& query, std::string path) override { record_call("export_bot_hits"); return ForwardingBackend::export_bot_hits(query, std::move(path)); }
  LogFilterCounts bot_hits_summary() override { record_call("bot_hits_summary"); return ForwardingBackend::bot_hits_summary(); }
  std::vector<BotTotal> bot_summaries() override { record_call("bot_summaries"); return ForwardingBackend::bot_summaries(); }
  std::optional<LogImportOutcome> log_import_info() override { record_call("log_import_info"); return ForwardingBackend::log_import_info(); }
  void clear_log_data() override { record_call("clear_log_data"); return ForwardingBackend::clear_log_data(); }
  Expected<CardsBuilt> build_cards() override { record_call("build_cards"); return ForwardingBackend::build_cards(); }
  Expected<CardsPage> query_cards(CardsQuery query) override { record_call("query_cards"); return ForwardingBackend::query_cards(std::move(query)); }
  std::optional<CardsExportOptions> cards_export_defaults() override { record_call("cards_export_defaults"); return ForwardingBackend::cards_export_defaults(); }
  Expected<CopiedFromCrawl> copy_cards_from_crawl(std::string path) override { record_call("copy_cards_from_crawl"); return ForwardingBackend::copy_cards_from_crawl(std::move(path)); }
  Expected<core::PageCard> card_detail(std::string url, bool published) override { record_call("card_detail"); return ForwardingBackend::card_detail(std::move(url), std::move(published)); }
  Done decide_card_proposal(std::string url, std::string key, bool accept) override { record_call("decide_card_proposal"); return ForwardingBackend::decide_card_proposal(std::move(url), std::move(key), std::move(accept)); }
  Expected<std::uint64_t> export_cards(CardsExportOptions options, std::string folder) override { record_call("export_cards"); return ForwardingBackend::export_cards(std::move(options), std::move(folder)); }
  void cancel_card_build() override { record_call("cancel_card_build"); return ForwardingBackend::cancel_card_build(); }
  std::string ai_export_dir() override { record_call("ai_export_dir"); return ForwardingBackend::ai_export_dir(); }
  // An Expected that carries an error is returned untouched, and the name is in the set either
  // way: the record says that the method was entered, not that it succeeded.
  Expected<std::vector<core::CardScenario>> card_scenarios() override { record_call("card_scenarios"); return ForwardingBackend::card_scenarios(); }
  Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) override { record_call("save_card_scenario"); return ForwardingBackend::save_card_scenario(std::move(scenario)); }
  Done delete_card_scenario(std::string id) override { record_call("delete_card_scenario"); return ForwardingBackend::delete_card_scenario(std::move(id)); }
  Expected<std::vector<core::CardRun>> card_test_results() override { record_call("card_test_results"); return ForwardingBackend::card_test_results(); }
  Expected<ExportResult> bulk_export(core::BulkExport kind, std::string path) override { record_call("bulk_export"); return ForwardingBackend::bulk_export(std::move(kind), std::move(path)); }
  Expected<ExportResult> export_reports(std::vector<core::Report> reports, core::Format format, std::string folder) override { record_call("export_reports"); return ForwardingBackend::export_reports(std::move(reports), std::move(format), std::move(folder)); }
  Expected<ExportResult> export_sitemaps(core::SitemapOptions options, std::string folder) override { record_call("export_sitemaps"); return ForwardingBackend::export_sitemaps(std::move(options), std::move(folder)); }
  // Nothing in this class is closed or cleared here, so the gathered names can still be read
  // afterwards and later calls are still recorded. The test calls shutdown on the wrapped backend
  // directly, after the window is gone, so that call does not pass through this override.
  void shutdown() override { record_call("shutdown"); return ForwardingBackend::shutdown(); }

 private:
  // Expects a non-null, null-terminated name, which the string literals in the overrides provide;
  // it is copied into a std::string on insertion. The mutex is released on return, before the
  // override forwards the call. Slow backend work therefore never runs under it, and a forwarded
  // call that enters this object again cannot deadlock on the non-recursive mutex.
  void record_call(const char* name) const {
    // Calls from other threads leave before the lock, at the cost of one pointer comparison, so
    // background calls do not wait for each other here and keep their usual timing.
    if (QThread::currentThread() != ui_thread_) return;
    // Insertions come from the watched thread alone; the lock is there for a ui_thread_calls copy
    // being made on another thread at the same moment.
    std::lock_guard lock(mu_);
    // Inserting a name already present changes nothing. If the UI thread calls page_rows twice and
    // schedules once while a worker calls page_count, the set ends as {"page_rows", "schedules"},
    // and the test would report only page_rows.
    calls_.insert(name);
  }
  // Taken at construction: background work can still call in while the
  // application object is being destroyed.
  QThread* const ui_thread_ = QThread::currentThread();
  // Mutable because ui_thread_calls and record_call are both const and both have to lock it.
  mutable std::mutex mu_;
  // Mutable so that the const record_call can insert. A set keeps each name once and in sorted
  // order, so how often or in what sequence the calls came is not kept, and the test goes through
  // the names in the same order on every run.
  mutable std::set<std::string> calls_;
};

}  // namespace brinvalk::backend::testing
