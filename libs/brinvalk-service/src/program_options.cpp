/*
 * Builds the options that a program starts the service with. program_seams makes the Chromium and
 * renderer objects and lets BRINVALK_TEST_ environment variables replace addresses, the extra
 * certificate and timings; program_options adds the data folder and fixed values.
 */
#include "brinvalk/service/program_options.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/renderer.hpp"

namespace brinvalk::service {

namespace {

// A variable set to an empty string counts as unset, so callers need only test the pointer.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

ServiceSeams program_seams() {
  ServiceSeams seams;
  seams.chromium = std::make_shared<ManagedChromium>();
  if (const char* base = env("BRINVALK_TEST_CHROMIUM_BUCKET")) seams.chromium_hooks.base_url = base;
  if (const char* ca = env("BRINVALK_TEST_CA_FILE")) {
    std::ifstream in(ca, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    // A file that could not be opened leaves extra_ca_pem as it was.
    if (in) seams.fetch_hooks.extra_ca_pem = pem.str();
  }
  // Made after the CA file is read, because the constructor is handed extra_ca_pem here; built
  // earlier, it would be given the value from before the read.
  seams.renderer = std::make_shared<ChromeRenderers>(seams.fetch_hooks.extra_ca_pem);
  // The tests' own name server, and how long its answers are used.
  if (const char* servers = env("BRINVALK_TEST_NAME_SERVERS")) seams.fetch_hooks.name_servers = servers;
  if (const char* ms = env("BRINVALK_TEST_ADDRESS_LIFE_MS")) {
    std::string_view text = ms;
    unsigned long value = 0;
    // Only the leading digits have to parse: "250ms" gives 250, while "abc", "-5" or a number too
    // large for the type keeps the default.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
      seams.fetch_hooks.address_life = std::chrono::milliseconds(value);
  }
  if (const char* ms = env("BRINVALK_TEST_RETRY_MS")) {
    std::string_view text = ms;
    unsigned long value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
      seams.chromium_hooks.retry_pause = std::chrono::milliseconds(value);
  }
  return seams;
}

ServiceOptions program_options(std::filesystem::path data_dir) {
  ServiceOptions options;
  options.seams = program_seams();
  options.data_dir = std::move(data_dir);
  options.tick_secs = 30;
  options.write_builtin_plugins = true;
  return options;
}

}  // namespace brinvalk::service
