#pragma once
// JSON-LD blocks and the short schema type names of all structured data.
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/json/value.hpp"

namespace brinvalk::parse {

// Reads one block (HTML comment and //<![CDATA[ wrappers removed); the error
// text ends in " at line L column C".
tl::expected<core::json::Value, std::string> check_json_ld_block(std::string_view text);

// Appends the short names of every "@type" in the value, depth first with
// later members first, never looking inside "@context".
void collect_json_ld_types(const core::json::Value& value, std::vector<std::string>& out);

// "https://schema.org/Product", "schema:Product" and " Product " give "Product".
std::string_view schema_type_name(std::string_view type);

// Appends unless an equal text is already there.
void push_unique(std::vector<std::string>& list, std::string_view text);

}  // namespace brinvalk::parse
