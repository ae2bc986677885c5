#include "brinvalk/service/tab_keys.hpp"

#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::service::queries {

std::string_view tab_key(std::uint8_t code) {
  if (code >= core::kTabCount) code = 0;
  return core::json::enum_word(static_cast<core::TabId>(code));
}

}  // namespace brinvalk::service::queries
