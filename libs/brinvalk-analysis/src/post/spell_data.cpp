// The en_US affix and dictionary files, assembled in at build time (the paths
// come from the library's CMakeLists.txt).
#include "spell_data.hpp"

#include "brinvalk/core/embed.hpp"

__asm__(BRINVALK_EMBED(brinvalk_en_us_aff, BRINVALK_EN_US_AFF) BRINVALK_EMBED(brinvalk_en_us_dic, BRINVALK_EN_US_DIC));

extern "C" {
extern const char brinvalk_en_us_aff_start[];
extern const char brinvalk_en_us_aff_end[];
extern const char brinvalk_en_us_dic_start[];
extern const char brinvalk_en_us_dic_end[];
}

namespace brinvalk::analysis::spelling {

std::string_view embedded_en_us_aff() {
  return {brinvalk_en_us_aff_start, static_cast<std::size_t>(brinvalk_en_us_aff_end - brinvalk_en_us_aff_start)};
}
std::string_view embedded_en_us_dic() {
  return {brinvalk_en_us_dic_start, static_cast<std::size_t>(brinvalk_en_us_dic_end - brinvalk_en_us_dic_start)};
}

}  // namespace brinvalk::analysis::spelling
