#pragma once
// A response refused for the length it announced.
#include "brinvalk/core/records/fetch_result.hpp"

namespace brinvalk::core {

// The body was never read: only its size (size_bytes, the announced length)
// is known. A body cut at the limit was read as far as it goes, so it is not
// refused.
inline bool body_refused_unread(const FetchResult& f) {
  return f.error && f.error->first == FetchErrorKind::TooLarge && f.body.empty() && f.size_bytes > 0 &&
         !f.rendered_html;
}

}  // namespace brinvalk::core
