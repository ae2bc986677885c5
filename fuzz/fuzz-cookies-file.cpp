// brinvalk::fetch brinvalk::core
// Any bytes as a cookies file: what reads must write out and read back to
// the same text, and its cookies must be sendable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brinvalk/fetch/cookie_jar.hpp"

using namespace brinvalk::fetch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto jar = CookieJar::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!jar) return 0;
  (void)jar->cookies_for({true, "www.a.example", "/"});
  const auto text = jar->to_json();
  auto back = CookieJar::from_json(text);
  if (!back || back->to_json() != text) std::abort();
  return 0;
}
