#pragma once
// Robots directives from robots meta elements and X-Robots-Tag headers.
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/page_data.hpp"

namespace brinvalk::parse {

// The content of a robots or googlebot meta element; no agent scoping.
void apply_meta_robots(core::Directives& d, std::string_view content, bool outside_head);
// One X-Robots-Tag value: an agent prefix scopes what follows it until the
// next prefix; "robots", "googlebot" and robots_user_agent apply.
void parse_directives(core::Directives& d, std::string_view value, std::string_view robots_user_agent);

// The pieces of a value split at commas, with the date of unavailable_after
// joined back together. Pieces keep their white space.
std::vector<std::string> parse_robots_values(std::string_view value);
bool is_known_directive(std::string_view piece);
void apply_directive(core::Directives& d, std::string_view piece);

}  // namespace brinvalk::parse
