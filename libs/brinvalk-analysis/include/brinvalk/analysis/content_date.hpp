#pragma once
// The dates a page declares for its content, and their age.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::analysis::geo {

// An RFC 3339 date-time (to UTC), or "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DD
// HH:MM:SS" or "YYYY-MM-DD" taken as UTC; none for anything else.
std::optional<core::DateTime> parse_content_date(std::string_view text);

// The latest "datePublished" or "dateModified" of the page's JSON-LD (at any
// depth) and of its article meta tags.
std::optional<core::DateTime> latest_content_date(const core::PageData& page);

struct ContentAge {
  bool stale = false;
  std::int64_t days = 0;  // whole days from the date to now, rounded toward zero
};
// Stale when the age is above `limit_days`.
ContentAge content_age_check(core::DateTime date, std::int64_t limit_days, core::DateTime now);

}  // namespace brinvalk::analysis::geo
