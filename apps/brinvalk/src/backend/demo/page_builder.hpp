#pragma once
// The full page record of a generated page, consistent with the demo
// filters: a page a filter selects carries that finding's evidence.
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/demo/generator.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::backend::demo {

// i below n, the number of pages generated.
core::PageRecord build_page(std::uint64_t i, std::uint64_t n);
// The demo's reason phrases (empty for a status it never generates).
std::string_view reason_phrase(std::uint16_t status);
std::string page_title(const PageTraits& traits);
std::string meta_description(std::uint64_t hash);
// n words (n ≥ 2) from the demo vocabulary, capitalised, ending in ".".
std::string sentence(std::uint64_t seed, std::uint64_t n);

}  // namespace brinvalk::backend::demo
