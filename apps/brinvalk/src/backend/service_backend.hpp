#pragma once
// The live Backend over the in-process service. It owns the service's
// runtime; an operation blocks its calling thread on one service call run on
// that runtime (so it must never be called from one of the runtime's own
// threads), converts the answer, and keeps the little state the window polls:
// the open crawl, its last seen state and progress, and the notice and
// finished-job queues.
//
// Locks are short, taken one at a time, and never held across a service
// call, except that start_crawl holds the crawl lock (and takes the status
// lock inside it) while it stops an active previous crawl, and the relay
// lock is held while the relay of the crawl shown before ends.
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/gui_settings.hpp"
#include "backend/service_calls.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/task.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::backend {

class ServiceBackend;

// Builds the runtime (4 workers named "brinvalk-svc"), opens the service on
// it, reads gui-settings.json and starts the background tasks (and the MCP
// server when the settings switch it on). The error is one line for a
// notice; the caller then runs on the demo backend.
Expected<std::shared_ptr<ServiceBackend>> open_service_for_gui(service::ServiceOptions options);
// The program's own start: the options both programs open their service with.
Expected<std::shared_ptr<ServiceBackend>> open_service_for_gui(std::filesystem::path data_dir);

inline constexpr std::size_t kQueueLimit = 50;

class ServiceBackend final : public Backend, public std::enable_shared_from_this<ServiceBackend> {
 public:
  ServiceBackend(std::unique_ptr<core::async::Runtime> runtime, std::shared_ptr<service::Service> service,
                 GuiSettings gui_settings);
  ~ServiceBackend() override;

  // Spawns the status poller and the service event listener; called once
  // after construction (they hold weak references to this object).
  void start_background_tasks();

  const std::shared_ptr<service::Service>& service() const { return service_; }
  GuiSettings gui_settings_copy() const;

  // The shared routines of the operations.
  Expected<std::string> open_crawl_id() const;
  void push_notice(std::uint8_t kind, std::string message);
  void push_finished_job(FinishedJob job);
  void set_open_crawl(const std::string& id, const service::crawls::CrawlStatus& status,
                      std::optional<CrawlConfig> config);

  // Runs one service call to completion on the runtime.
  template <class T>
  service::Result<T> call(boost::asio::awaitable<service::Result<T>> work) {
    return calls_.call(std::move(work));
  }
  // Runs `work(crawl)` on the blocking pool with the open crawl's handle.
  template <class F>
  auto on_open_crawl(F work) -> CallResult<typename std::invoke_result_t<F&, service::OpenCrawlHandle&>::value_type> {
    auto id = open_crawl_id();
    if (!id) return tl::unexpected(CallError{true, {}});
    return calls_.on_crawl(service_, *id, std::move(work));
  }

  // Backend
  std::string kind_name() const override { return "service"; }
  Expected<std::string> start_crawl(CrawlConfig config) override;
  void pause_crawl() override;
  void resume_crawl() override;
  void stop_crawl() override;
  CrawlState crawl_state() override;
  std::optional<std::string> current_crawl_id() override;
  CrawlProgress progress_snapshot() override;
  CrawlEventReceiver take_event_receiver() override;
  void close_crawl() override;
  void demo_stage_analysis(std::uint64_t) override {}
  std::optional<std::pair<std::string, CrawlConfig>> current_crawl_config() override;

