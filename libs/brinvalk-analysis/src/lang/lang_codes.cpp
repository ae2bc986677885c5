/*
 * Checks language markup values against fixed lists of two-letter codes. Both validators trim the
 * value, cut it at hyphens and test the parts from left to right. is_invalid_hreflang accepts
 * "x-default" or a listed language with an optional script and region, while is_valid_language_tag
 * looks up only a two-letter primary part and checks the rest by shape. So "eng" is an invalid
 * hreflang but a valid tag. Their results have opposite senses: true means bad from the first and
 * good from the second.
 */
#include "brinvalk/analysis/lang_codes.hpp"

#include <vector>

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis {

const std::string_view kLanguageCodes =
    "aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce ch co cr cs cu cv cy da de dv dz ee el "
    "en eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is it iu "
    "ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na "
    "nb nd ne ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so "
    "sq sr ss st su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu";

const std::string_view kRegionCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ "
    "CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO "
    "FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE "
    "JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO "
    "MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW "
    "PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM "
    "TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW";

namespace {

using core::ascii_lower;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so callers test the length or emptiness themselves.
template <class Pred>
bool all_of(std::string_view s, Pred p) {
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

// A two-byte token of the list equal to `code`, ASCII letters folded when `fold`.
bool list_contains(std::string_view list, std::string_view code, bool fold) {
  if (code.size() != 2) return false;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < list.size() && list[i] != ' ') ++i;
    const std::string_view token = list.substr(start, i - start);
    // Skips the empty token that trailing spaces would give; i is already past it, so the loop
    // still ends.
    if (token.size() != 2) continue;
    if (fold ? ascii_lower(token[0]) == ascii_lower(code[0]) && ascii_lower(token[1]) == ascii_lower(code[1])
             : token == code)
      return true;
  }
  return false;
}

// Keeps empty parts and returns at least one, so parts[0] exists even for an empty text. "en--us"
// gives "en", "" and "us", and the empty part then fails the callers' checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

// The match is exact and the list is lower case, so callers lowercase the code first. Region codes
// are folded instead: "gb" and "GB" both match.
bool is_language_code(std::string_view code) { return list_contains(kLanguageCodes, code, false); }
bool is_region_code(std::string_view code) { return list_contains(kRegionCodes, code, true); }

bool is_invalid_hreflang(std::string_view value) {
  const std::string_view v = core::trim_unicode_ws(value);
  if (core::iequals_ascii(v, "x-default")) return false;
  const auto parts = split(v, '-');
  if (parts.size() > 3) return true;
  const std::string_view lang = parts[0];
  if (lang.size() != 2 || !all_of(lang, is_ascii_alpha) || !is_language_code(core::ascii_lowercase(lang))) return true;
  // Index of the first part not yet accepted. "zh-Hant-TW" moves it from 1 to 2 for the script and
  // to 3 for the region, which equals the part count. "en-us-gb" stops at 2 of 3 and is invalid.
  std::size_t next = 1;
  if (parts.size() >= 2 && parts[1].size() == 4 && all_of(parts[1], is_ascii_alpha)) next = 2;  // script
  if (next < parts.size()) {
    const std::string_view region = parts[next];
    // Three digits pass by shape alone, with no list behind them, so "es-419" is accepted.
    const bool numeric = region.size() == 3 && all_of(region, is_ascii_digit);
    const bool listed = region.size() == 2 && all_of(region, is_ascii_alpha) && is_region_code(region);
    if (numeric || listed) ++next;
  }
  return next != parts.size();
}

bool is_valid_language_tag(std::string_view tag) {
  const std::string_view t = core::trim_unicode_ws(tag);
  if (t.find('_') != std::string_view::npos) return false;
  const auto parts = split(t, '-');
  const std::string_view primary = parts[0];
  if (primary.empty() || !all_of(primary, is_ascii_alpha)) return false;
  const std::string lower = core::ascii_lowercase(primary);
  // The length of the primary part picks the rule: two letters must be listed, one must be "i" or
  // "x", and three pass without a lookup.
  if (lower.size() == 2) {
    if (!is_language_code(lower)) return false;
  } else if (lower.size() == 1) {
    if (lower != "i" && lower != "x") return false;
  } else if (lower.size() != 3) {
    return false;
  }
  // Later parts need one to eight ASCII letters or digits, in no fixed order and without a region
  // lookup. A trailing hyphen leaves an empty part and fails.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto p = parts[i];
    if (p.empty() || p.size() > 8 || !all_of(p, [](char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }))
      return false;
  }
  return true;
}

}  // namespace brinvalk::analysis
