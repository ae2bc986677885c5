#pragma once
// Word and sentence segments of a text (UAX #29).
#include <string_view>
#include <vector>

namespace brinvalk::parse {

// The segments between word boundaries, in order.
std::vector<std::string_view> word_segments(std::string_view text);
// The segments between sentence boundaries, in order.
std::vector<std::string_view> sentence_segments(std::string_view text);

}  // namespace brinvalk::parse
