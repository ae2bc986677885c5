#pragma once
// What a script makes into a log line or a failure's message, as the
// program keeps it: UTF-8 and at most kMessageChars characters, so that a
// script cannot fill the log or the failure lists with megabytes a call.
#include <cstddef>
#include <string>
#include <string_view>

namespace brinvalk::plugins::runtime {

inline constexpr std::size_t kMessageChars = 2000;

struct MessageText {
  std::string text;  // the first kMessageChars characters
  bool cut = false;
};

MessageText message_text(std::string_view raw);
// The text, and when it was cut "… (N bytes in all)" after it; `whole_bytes`
// is the size of the whole text when `raw` is only its beginning.
std::string shown_message(std::string_view raw, std::size_t whole_bytes = 0);

}  // namespace brinvalk::plugins::runtime
