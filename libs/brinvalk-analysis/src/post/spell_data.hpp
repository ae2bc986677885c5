#pragma once
#include <string_view>

namespace brinvalk::analysis::spelling {

// The en_US Hunspell affix and word-list texts built into the program.
std::string_view embedded_en_us_aff();
std::string_view embedded_en_us_dic();

}  // namespace brinvalk::analysis::spelling
