/*
 * Trims Unicode white space and tries to parse the text with no base given.
 */
#include "links/url_glue.hpp"

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::parse {

bool parses_as_absolute_url(std::string_view text) {
  return core::Url::parse(core::trim_unicode_ws(text)).has_value();
}

}  // namespace brinvalk::parse
