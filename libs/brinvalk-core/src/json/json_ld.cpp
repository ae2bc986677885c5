/*
 * Strips the HTML comment and CDATA wrappers that pages put around JSON-LD, returning a view into
 * the caller's text.
 */
#include "brinvalk/core/json/json_ld.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::json {
namespace {
std::string_view trim_start(std::string_view s) {
  auto t = trim_unicode_ws(s);
  return s.substr(std::size_t(t.data() - s.data()));
}
std::string_view trim_end(std::string_view s) {
  auto t = trim_unicode_ws(s);
  return s.substr(0, std::size_t(t.data() - s.data()) + t.size());
}
}  // namespace

std::string_view json_ld_text(std::string_view script_text) {
  auto t = trim_unicode_ws(script_text);
  // The comment markers go first because they enclose the CDATA ones. Opening and closing markers
  // are tested separately, so one without its partner is removed too.
  if (t.starts_with("<!--")) t = trim_start(t.substr(4));
  if (t.ends_with("-->")) t = trim_end(t.substr(0, t.size() - 3));
  if (t.starts_with("//<![CDATA[")) t = trim_start(t.substr(11));
  if (t.ends_with("//]]>")) t = trim_end(t.substr(0, t.size() - 5));
  return t;
}

}  // namespace brinvalk::core::json
