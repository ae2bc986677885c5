#include "brinvalk/service/open_crawls.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// The store's fixed texts ("not a Brinvalk crawl file", ...) do not say
// which file they are about.
ServiceError naming(const fs::path& path, ServiceError e) {
  const auto text = core::lossy_utf8(path.native());
  if (e.message.find(text) == std::string::npos) e.message = text + ": " + e.message;
  return e;
}

std::string base_id(const fs::path& path) {
  auto stem = path.stem().native();
  if (stem.empty() || !core::is_valid_utf8(stem)) return "crawl";
  return stem;
}

// A hard link is one more name of an open crawl's file, not another crawl:
// SQLite keeps its log files by name, so a second connection under the
// other name would read past the first one's log and write its own beside.
// `by_file` asks the file system, so only the blocking pool passes it.
CrawlHandle find_by_path(Service& service, const fs::path& path, bool by_file = false) {
  std::lock_guard lock(service.open_crawls_mu);
  for (const auto& [id, h] : service.open_crawls) {
    if (h->path.native() == path.native()) return h;
  }
  if (!by_file) return nullptr;
  for (const auto& [id, h] : service.open_crawls) {
    std::error_code ec;
    if (fs::equivalent(h->path, path, ec)) return h;
  }
  return nullptr;
}

}  // namespace

std::mutex& crawl_files_mu() {
  static std::mutex mu;
  return mu;
}

Result<CrawlHandle> register_open_crawl(Service& service, const fs::path& path,
                                        std::shared_ptr<store::CrawlStore> store, bool starting) {
  fs::path plugin_path = path.native() + "-plugins.db";
  auto plugin_db = service.seams().plugin_data(plugin_path);
  if (!plugin_db) return unexpected(plugin_db.error());

  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;

  auto handle = std::make_shared<OpenCrawlHandle>();
  handle->starting = starting;
  handle->path = canonical;
  handle->store = std::move(store);
  handle->plugin_db_path = std::move(plugin_path);
  handle->plugin_db = std::move(*plugin_db);
  // Plugin columns of buffered pages reach their file before the pages do,
  // so that a crawl killed after a commit has the columns of every page.
  handle->store->set_before_write([db = std::weak_ptr<PluginData>(handle->plugin_db)] {
    if (auto d = db.lock()) d->log_flush(d->stage_columns());
  });

  auto base = base_id(canonical);
  std::lock_guard lock(service.open_crawls_mu);
  std::string id = base;
  auto taken = [&](const std::string& candidate) {
    return service.open_crawls.contains(candidate) || service.closing_crawl_ids.contains(candidate);
  };
  for (int n = 2; taken(id); ++n) id = fmt::format("{}-{}", base, n);
  handle->id = id;
  service.open_crawls.emplace(id, handle);
  return handle;
}

Result<CrawlHandle> get_open_crawl(const Service& service, std::string_view id) {
  std::lock_guard lock(service.open_crawls_mu);
  auto it = service.open_crawls.find(std::string(id));
  if (it == service.open_crawls.end())
    return unexpected(ServiceError::not_found(fmt::format("crawl '{}' is not open (use open_crawl with its path)", id)));
  return it->second;
}

std::vector<std::string> list_open_crawls(const Service& service) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(service.open_crawls_mu);
    for (const auto& [id, h] : service.open_crawls) ids.push_back(id);
  }
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

