#pragma once
// Text forms that every command's terminal output shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::cli {

// The lines of a multi-line text, each behind seven spaces, for blocks shown
// inside a listing. A final line feed ends the last line; "\r\n" counts as a
// line feed; an empty text gives no line.
std::vector<std::string> indented_block(std::string_view text);

// The written name of a crawl state by its position in the state list
// (Idle, Running, Paused, Analysing, Finished, Failed).
std::optional<std::string_view> crawl_state_name(std::uint8_t index);

}  // namespace brinvalk::cli
