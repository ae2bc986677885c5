#pragma once
// Chromium writes JavaScript strings into its messages as they are, and a
// JavaScript string may hold half of a surrogate pair (text cut inside an
// emoji by slice or substring). The strict JSON reader refuses such a
// message, so its answer would never arrive.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::render::devtools {

// A JSON text from Chromium (a DevTools message, or what a page's
// JSON.stringify gave), read as json::parse reads it but with each lone
// surrogate half as U+FFFD.
core::json::Result<core::json::Value> parse_chromium_json(std::string_view text);

// The message text with every lone surrogate escape written as \uFFFD;
// nothing when it holds none.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

}  // namespace brinvalk::render::devtools
