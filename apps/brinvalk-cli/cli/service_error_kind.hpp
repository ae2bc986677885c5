#pragma once
// The words under which the kinds of a service error appear in the JSON error
// object of a failed command (and in the error's debug form).
#include <cstdint>
#include <optional>
#include <string_view>

namespace brinvalk::cli {

// The ten kinds in code order: NotFound, InvalidInput, Conflict, Io, Storage,
// Network, Config, Render, Plugin, Internal.
inline constexpr std::uint8_t kServiceErrorKindCount = 10;

// The label of the kind with this code; none for a code that names no kind.
std::optional<std::string_view> service_error_kind_label(std::uint8_t code);

}  // namespace brinvalk::cli
