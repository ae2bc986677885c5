/*
 * Turns each usable tab-separated line of a cookies file into the text of a Set-Cookie value and
 * hands it to the jar with the scheme, host and path it would have come from. The file is read and
 * checked as a whole first, so a failure there leaves the jar untouched; after that an unusable
 * line is passed over and the rest still load.
 */
#include "brinvalk/mirror/cookies.hpp"

#include <charconv>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::mirror::engine {

namespace {

// The whole text must be the number: "12x", a lone "+" and a value beyond 64 bits give nothing.
// from_chars takes "-" but not "+", hence the strip.
std::optional<std::int64_t> read_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

core::Result<std::size_t> load_cookies_txt(fetch::CookieJar& jar, const std::filesystem::path& path,
                                           std::chrono::system_clock::time_point now) {
  auto fail = [&](const std::string& reason) {
    return core::unexpected(core::CoreError::config("cannot read cookies " + path.string() + ": " + reason));
  };
  auto bytes = core::url_list::read_file_bytes(path, core::url_list::kMaxInputFileBytes);
  if (!bytes) return fail(bytes.error().message);
  const std::string text = std::move(*bytes);
  if (!core::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");

  const std::int64_t now_secs =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, nl == std::string::npos ? nl : nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Must come before the comment test, as such a line holds a cookie but also starts with '#'.
    if (line.size() > 9 && line.substr(0, 10) == "#HttpOnly_") line.remove_prefix(10);
    if (core::trim_unicode_ws(line).empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    for (std::size_t pos = 0;;) {
      auto tab = line.find('\t', pos);
      fields.push_back(line.substr(pos, tab == std::string_view::npos ? tab : tab - pos));
      if (tab == std::string_view::npos) break;
      pos = tab + 1;
    }
    if (fields.size() < 7) continue;
    std::optional<std::int64_t> lifetime;
    // A zero, negative or unreadable expiry leaves the lifetime unset, so no Max-Age is written
    // and the cookie lasts for the session. With now_secs 1000, an expiry of 1600 gives
    // Max-Age=600 and one of 1000 is dropped.
    if (auto expiry = read_i64(core::trim_unicode_ws(fields[4])); expiry && *expiry > 0) {
      if (now_secs >= *expiry) continue;  // expired
      lifetime = *expiry - now_secs;
    }
    std::string_view host = fields[0];
    while (!host.empty() && host.front() == '.') host.remove_prefix(1);
    const bool secure = core::iequals_ascii(fields[3], "TRUE");
    // With neither the flag nor a leading dot no Domain is written, which ties the cookie to that
    // exact host.
    const bool domain = core::iequals_ascii(fields[1], "TRUE") || (!fields[0].empty() && fields[0].front() == '.');
    std::string url_text = std::string(secure ? "https" : "http") + "://" + std::string(host) +
                           (!fields[2].empty() && fields[2].front() == '/' ? std::string(fields[2]) : std::string("/"));
    auto url = core::Url::parse(url_text);
    if (!url) continue;
    std::string cookie = std::string(fields[5]) + "=" + std::string(fields[6]) + "; Path=" + std::string(fields[2]);
    if (domain) cookie += "; Domain=" + std::string(host);
    if (secure) cookie += "; Secure";
    if (lifetime) cookie += "; Max-Age=" + std::to_string(*lifetime);
    fetch::CookieTarget target{url->scheme() == "https", std::string(url->hostname()), std::string(url->pathname())};
    jar.store(cookie, target, now);
    ++count;
  }
  return count;
}

}  // namespace brinvalk::mirror::engine
