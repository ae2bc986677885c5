// brinvalk::fetch brinvalk::core
// Set-Cookie values from arbitrary bytes stored for a few targets, sent back,
// and the jar written to its file form and read back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "brinvalk/fetch/cookie_jar.hpp"

using namespace brinvalk::fetch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CookieTarget targets[] = {{true, "www.a.example", "/shop/cart"},
                                         {false, "a.example", "/"},
                                         {true, "127.0.0.1", "/x"},
                                         {false, "co.uk", "/"}};
  FuzzedDataProvider in(data, size);
  CookieJar jar;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  while (in.remaining_bytes() > 0) {
    const auto& target = targets[in.ConsumeIntegralInRange<std::size_t>(0, std::size(targets) - 1)];
    const auto later = now + std::chrono::seconds(in.ConsumeIntegral<std::uint32_t>());
    jar.store(in.ConsumeRandomLengthString(512), target, later);
  }
  for (const auto& t : targets) (void)cookie_header_text(jar.cookies_for(t, now));
  const auto text = jar.to_json();
  auto back = CookieJar::from_json(text);
  if (!back || back->to_json() != text) std::abort();
  return 0;
}
