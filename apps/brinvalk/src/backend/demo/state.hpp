#pragma once
// What the demo backend holds: one record behind one mutex, plus the flags,
// queues and channel the simulations share with the operations. Every
// thread holds the Shared block by shared pointer, so it outlives them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.hpp"
#include "backend/demo/server_logs.hpp"

namespace brinvalk::backend::demo {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct QueryCacheEntry {
  std::string filter;
  std::string search;  // lower-cased
  std::uint64_t revision = 0;
  std::optional<TableSort> sort;
  std::shared_ptr<const std::vector<std::uint32_t>> indexes;
};

struct DemoState {
  CrawlConfig config;
  SettingsSnapshot settings;
  std::string start_url;
  std::vector<std::uint64_t> filter_counts;
  std::vector<QueryCacheEntry> query_cache;  // oldest first, at most 6
  std::vector<CrawlHistoryRow> history;      // newest first
  // Pages with errors per history id, which the rows do not carry; absent is 0.
  std::map<std::string, std::uint64_t, std::less<>> issues;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::uint64_t pages = 4800;  // pages generated; also the data revision
  CrawlProgress progress;
  std::uint64_t counted_up_to = 0;
  std::optional<std::pair<std::string, std::string>> compare_pair;
  McpServerStatus mcp_status;
  // Site views of one revision, built once per revision.
  std::optional<std::pair<std::uint64_t, std::vector<StructureNode>>> structure_cache;
  std::optional<std::pair<std::uint64_t, std::vector<ResponseBucket>>> response_time_cache;
  // Broken links of one revision; callers keep the list they were handed.
  std::optional<std::pair<std::uint64_t, std::shared_ptr<const std::vector<BrokenLinkRow>>>> broken_cache;
  ChromiumState chromium;
  std::vector<DownloadRow> downloads;  // newest first
  std::vector<PluginRow> plugins;
  std::vector<ScheduleRow> schedules;                 // creation order
  std::vector<std::string> running_schedules;         // ids with a "run now" going
  std::optional<ServerLogData> log_import;
  std::vector<ImportSourceRow> import_sources;
  std::optional<core::ImportPriority> active_import;
  CrawlState crawl_state = CrawlState::Finished;
};

// Test scenarios and proposal decisions of the AI pages, behind their own lock.
struct CardStore {
  std::mutex mu;
  std::vector<core::CardScenario> scenarios;  // insertion order
  std::map<std::pair<std::string, std::string>, bool> decisions;  // (url, key) → accepted
};

struct Shared {
  WallClock clock;
  std::mutex mu;
  DemoState state;

  // One sender per receiver handed out; a dropped receiver is forgotten at
  // the next emission.
  std::mutex events_mu;
  std::vector<core::async::ChannelSender<CrawlEvent>> subscribers;

  std::mutex queues_mu;
  std::vector<PendingUiEvent> notices;
  std::vector<FinishedJob> finished;

  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<bool> service_installed{false};
  CardStore cards;

  // Wakes sleeping simulations when the generation moves.
  std::mutex wake_mu;
  std::condition_variable wake;

  void emit(CrawlEvent event);
  bool current(std::uint64_t run) const { return generation.load() == run; }
  // Sleeps; false when the run is no longer current.
  bool sleep_for(std::chrono::milliseconds d, std::uint64_t run);
  // Sleeps; false once the backend is closing (jobs that are not crawl runs).
  bool sleep_for(std::chrono::milliseconds d);
  std::uint64_t next_generation();
};

}  // namespace brinvalk::backend::demo
