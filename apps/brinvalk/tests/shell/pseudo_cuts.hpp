#pragma once
// The pseudo-language lengthens a text by one run of "~" (two fifths of its
// length) that cannot break: a long sentence's run is wider than its line,
// and the page it stands on widens. No language has such a word, so in "xx"
// only texts on one line are checked for their width; wrapped texts, what
// they clip and their heights are checked in the languages of the list.
#include <string>

namespace brinvalk::desktop::app::testing {

// `line` as cut_text_line writes it.
inline bool pseudo_padding_cut(const std::string& language, const std::string& line) {
  if (language != "xx") return false;
  return line.find(" high: ") != std::string::npos || line.find(" clipped by ") != std::string::npos ||
         line.find("~~~~~~~~") != std::string::npos;
}

}  // namespace brinvalk::desktop::app::testing
