#include "util/context.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/renderer.hpp"

namespace brinvalk::cli {

std::filesystem::path data_dir_of(const CliContext& ctx) {
  return ctx.data_dir ? *ctx.data_dir : service::settings::resolve_data_dir();
}

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The managed Chromium, the page renderer and, for the program's own tests, where the download
// bucket is (a loopback server), the CA it is signed with and the pause
// between attempts.
service::ServiceSeams program_seams() {
  service::ServiceSeams seams;
  seams.chromium = std::make_shared<service::ManagedChromium>();
  seams.renderer = std::make_shared<service::ChromeRenderers>();
  if (const char* base = env("BRINVALK_TEST_CHROMIUM_BUCKET")) seams.chromium_hooks.base_url = base;
  if (const char* ca = env("BRINVALK_TEST_CA_FILE")) {
    std::ifstream in(ca, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    if (in) seams.fetch_hooks.extra_ca_pem = pem.str();
  }
  if (const char* ms = env("BRINVALK_TEST_RETRY_MS"))
    seams.chromium_hooks.retry_pause = std::chrono::milliseconds(std::strtoul(ms, nullptr, 10));
  return seams;
}

}  // namespace

CliResult<std::shared_ptr<service::Service>> open_data_dir(const CliContext& ctx) {
  service::ServiceOptions options;
  options.seams = program_seams();
  options.data_dir = data_dir_of(ctx);
  options.tick_secs = 30;
  options.write_builtin_plugins = true;
  auto svc = service::open_service(std::move(options), std::make_shared<service::SystemClock>());
  if (!svc) return fail(CliError::from_service(svc.error()).context("cannot open the data directory"));
  return std::move(*svc);
}

}  // namespace brinvalk::cli
