#pragma once
// Chromium writes JavaScript strings into its messages as they are, and a
// JavaScript string may hold half of a surrogate pair (text cut inside an
// emoji by slice or substring). The strict JSON reader refuses such a
// message, so its answer would never arrive.
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::render::devtools {

// The message text with every lone surrogate escape written as \uFFFD;
// nothing when it holds none.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

}  // namespace brinvalk::render::devtools
