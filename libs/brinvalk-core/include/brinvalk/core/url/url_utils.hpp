#pragma once
// Link resolution and normalisation: every URL the crawl stores, deduplicates
// or compares is the text these functions return.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/url/pattern_cache.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::core::url_utils {

// Four decimal parts of 0 to 255 without leading zeros: the one IPv4 form
// that the URL parser writes back as it stands (hot paths that read hosts off
// serialised URLs take it without the parser).
bool is_serialized_ipv4(std::string_view host);

// The text up to the first "/", "?" or "#" after its "://" and the host's
// start, as written (empty without "://"). Texts that share it share their
// scheme, host and port, so a list of millions of URLs of one site needs one
// parse for those.
std::string_view origin_prefix(std::string_view text);

// The base URL of a page, parsed once for all of the page's links.
class LinkBase {
 public:
  // `text` is kept as passed (error messages quote it); it is parsed after
  // trimming Unicode white space.
  // A document in an encoding other than UTF-8 gives the encoder of its
  // links' queries (see Url::QueryEncoder).
  explicit LinkBase(std::string_view text, Url::QueryEncoder query_encoder = {});

  std::string_view text() const { return text_; }
  // The parsed base, or InvalidUrl "<text>: <parser message>".
  Result<const Url*> url() const;
  const Url::QueryEncoder& query_encoder() const { return query_encoder_; }

 private:
  std::string text_;
  tl::expected<Url, UrlError> parsed_;
  Url::QueryEncoder query_encoder_;
};

// Turns links into normalised absolute http(s) URL texts under one
// configuration's `url_rewrite` rules. Rewrite patterns are taken from the
// pattern cache when the normaliser is made; it is then read-only and may be
// shared by any number of threads.
class LinkNormalizer {
 public:
  // keep_logins: see keeps_url_logins.
  explicit LinkNormalizer(const UrlRewrite& rewrite, bool keep_logins = false);

  // A normalised absolute URL text; nullopt for a well-formed link whose
  // scheme is not http or https; or an error (InvalidUrl, or Config for a
  // rewrite pattern that does not compile).
  Result<std::optional<std::string>> resolve(const LinkBase* base, std::string_view link) const;
  // The same, as the parsed URL, for callers that go on to classify it
  // (UrlScope's tests accept it in place of its text).
  Result<std::optional<Url>> resolve_url(const LinkBase* base, std::string_view link) const;

 private:
  struct Rule {
    std::string pattern;
    std::string replacement;
    CompiledPattern compiled;  // nullptr: does not compile
  };
  Result<std::optional<Url>> finish(Url url) const;

  bool remove_all_parameters_;
  std::vector<std::string> remove_parameters_;
  std::vector<Rule> rules_;
  bool lowercase_;
  bool keep_logins_;
};

// Whether a crawl's URLs keep the login written into them. Only a crawl
// file of an earlier build has a start URL holding one ("http://ann:pw@site/":
// a crawl starting now takes it out first), and that build kept the login in
// every URL it stored. Resumed, such a crawl goes on under the URLs its pages
// are stored under instead of crawling the site a second time under the bare
// ones. The first start URL decides, so that a list of millions is not read.
bool keeps_url_logins(const std::vector<std::string>& start_urls);

// One-off forms of the above; a crawl keeps a LinkNormalizer and a LinkBase
// per page instead.
Result<std::optional<std::string>> resolve_and_normalize_link(std::optional<std::string_view> base,
                                                              std::string_view link, const CrawlConfig& config);

// Drops the fragment, a user name and password, a bare "?" and trailing dots of the host, and applies
// normalize_percent_encoding to the path and query. InvalidUrl when the URL
// has no host, or a host of dots only.
Result<Url> normalize_url(Url url);

// The text under which a crawl stores the page of an absolute URL text: its
// normalize_url form (a crawl's url_rewrite rules aside). A Location header
// keeps the server's spelling (%2f, %7E, a bare "?"), so a redirect target is
// looked up among the crawled pages in this form as well. nullopt when the
// text is not an absolute URL with a host.
std::optional<std::string> stored_url_form(std::string_view url);

// Percent-escapes of unreserved characters (letters, digits, "-._~") are
// decoded; other escapes get upper-case hex digits; everything else stays.
std::string normalize_percent_encoding(std::string_view text);

// "scheme://host[:port]" of a URL with a host (any scheme), else nullopt.
std::optional<std::string> origin_of(std::string_view text);

}  // namespace brinvalk::core::url_utils
