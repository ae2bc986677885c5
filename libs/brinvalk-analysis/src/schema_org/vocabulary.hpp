#pragma once
// The vocabulary tables the validator reads.
#include <array>
#include <span>
#include <string_view>

namespace brinvalk::analysis::schema_org {

struct Requirements {
  std::span<const std::string_view> required, recommended;  // in checking order
};
// The base type's required and recommended properties, for a node of `type_name`.
Requirements requirements_of(std::string_view base, std::string_view type_name);

// Whether the base type has a set of accepted properties, and whether `key`
// is in it for a node of `type_name`.
bool has_known_properties(std::string_view base);
bool is_known_property(std::string_view base, std::string_view type_name, std::string_view key);

inline constexpr std::array<std::string_view, 9> kDateProperties = {
    "datePublished", "dateModified", "dateCreated", "startDate", "endDate",
    "uploadDate",    "priceValidUntil", "validFrom", "validThrough",
};

}  // namespace brinvalk::analysis::schema_org
