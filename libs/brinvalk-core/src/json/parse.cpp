#include "brinvalk/core/json/json.hpp"

namespace brinvalk::core::json {

Result<Value> parse(std::string_view text) {
  TextSource s(text);
  Value v;
  if (!s.read_value(v, false) || !s.finish()) return tl::unexpected(std::move(s.error));
  return v;
}

}  // namespace brinvalk::core::json
