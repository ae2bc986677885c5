/*
 * Resolves links against a page's base and brings URLs to one canonical form, so that common
 * variants of an address compare equal. LinkBase holds one parsed base and LinkNormalizer the
 * rewrite settings; resolve_url trims and parses a link and drops schemes other than http and
 * https, then finish applies the settings. There are three outcomes: an error, an empty optional
 * for a link to skip, or the URL. The internal normalize step also serves stored_url_form, and
 * runs a second time after a rewrite.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "url/url_chars.hpp"

namespace brinvalk::core::url_utils {

namespace {

bool is_space_or_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || is_unicode_whitespace(cp); }

// Trims Unicode white space and control characters (general category Cc).
std::string_view trim_link(std::string_view s) {
  while (!s.empty()) {
    std::size_t i = 0;
    if (!is_space_or_control(utf8_next(s, i))) break;
    s.remove_prefix(i);
  }
  while (!s.empty()) {
    // Decoding runs forwards only, so walk back over continuation bytes to the lead byte. If
    // decoding from there does not stop exactly at the end of the text, the bytes are malformed
    // and stay.
    std::size_t b = s.size() - 1;
    while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t i = b;
    const char32_t cp = utf8_next(s, i);
    if (i != s.size() || !is_space_or_control(cp)) break;
    s.remove_suffix(s.size() - b);
  }
  return s;
}

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string parse_error(std::string_view text, UrlError e) {
  std::string msg(text);
  msg.append(": ");
  msg.append(url_error_message(e));
  return msg;
}

// The root locale makes the result independent of the process locale; a Turkish one would turn "I"
// into a dotless i. ASCII text skips ICU.
std::string unicode_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lowercase(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The query without the pieces whose decoded name is listed; nullopt when
// nothing was removed.
std::optional<std::string> without_parameters(std::string_view query, const std::vector<std::string>& names) {
  // Names are compared decoded, but the kept pieces are copied raw: with "utm_x" listed,
  // "a=1&utm%5Fx=2&b" becomes "a=1&b".
  std::string kept;
  bool removed = false, first = true;
  std::size_t start = 0;
  while (true) {
    const auto amp = query.find('&', start);
    const auto piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const auto name = form_urldecode(piece.substr(0, piece.find('=')));
    bool drop = false;
    for (const auto& n : names) drop = drop || n == name;
    if (drop) {
      removed = true;
    } else {
      if (!first) kept.push_back('&');
      kept.append(piece);
      first = false;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  if (!removed) return std::nullopt;
  return kept;
}

}  // namespace

// Unescapes only letters, digits and "-._~", and upper-cases the hex digits of other escapes:
// "%7euser%2f" becomes "~user%2F". A '%' without two hex digits after it is copied as it is.
std::string normalize_percent_encoding(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%' || i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) {
      out.push_back(c);
      continue;
    }
    const char decoded = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    // A hex digit decoded next to a stray "%" would make an escape that was
    // not there ("%%41a" is not "%Aa"): the URL would name another resource.
    const bool makes_escape =
        is_hex_digit(decoded) &&
        ((out.size() >= 2 && out[out.size() - 2] == '%' && is_hex_digit(out.back())) ||
         (!out.empty() && out.back() == '%' && i + 3 < text.size() && is_hex_digit(text[i + 3])));
    // The test also looks back: in "%%34%31" the 4 is decoded after the stray '%', and then the 1
    // must stay "%31", or "%4" would grow into "%41".
    if (!makes_escape &&
        (is_ascii_alnum(decoded) || decoded == '-' || decoded == '.' || decoded == '_' || decoded == '~')) {
      out.push_back(decoded);
    } else {
      out.push_back('%');
      out.push_back(ascii_upper(text[i + 1]));
      out.push_back(ascii_upper(text[i + 2]));
    }
    i += 2;
  }
  return out;
}

namespace {

Result<Url> normalize(Url url, bool keep_login) {
  url.set_fragment(std::nullopt);
  // A login written into a link is a password in the clear, not part of the
  // page's address: kept, it would be stored and exported in every URL, and
  // the pages under it crawled a second time. The crawl logs in through its
  // own credentials.
  if (url.has_credentials() && !keep_login) {
    url.set_username("");
    url.set_password("");
  }
  if (!url.has_host() || url.hostname().empty()) return tl::unexpected(CoreError::invalid_url(std::string(url.href())));
  std::string_view host = url.hostname();
  // Trailing dots are dropped so that "example.com." and "example.com" become one host. The href
  // is saved first, so that an error shows the URL as it came in.
  if (host.back() == '.') {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return tl::unexpected(CoreError::invalid_url(std::string(url.href())));
    const std::string before(url.href());
    const std::string shortened(host);
    if (auto set = url.set_hostname(shortened); !set) return tl::unexpected(CoreError::invalid_url(parse_error(before, set.error())));
  }
  if (url.pathname().find('%') != std::string_view::npos) {
    const auto path = normalize_percent_encoding(url.pathname());
    if (path != url.pathname()) url.set_pathname(path);
  }
  if (auto query = url.query()) {
    // Without this "/page?" and "/page" would stay two different URLs.
    if (query->empty()) {
      url.set_query(std::nullopt);
    } else if (query->find('%') != std::string_view::npos) {
      const auto normalized = normalize_percent_encoding(*query);
      if (normalized != *query) url.set_query(normalized);
    }
  }
  return url;
}

}  // namespace

Result<Url> normalize_url(Url url) { return normalize(std::move(url), false); }

std::string_view origin_prefix(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return {};
  // The parser skips any further slashes before the host. The prefix may run
  // past the authority (a backslash ends it too), never short of it.
  const auto host = text.find_first_not_of("/\\", sep + 3);
  if (host == std::string_view::npos) return text;
  return text.substr(0, text.find_first_of("/?#", host));
}

// Only the first start URL is looked at; logins in later ones have no effect. It is parsed only if
// url_userinfo finds something, and the parsed URL must then have credentials.
bool keeps_url_logins(const std::vector<std::string>& start_urls) {
  if (start_urls.empty() || !url_userinfo(start_urls.front())) return false;
  auto url = Url::parse(trim_unicode_ws(start_urls.front()));
  return url && url->has_credentials();
}

// Logins are dropped here whatever the start URLs say, no rewrite settings are applied, and other
// schemes than http and https are not filtered out.
std::optional<std::string> stored_url_form(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  auto normalized = normalize_url(std::move(*parsed));
  if (!normalized) return std::nullopt;
  return std::move(*normalized).into_href();
}

std::optional<std::string> origin_of(std::string_view text) {
  auto url = Url::parse(trim_unicode_ws(text));
  if (!url || url->hostname().empty()) return std::nullopt;
  std::string origin(url->scheme());
  origin.append("://");
  origin.append(url->host());
  return origin;
}

// A base that does not parse raises no error here: the failure is kept, and each call of url()
// returns it.
LinkBase::LinkBase(std::string_view text, Url::QueryEncoder query_encoder)
    : text_(text), parsed_(Url::parse(trim_unicode_ws(text))), query_encoder_(std::move(query_encoder)) {}

// The pointer leads into this object, so it is valid only while the LinkBase lives.
Result<const Url*> LinkBase::url() const {
  if (!parsed_) return tl::unexpected(CoreError::invalid_url(parse_error(text_, parsed_.error())));
  return &*parsed_;
}

LinkNormalizer::LinkNormalizer(const UrlRewrite& rewrite, bool keep_logins)
    : remove_all_parameters_(rewrite.remove_all_parameters),
      remove_parameters_(rewrite.remove_parameters),
      lowercase_(rewrite.lowercase),
      keep_logins_(keep_logins) {
  // An invalid pattern leaves compiled empty, and finish reports it when it reaches the rule. The
  // patterns may match anywhere in the URL, since full_match is false.
  for (const auto& [pattern, replacement] : rewrite.regex_replace)
    rules_.push_back({pattern, replacement, cached_regex(pattern, false)});
}

Result<std::optional<std::string>> LinkNormalizer::resolve(const LinkBase* base, std::string_view link) const {
  auto url = resolve_url(base, link);
  if (!url) return tl::unexpected(std::move(url.error()));
  if (!*url) return std::nullopt;
  return std::move(**url).into_href();
}

Result<std::optional<Url>> LinkNormalizer::resolve_url(const LinkBase* base, std::string_view link) const {
  const auto trimmed = trim_link(link);
  const Url* base_url = nullptr;
  if (base != nullptr) {
    // A broken base is an error even when the link is absolute and could do without it.
    auto b = base->url();
    if (!b) return tl::unexpected(b.error());
    base_url = *b;
  }
  auto url = Url::parse(trimmed, base_url, base != nullptr ? &base->query_encoder() : nullptr);
  if (!url) {
    std::string msg(trimmed);
    if (base != nullptr) {
      msg.append(" (base ");
      msg.append(base->text());
      msg.append(")");
    }
    return tl::unexpected(CoreError::invalid_url(parse_error(msg, url.error())));
  }
  // Checked after parsing, because a relative link takes its scheme from the base. A "mailto:"
  // link ends here as nothing, not as an error.
  if (!is_http(*url)) return std::nullopt;
  return finish(std::move(*url));
}

// The order matters: listed parameters are removed before the rules run, so a parameter that a
// rule adds is kept.
Result<std::optional<Url>> LinkNormalizer::finish(Url parsed) const {
  auto normalized = normalize(std::move(parsed), keep_logins_);
  if (!normalized) return tl::unexpected(normalized.error());
  Url& url = *normalized;

  if (auto query = url.query()) {
    if (remove_all_parameters_) {
      url.set_query(std::nullopt);
    } else if (!remove_parameters_.empty()) {
      if (auto kept = without_parameters(*query, remove_parameters_)) {
        if (kept->empty())
          url.set_query(std::nullopt);
        else
          url.set_query(*kept);
      }
    }
  }

  // With nothing to rewrite, the URL is final and need not be serialised and parsed again.
  if (rules_.empty() && !lowercase_) return std::move(url);

  std::string text(url.href());
  for (const auto& rule : rules_) {
    if (!rule.compiled) return tl::unexpected(CoreError::config("invalid url_rewrite regex: " + rule.pattern));
    text = regex_replace_all(*rule.compiled, text, rule.replacement);
  }
  if (lowercase_) text = unicode_lowercase(text);
  auto rewritten = Url::parse(text);
  if (!rewritten) return tl::unexpected(CoreError::invalid_url(parse_error(text, rewritten.error())));
  if (!is_http(*rewritten)) return std::nullopt;
  // A rule can bring in a fragment, a login or a trailing dot, and lower-casing turns "%2F" into
  // "%2f", so the result has to be normalised again.
  auto again = normalize(std::move(*rewritten), keep_logins_);
  if (!again) return tl::unexpected(again.error());
  return std::move(*again);
}

// Builds the normalizer and the base anew on each call. For many links of one page it is cheaper
// to keep one of each and call resolve.
Result<std::optional<std::string>> resolve_and_normalize_link(std::optional<std::string_view> base,
                                                              std::string_view link, const CrawlConfig& config) {
  const LinkNormalizer normalizer(config.url_rewrite, keeps_url_logins(config.start_urls));
  if (!base) return normalizer.resolve(nullptr, link);
  const LinkBase parsed_base(*base);
  return normalizer.resolve(&parsed_base, link);
}

}  // namespace brinvalk::core::url_utils
