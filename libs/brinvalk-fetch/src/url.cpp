/*
 * Converts the core parser's result into the plain Url struct and its failures into invalid_url
 * errors; relative references are resolved against the base's text, parsed afresh.
 */
#include "brinvalk/fetch/url.hpp"

#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::fetch {
namespace {

Url from_core(core::Url u) {
  // Must come before href() is read, which would otherwise carry the fragment into text.
  u.set_fragment(std::nullopt);
  Url out;
  out.scheme = std::string(u.scheme());
  out.host = std::string(u.hostname());
  out.port = u.port();
  out.path = std::string(u.pathname());
  if (auto q = u.query()) out.query = std::string(*q);
  out.text = std::string(u.href());
  return out;
}

core::Result<Url> convert(tl::expected<core::Url, core::UrlError> parsed) {
  if (!parsed) return tl::unexpected(core::CoreError::invalid_url(std::string(core::url_error_message(parsed.error()))));
  return from_core(std::move(*parsed));
}

}  // namespace

core::Result<Url> parse_url(std::string_view text) { return convert(core::Url::parse(text)); }

core::Result<Url> resolve_url(const Url& base, std::string_view reference) {
  auto b = core::Url::parse(base.text);
  if (!b) return tl::unexpected(core::CoreError::invalid_url(std::string(core::url_error_message(b.error()))));
  return convert(core::Url::parse(reference, &*b));
}

// Cuts at the first '#', so "a#b#c" gives "a"; without one, find returns npos and substr keeps the
// whole text.
std::string without_fragment(std::string_view text) { return std::string(text.substr(0, text.find('#'))); }

}  // namespace brinvalk::fetch