  Expected<std::vector<std::string>> load_url_list(std::string path) override;
  std::span<const analysis::FilterDef> filter_catalogue() override;
  std::uint64_t data_revision() override;
  std::map<std::string, std::uint64_t> filter_counts() override;
  std::uint64_t page_count(const TableQuery& query) override;
  PageRowsResult page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) override;
  std::uint64_t sortable_page_columns() override;

  FindingsOverview findings_overview() override;
  Done accept_finding(std::string rule, std::optional<std::string> url, std::string note) override;
  Done unaccept_finding(std::string rule, std::optional<std::string> url) override;
  std::optional<HealthRecord> health_summary() override;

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
  std::optional<UrlDetail> page_detail(std::string url) override;

  std::vector<CrawlHistoryRow> crawl_history() override;
  Done open_stored_crawl(std::string path) override;
  Done resume_stored_crawl(std::string path) override;
  Done delete_crawl(std::string path) override;
  Done reset_settings() override;
  Done rename_crawl(std::string path, std::string new_name) override;
  Expected<ComparisonResult> compare_crawls(std::string first, std::string second) override;
  Done set_compare_pair(std::string first, std::string second) override;
  std::optional<std::pair<std::string, std::string>> take_compare_pair() override;

  SettingsSnapshot settings_snapshot() override;
  Done save_settings(SettingsSnapshot snapshot) override;
  Done check_crawl_config(const CrawlConfig& config) override;
  Expected<std::string> ai_fix_prompt(std::string url) override;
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

  Expected<std::string> start_download(MirrorOptions options) override;
  void cancel_download(std::string job_id) override;
  std::vector<DownloadRow> download_rows() override;
  void delete_download(std::string job_id) override;
  void clear_finished_downloads() override;

  Expected<McpServerStatus> start_mcp_server() override;
  void stop_mcp_server() override;
  McpServerStatus mcp_server_status() override;
  Expected<std::string> regenerate_mcp_token() override;
  std::vector<McpClientSnippet> mcp_client_setup() override;

  std::vector<ScheduleRow> schedules() override;
  void set_schedule_enabled(std::string id, bool enabled) override;
  Done save_schedule(ScheduleRequest request) override;
  void delete_schedule(std::string id) override;
  void run_schedule_now(std::string id) override;
  Expected<BackgroundServiceStatus> background_service_status() override;
  Expected<BackgroundServiceStatus> install_background_service() override;
  Expected<BackgroundServiceStatus> uninstall_background_service() override;

  std::vector<PluginRow> list_plugins() override;
  void set_plugin_enabled(std::string id, bool enabled) override;
  std::string reload_plugins() override;
  Expected<PluginTab> plugin_tab(std::string plugin_id) override;
  std::string plugins_dir() override;

  Expected<std::uint64_t> export_view(TableQuery query, std::string path) override;
  BrokenLinkRows broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) override;
  BrokenLinkCounts broken_link_count() override;
  Expected<std::uint64_t> export_broken_links(const BrokenLinkQuery& query, std::string path) override;
  LinkOpportunityRows link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset,
                                            std::uint64_t limit) override;
  std::uint64_t link_opportunity_count() override;
  Expected<std::uint64_t> export_link_opportunities(const LinkOpportunityQuery& query, std::string path) override;

  Expected<ImportPreview> sniff_import_file(std::string path) override;
  Expected<ImportOutcome> run_data_import(std::string path, std::string name, std::optional<std::uint64_t> url_column,
                                          std::optional<std::uint64_t> priority_column) override;
  std::vector<ImportSourceRow> import_sources() override;
  ImportStats import_source_stats() override;
  void delete_import_source(std::string name) override;
  Expected<ImportedRowsPage> imported_rows(ImportedRowsQuery query) override;
  std::optional<ImportPriority> active_import() override;
  void set_active_import(std::optional<std::pair<std::string, std::string>> choice) override;

  Expected<LogImportOutcome> import_server_logs(std::vector<std::string> paths, std::optional<std::string> host,
                                                LogFormat format, LogImportProgress progress,
                                                LogImportCancel cancel) override;
  Expected<BotHitPage> bot_hit_rows(BotHitsQuery query) override;
  Expected<std::uint64_t> export_bot_hits(const BotHitsQuery& query, std::string path) override;
  LogFilterCounts bot_hits_summary() override;
  std::vector<BotTotal> bot_summaries() override;
  std::optional<LogImportOutcome> log_import_info() override;
  void clear_log_data() override;

  Expected<CardsBuilt> build_cards() override;
  Expected<CardsPage> query_cards(CardsQuery query) override;
  std::optional<CardsExportOptions> cards_export_defaults() override;
  Expected<CopiedFromCrawl> copy_cards_from_crawl(std::string path) override;
  Expected<core::PageCard> card_detail(std::string url, bool published) override;
  Done decide_card_proposal(std::string url, std::string key, bool accept) override;
  Expected<std::uint64_t> export_cards(CardsExportOptions options, std::string folder) override;
  void cancel_card_build() override;
  std::string ai_export_dir() override;
  Expected<std::vector<core::CardScenario>> card_scenarios() override;
  Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) override;
  Done delete_card_scenario(std::string id) override;
  Expected<std::vector<core::CardRun>> card_test_results() override;

  Expected<ExportResult> bulk_export(core::BulkExport kind, std::string path) override;
  Expected<ExportResult> export_reports(std::vector<core::Report> reports, core::Format format, std::string folder) override;
  Expected<ExportResult> export_sitemaps(core::SitemapOptions options, std::string folder) override;

  std::vector<PendingUiEvent> take_pending_events() override;
  std::vector<FinishedJob> take_finished_jobs() override;
  void shutdown() override;

 private:
  struct OpenCrawl {
    std::optional<std::string> id;
    std::optional<std::string> path;
    std::optional<CrawlConfig> config;
  };
  struct Status {
    CrawlProgress progress;
    std::uint64_t sampled_memory = 0;
    CrawlState state = CrawlState::Idle;
    // Bumped whenever the open crawl changes; a poll that began before
    // writes nothing, so an older crawl's state never lands on a new one.
    std::uint64_t generation = 0;
    int starts = 0;
    // Writes into the open crawl since its run ended or it was opened (an
    // import over MCP, an accepted finding): the data changed, not the count.
    std::uint64_t edits_base = 0;
    std::uint64_t late_edits = 0;
  };

  struct McpState {
    McpServerStatus status;
    std::shared_ptr<mcp::McpHttpServer> server;
    // Stops under way, each ready once its server (and with it the server's
    // hold on the service) is gone: the backend waits for them before its
    // runtime goes.
    std::vector<std::shared_future<void>> stopping;
  };
  struct ChromiumCache {
    std::optional<service::ChromiumStatus> status;
    std::chrono::steady_clock::time_point taken;
    std::optional<std::string> last_error;
  };

  // Stops every crawl open in the service, waits at most `wait` for the
  // runs to wind down and closes them all; the window keeps showing its
  // crawl as it was (the close is the backend's own).
  void close_open_crawls(std::chrono::milliseconds wait);
  // Stops the running server and waits, at most `limit`, for every stop
  // under way.
  void settle_mcp_stops(std::chrono::milliseconds limit);
  void send_state(CrawlState state);
  void sample_memory();
  void refresh_schedules();
  void refresh_downloads();
  void refresh_chromium_if_due();
  void start_mcp_if_enabled();
  void note_download_progress(const service::event::Mirror& event);
  void handle_service_event(const service::ServiceEvent& event);
  void relay_crawl_events(const std::string& id);
  void end_relay();
  std::weak_ptr<service::OpenCrawlHandle> open_crawl_handle() const;
  void relay_if_reopened(const std::weak_ptr<service::OpenCrawlHandle>& before);
  void forget_if_closed_elsewhere(const std::string& id);
  void note_brought_in(const std::string& id);
  void let_go_of_hidden_crawls();
  // The shown crawl's id when `path` names its file.
  std::optional<std::string> shown_crawl_at(const std::string& path) const;
  // Forgets the shown crawl; with `only`, just when it is still that one.
  void forget_shown_crawl(const std::optional<std::string>& only);
  std::optional<CrawlConfig> on_open_crawl_id(const std::string& id);
  // Writes gui_settings_ over the file as it now stands; gui_mu_ held.
  Done save_gui_locked();
  static boost::asio::awaitable<void> poll_status(std::weak_ptr<ServiceBackend> self);
  static boost::asio::awaitable<void> forward_service_events(
      std::weak_ptr<ServiceBackend> self, core::async::BroadcastReceiver<service::ServiceEvent> events);

  mutable std::mutex runtime_mu_;
  std::unique_ptr<core::async::Runtime> runtime_;
  core::async::RuntimeHandle handle_;
  std::shared_ptr<service::Service> service_;
  ServiceCalls calls_;

  mutable std::mutex gui_mu_;
  GuiSettings gui_settings_;
  // The record as this window last read or wrote it, and the start URLs
  // pushed since: another window's changes to the file are kept around them.
  GuiSettings gui_saved_;
  std::vector<std::string> recent_pushed_;

  mutable std::mutex crawl_mu_;
  OpenCrawl open_crawl_;
  // Crawls this window opened or started in the service: once it shows
  // another, each is closed, or every crawl of a day's browsing would keep
  // its store, connections and caches until the program ends.
  std::vector<std::string> brought_in_;

  mutable std::mutex status_mu_;
  Status status_;

  std::optional<core::async::ChannelSender<CrawlEvent>> event_sender_;
  // The one relay of the shown crawl's events; a replaced crawl stays open
  // in the service, so its relay is ended here, not by the crawl.
  std::mutex relay_mu_;
  std::optional<core::async::Task<void>> relay_;
  std::mutex receiver_mu_;
  std::optional<CrawlEventReceiver> event_receiver_;

  std::mutex notices_mu_;
  std::deque<PendingUiEvent> notices_;
  std::mutex jobs_mu_;
  std::deque<FinishedJob> finished_jobs_;

  std::mutex marks_mu_;
  std::optional<std::map<std::string, core::DateTime>> schedule_marks_;

  store::CrawlSummaryCache summaries_;  // crawl_history's file summaries

  std::mutex compare_mu_;
  std::optional<std::pair<std::string, std::string>> compare_pair_;

  std::atomic<std::uint64_t> poll_cycle_{0};
  // Renames and deletions of this backend under way: they close the open
  // crawl in the service themselves and settle what the window holds.
  std::atomic<int> own_closes_{0};

  std::mutex mcp_mu_;
  McpState mcp_;

  std::mutex chromium_mu_;
  ChromiumCache chromium_;

  std::mutex schedules_mu_;
  std::vector<ScheduleRow> schedule_rows_;

  std::mutex downloads_mu_;
  std::vector<DownloadRow> download_rows_;
  std::mutex download_progress_mu_;
  std::map<std::string, core::MirrorProgress> download_progress_;  // the latest of each running job

  // One of each long job at a time; a second request is refused.
  std::atomic<bool> card_build_running_{false};
  std::atomic<bool> reset_running_{false};
  std::atomic<bool> chromium_install_running_{false};
};

}  // namespace brinvalk::backend
