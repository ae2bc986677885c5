#pragma once
// The words the demo's phrase counts are made of.
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::backend::demo {

// The text lower-cased, cut into maximal runs of letters and digits (every
// Unicode alphabetic or numeric character); everything else separates.
std::vector<std::string> phrase_words(std::string_view text);

}  // namespace brinvalk::backend::demo
