// brinvalk::core
// Any bytes as the JSON text of the records read from files and crawl files
// (a crawl's configuration, the settings): what reads must write out and read
// back equal. The first byte picks the record; the tree path runs too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/settings.hpp"
#include "brinvalk/core/json/json.hpp"

namespace core = brinvalk::core;
namespace json = brinvalk::core::json;

namespace {

template <class T>
void check(std::string_view text) {
  auto r = json::from_text<T>(text);
  if (auto tree = json::parse(text)) (void)json::from_value<T>(*tree);
  if (!r) {
    (void)r.error().display();
    return;
  }
  auto written = json::to_compact(*r);
  if (!written) return;
  auto back = json::from_text<T>(*written);
  if (!back || !(*back == *r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) check<core::Settings>(text);
  else check<core::CrawlConfig>(text);
  return 0;
}