Status refuse_written_crawl_as_output(const fs::path& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) return {};
  const std::string name = output.native();
  std::vector<std::string> crawl_files{name};
  for (std::string_view side : {"-wal", "-shm", "-journal"})
    if (name.ends_with(side)) crawl_files.push_back(name.substr(0, name.size() - side.size()));
  for (std::size_t i = 0, n = crawl_files.size(); i < n; ++i)
    if (std::string_view plugins = "-plugins.db"; crawl_files[i].ends_with(plugins))
      crawl_files.push_back(crawl_files[i].substr(0, crawl_files[i].size() - plugins.size()));
  for (const auto& file : crawl_files) {
    if (!fs::is_regular_file(file, ec)) continue;
    if (store::writer_lock_held(file))
      return unexpected(ServiceError::conflict(
          fmt::format("{} is a file of a crawl open for writing (a crawl running or open in another program): "
                      "writing there would destroy the crawl; choose another path",
                      output.string())));
    // A reader elsewhere keeps its log files under this name: a new file
    // put there would be read through them.
    if (store::open_in_other_process(file))
      return unexpected(ServiceError::conflict(fmt::format(
          "{} is a file of a crawl open in another program: writing there would destroy the crawl; choose "
          "another path",
          output.string())));
  }
  return {};
}

Status refuse_crawl_file_as_output(const OpenCrawlHandle& crawl, const fs::path& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) return {};
  for (const fs::path& file : {crawl.path, crawl.plugin_db_path}) {
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
      if (!fs::equivalent(output, fs::path(file.native() + side), ec)) continue;
      return unexpected(ServiceError::invalid_input(
          fmt::format("{} is a file of the crawl {}: writing there would destroy the crawl; choose another path",
                      output.string(), crawl.id)));
    }
  }
  return refuse_written_crawl_as_output(output);
}

asio::awaitable<Result<std::string>> open_crawl(std::shared_ptr<Service> service, fs::path path) {
  // The system would read the name only up to the NUL and open another file.
  if (path.native().find('\0') != std::string::npos)
    co_return unexpected(ServiceError{ServiceErrorKind::Io, "file name contained an unexpected NUL byte"});
  // The system's answer to an empty name is only "Invalid argument".
  if (path.empty())
    co_return unexpected(ServiceError::invalid_input("no crawl file given: pass the path of a .brinvalk file"));
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory)
      co_return unexpected(ServiceError::not_found(fmt::format("{} does not exist", path.string())));
    co_return unexpected(naming(path, error::from_io_error(ec)));
  }
  // The store would answer that the folder does not exist.
  if (fs::is_directory(canonical, ec))
    co_return unexpected(ServiceError::invalid_input(
        fmt::format("{} is a folder, not a crawl file: pass the path of a .brinvalk file", path.string())));
  if (auto h = find_by_path(*service, canonical)) {
    h->opened_again = true;
    co_return h->id;
  }

  struct Opened {
    CrawlHandle handle;
    bool fresh = false;
  };
  // Looked up again, opened and registered in one step: two opens of one
  // file at once would each make a handle (the later one failing on the
  // plugin database the earlier one holds).
  auto open_job = [service, canonical, path]() -> Result<Opened> {
    std::lock_guard lock(crawl_files_mu());
    if (auto h = find_by_path(*service, canonical, true)) {
      h->opened_again = true;
      return Opened{std::move(h), false};
    }
    finish_interrupted_rename(*service, canonical);
    auto s = store::CrawlStore::open(canonical.string());
    if (!s) return unexpected(naming(path, error::from_store_error(s.error())));
    auto h = register_open_crawl(*service, canonical, std::move(*s));
    if (!h) return unexpected(h.error());
    settings::add_recent_crawl(*service, (*h)->path);
    return Opened{std::move(*h), true};
  };
  auto opened = job_result(co_await core::async::run_blocking(std::move(open_job)));
  if (!opened) co_return unexpected(opened.error());
  if (opened->fresh) broadcast_event(*service, event::CrawlOpened{opened->handle->id});
  co_return opened->handle->id;
}

Status refuse_running_crawl(OpenCrawlHandle& crawl) {
  bool running = crawl.starting;
  {
    std::lock_guard lock(crawl.crawler_mu);
    if (crawl.crawler) {
      auto s = crawler::engine::current_state(*crawl.crawler);
      running = running || s == core::CrawlState::Running || s == core::CrawlState::Paused ||
                s == core::CrawlState::Analysing;
    }
  }
  if (running) return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is running; stop it first", crawl.id)));
  return {};
}

