#pragma once
// A strict reader of CSS selector lists. The selector engine accepts some
// malformed text without complaint (for example "[" or "div >"), so every
// selector is checked here first; the checked text is also rewritten where
// the engine knows a form by an older name (:is() and :where() as
// :matches()).
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::parse::html {

// The text to hand to the engine, or what is wrong with the selector.
tl::expected<std::string, std::string> check_selector(std::string_view text);

}  // namespace brinvalk::parse::html
