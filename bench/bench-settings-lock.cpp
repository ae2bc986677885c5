// brinvalk::backend brinvalk::service brinvalk::core
// save_settings of the desktop backend while the command line writes the
// same settings.json: idle, while `brinvalk-cli schedule add` runs in a loop
// (each one takes settings.lock for its write), and while settings.lock is
// held for the whole run of a `brinvalk-cli doctor` (flock(1) around it).
// BRINVALK_CLI names the program (default: build/apps/brinvalk-cli/brinvalk-cli).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "backend/service_backend.hpp"

using namespace brinvalk;
namespace fs = std::filesystem;

namespace {

std::string cli() {
  const char* env = std::getenv("BRINVALK_CLI");
  return env ? env : "build/apps/brinvalk-cli/brinvalk-cli";
}

struct Setup {
  fs::path dir;
  std::shared_ptr<backend::ServiceBackend> backend;
  Setup() {
    auto templ = (fs::temp_directory_path() / "brinvalk-bench-settings-XXXXXX").string();
    dir = mkdtemp(templ.data());
    service::ServiceOptions options;
    options.data_dir = dir;
    options.write_builtin_plugins = false;
    backend = *backend::open_service_for_gui(std::move(options));
  }
  ~Setup() {
    backend->shutdown();
    backend.reset();
    fs::remove_all(dir);
  }
};

void save_loop(benchmark::State& state, Setup& s) {
  auto snapshot = s.backend->settings_snapshot();
  std::uint16_t port = 9000;
  for (auto _ : state) {
    snapshot.mcp_port = port++;
    if (!s.backend->save_settings(snapshot)) state.SkipWithError("save failed");
  }
}

void BM_SaveSettingsIdle(benchmark::State& state) {
  Setup s;
  save_loop(state, s);
}
BENCHMARK(BM_SaveSettingsIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveSettingsWhileCliWrites(benchmark::State& state) {
  Setup s;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      auto cmd = cli() + " --data-dir " + s.dir.string() + " -q schedule add --when 'daily 03:00' --profile 'Quick audit' n" +
                 std::to_string(i) + " > /dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) break;
    }
  });
  save_loop(state, s);
  done = true;
  writer.join();
}
BENCHMARK(BM_SaveSettingsWhileCliWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each save starts just after a command began holding the lock for its whole run.
void BM_SaveSettingsWhileCliHoldsTheLock(benchmark::State& state) {
  Setup s;
  auto snapshot = s.backend->settings_snapshot();
  std::uint16_t port = 9000;
  auto lock = (s.dir / "settings.lock").string();
  for (auto _ : state) {
    state.PauseTiming();
    auto cmd = "flock " + lock + " sh -c 'touch " + lock + ".held; " + cli() + " --data-dir " + s.dir.string() +
               " -q doctor > /dev/null 2>&1; rm -f " + lock + ".held' &";
    (void)std::system(cmd.c_str());
    while (!fs::exists(lock + ".held")) std::this_thread::yield();
    state.ResumeTiming();
    snapshot.mcp_port = port++;
    if (!s.backend->save_settings(snapshot)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveSettingsWhileCliHoldsTheLock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
