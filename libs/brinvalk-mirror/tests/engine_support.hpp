/*
 * Drives a whole mirror job synchronously, so a test can check the report, the events and the
 * files on disk once the call returns. A test builds options over a temporary folder, may adjust
 * them, and passes them to the runner, which prepares the job and blocks on it in a runtime of its
 * own.
 */
#pragma once
// Shared by the engine tests: a temporary output folder, and one mirror run
// against a loopback server with its events collected.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/mirror/engine.hpp"

namespace brinvalk::mirror::test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirror-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A missing file reads as an empty string, so test existence separately where the difference
// matters.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, std::string_view data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

struct Run {
  // Stays an error until a result replaces it, so a run that yields nothing cannot pass for a
  // success.
  core::Result<core::MirrorReport> report = tl::unexpected(core::CoreError::other("not run"));
  std::vector<events::MirrorEvent> events;

  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : events) {
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }
};

inline core::MirrorOptions options_for(std::vector<std::string> urls, const std::filesystem::path& dir) {
  auto o = core::default_mirror_options();
  o.urls = std::move(urls);
  o.directory_prefix = dir;
  o.waitretry = 0;
  o.tries = 3;
  o.timeout = 5;
  return o;
}

inline Run run_mirror(const core::MirrorOptions& options, std::shared_ptr<events::StopSignal> stop = nullptr,
                      std::shared_ptr<engine::PageRenderer> renderer = nullptr,
                      const engine::PrepareHooks& hooks = {},
                      std::function<void(const events::MirrorEvent&)> on_event = {}) {
  Run run;
  auto job = engine::prepare_job(options, hooks);
  if (!job) {
    run.report = tl::unexpected(job.error());
    return run;
  }
  if (renderer) *job = engine::with_renderer(std::move(*job), std::move(renderer));
  if (!stop) stop = std::make_shared<events::StopSignal>();
  std::mutex mu;
  auto sink = [&](events::MirrorEvent e) {
    // Called before the lock is taken: mu guards only run.events, so a callback must synchronise
    // its own state.
    if (on_event) on_event(e);
    std::lock_guard lock(mu);
    run.events.push_back(std::move(e));
  };
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 8});
  auto out = rt.block_on(engine::run_mirror(std::move(*job), sink, stop));
  if (out) run.report = std::move(*out);
  rt.shutdown();
  return run;
}

}  // namespace brinvalk::mirror::test
