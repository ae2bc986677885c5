/*
 * Compares only the text before the first ";", so parameters such as filename don't matter.
 */
#include "brinvalk/fetch/disposition.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {

bool is_attachment(std::string_view value) {
  return core::iequals_ascii(core::trim_ascii_ws(value.substr(0, value.find(';'))), "attachment");
}

}  // namespace brinvalk::fetch