void release_writer_when_idle(OpenCrawlHandle& crawl) {
  if (crawl.analysing || !refuse_running_crawl(crawl)) return;
  if (auto st = crawl.store->release_writer(); !st)
    spdlog::debug("{} still held for writing: {}", crawl.path.string(), st.error().display());
}

namespace {
// Short looks, 1 ms apart, before close_crawl's first whole wait.
constexpr int kSettleChecks = 50;
}  // namespace

asio::awaitable<Result<fs::path>> close_crawl(std::shared_ptr<Service> service, std::string id, CloseWait wait) {
  auto found = get_open_crawl(*service, id);
  if (!found) co_return unexpected(found.error());
  CrawlHandle handle = std::move(*found);
  if (auto idle = refuse_running_crawl(*handle); !idle) co_return unexpected(idle.error());
  // A run nobody asked about since it ended: how it ended is settled before
  // the file is let go. The engine holds the store, so no copy of it may
  // outlive this step: the waits below would wait for it.
  {
    std::optional<crawler::Crawler> engine;
    {
      std::lock_guard lock(handle->crawler_mu);
      engine = handle->crawler;
    }
    if (engine) {
      auto check_job = [h = handle, e = std::move(*engine)] { check_run_start(*h, e); };
      (void)co_await core::async::run_blocking(std::move(check_job));
    }
  }
  {
    std::lock_guard lock(service->open_crawls_mu);
    service->open_crawls.erase(id);
    service->closing_crawl_ids.insert(id);
  }
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // A holder that is about to let go (a pool thread done with its job, the
  // last holder's thread still closing the file) most often does so within
  // a moment: looked at again shortly before the first whole wait.
  auto settle = [&timer](auto held) -> asio::awaitable<void> {
    for (int i = 0; i < kSettleChecks && held(); ++i) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
  };
  co_await settle([&] { return handle.use_count() > 1; });
  // Every failed attempt, the last one included, is followed by its wait.
  for (int attempt = 1; handle.use_count() > 1; ++attempt) {
    timer.expires_after(wait.interval);
    co_await timer.async_wait(asio::use_awaitable);
    if (attempt >= wait.attempts) {
      std::lock_guard lock(service->open_crawls_mu);
      service->closing_crawl_ids.erase(id);
      service->open_crawls.emplace(id, std::move(handle));
      co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is still in use", id)));
    }
  }
  fs::path path = handle->path;
  std::weak_ptr<store::CrawlStore> store = handle->store;
  // Dropping the last reference writes what the store still buffers.
  // The id is free from the moment the crawl's handle is gone.
  auto release_job = [service, id, h = std::move(handle)]() mutable {
    {
      std::lock_guard lock(service->open_crawls_mu);
      service->closing_crawl_ids.erase(id);
    }
    h.reset();
  };
  (void)co_await core::async::run_blocking(std::move(release_job));
  {
    // Also when the job never ran.
    std::lock_guard lock(service->open_crawls_mu);
    service->closing_crawl_ids.erase(id);
  }
  // A finished task's job may still hold the store alone (the pool drops
  // jobs after their task resumes): the file is closed, its lock let go,
  // only once that is gone. The last holder's thread may still be closing
  // it (flushing, then letting the lock go) after the reference is gone.
  // Another program's lock (a crawl it runs) is not waited for: it goes
  // with that program, and the caller refuses what it would break.
  auto in_use = [&] { return !store.expired() || store::writer_lock_held_here(path.string()); };
  co_await settle(in_use);
  for (int attempt = 1; in_use() && attempt <= wait.attempts; ++attempt) {
    timer.expires_after(wait.interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
  broadcast_event(*service, event::CrawlClosed{id});
  co_return path;
}

}  // namespace brinvalk::service::crawls
