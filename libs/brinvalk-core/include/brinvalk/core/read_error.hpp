#pragma once
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core {

// The display form naming the file it came from: "cannot read <path>: …",
// unless the reader's message already names it.
std::string display_reading(const CoreError& e, std::string_view path);

}  // namespace brinvalk::core
