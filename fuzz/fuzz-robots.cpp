// brinvalk::core
// Any bytes as a robots.txt: parsed, its groups picked for a few agents, and
// its rules matched against paths taken from the input itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "brinvalk/core/robots/robots_txt.hpp"

namespace robots = brinvalk::core::robots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string agent = in.ConsumeRandomLengthString(64);
  const std::string path = in.ConsumeRandomLengthString(256);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const auto file = robots::RobotsTxt::parse(text);
  for (std::string_view ua : {std::string_view(agent), std::string_view("Mozilla/5.0 (compatible; Googlebot/2.1)"),
                              std::string_view("brinvalk")}) {
    const auto rules = file.rules_for(ua);
    (void)rules.allowed(path);
    (void)rules.allowed("https://a.example" + path);
    for (const auto& r : rules.rules()) (void)rules.allowed(r.pattern);
  }
  (void)robots::normalise_robots_path(path);
  (void)robots::robots_match_target(path);
  return 0;
}
