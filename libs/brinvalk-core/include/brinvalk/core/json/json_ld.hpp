#pragma once
// The JSON text of a JSON-LD script element, as every reader of the blocks takes it.
#include <string_view>

namespace brinvalk::core::json {

// Trimmed, with one "<!--" ... "-->" and then one "//<![CDATA[" ... "//]]>"
// wrapper removed (each end on its own), so that old CMS markup reads as JSON.
std::string_view json_ld_text(std::string_view script_text);

// The parse error of a script element that holds nothing but white space.
inline constexpr std::string_view kEmptyJsonLdBlock = "empty JSON-LD block";

}  // namespace brinvalk::core::json
