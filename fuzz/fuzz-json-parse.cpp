// brinvalk::core
// Any bytes as JSON text read into a tree: what reads must write out and
// read back to the same text, in both layouts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brinvalk/core/json/json.hpp"

namespace json = brinvalk::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) {
    (void)v.error().display();
    return 0;
  }
  const auto compact = json::to_compact_text(*v);
  auto again = json::parse(compact);
  if (!again || json::to_compact_text(*again) != compact) std::abort();
  auto pretty = json::parse(json::to_pretty_text(*v));
  if (!pretty || json::to_compact_text(*pretty) != compact) std::abort();
  return 0;
}
