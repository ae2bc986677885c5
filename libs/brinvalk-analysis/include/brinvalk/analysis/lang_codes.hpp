#pragma once
// Two-letter language (ISO 639-1) and region (ISO 3166-1) codes, and the tests
// of hreflang values and lang attributes built on them.
#include <string_view>

namespace brinvalk::analysis {

// The codes in alphabetical order, separated by single spaces.
extern const std::string_view kLanguageCodes;  // 184 lower-case codes
extern const std::string_view kRegionCodes;    // 249 upper-case codes

bool is_language_code(std::string_view code);  // exact, lower case
bool is_region_code(std::string_view code);    // any ASCII case

// True unless the value, trimmed, is "x-default" (any case) or a language
// code with an optional four-letter script and an optional region (two
// letters from the list, or three digits).
bool is_invalid_hreflang(std::string_view value);

// The lang attribute test: no "_"; a primary subtag of 2 listed letters, 3
// letters, or "i"/"x"; further subtags of 1 to 8 letters or digits.
bool is_valid_language_tag(std::string_view tag);

}  // namespace brinvalk::analysis
