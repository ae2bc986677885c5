// brinvalk::analysis brinvalk::parse brinvalk::core
// Any bytes as a JSON-LD block: read as a page's block is read, its types
// collected, and validated against schema.org and the rich-result rules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/parse/structured.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = brinvalk::parse::check_json_ld_block(text)) {
    std::vector<std::string> types;
    brinvalk::parse::collect_json_ld_types(*value, types);
    for (const auto& t : types) (void)brinvalk::analysis::schema_org::is_recognised_type(t);
  }
  (void)brinvalk::parse::schema_type_name(text);
  (void)brinvalk::analysis::schema_org::validate_json_ld(text);
  return 0;
}
