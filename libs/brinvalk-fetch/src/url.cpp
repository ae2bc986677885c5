#include "brinvalk/fetch/url.hpp"

#include <memory>

#include <curl/curl.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

core::Result<Url> extract(CURLU* u) {
  Url url;
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  url.scheme = core::ascii_lowercase(get_part(u, CURLUPART_SCHEME).value_or(""));
  if (auto host = get_part(u, CURLUPART_HOST)) {
    url.host = core::ascii_lowercase(*host);
    curl_url_set(u, CURLUPART_HOST, url.host.c_str(), 0);
  }
  if (auto port = get_part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    url.port = static_cast<std::uint16_t>(std::stoul(*port));
  }
  url.path = get_part(u, CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path = "/";
  url.query = get_part(u, CURLUPART_QUERY);
  auto text = get_part(u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!text) return tl::unexpected(core::CoreError::invalid_url("cannot serialise URL"));
  url.text = *text;
  return url;
}

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

}  // namespace

core::Result<Url> parse_url(std::string_view text) {
  UrlHandle u(curl_url(), curl_url_cleanup);
  std::string t(text);
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, t.c_str(), kParseFlags); rc != CURLUE_OK) {
    return tl::unexpected(core::CoreError::invalid_url(curl_url_strerror(rc)));
  }
  return extract(u.get());
}

core::Result<Url> resolve_url(const Url& base, std::string_view reference) {
  UrlHandle u(curl_url(), curl_url_cleanup);
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, base.text.c_str(), kParseFlags); rc != CURLUE_OK) {
    return tl::unexpected(core::CoreError::invalid_url(curl_url_strerror(rc)));
  }
  std::string ref(reference);
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), kParseFlags); rc != CURLUE_OK) {
    return tl::unexpected(core::CoreError::invalid_url(curl_url_strerror(rc)));
  }
  return extract(u.get());
}

std::string without_fragment(std::string_view text) { return std::string(text.substr(0, text.find('#'))); }

}  // namespace brinvalk::fetch
