#pragma once
// A URL parsed the way browsers parse it (the WHATWG URL Standard): special
// schemes (http, https, ws, wss, ftp, file) in full, other schemes with
// opaque hosts and paths. One Url holds its serialised text and the places of
// its components in it, so getters cost nothing and copies are one string.
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/core/url/url_error.hpp"

namespace brinvalk::core {

enum class HostType : std::uint8_t {
  None,    // no host ("mailto:x", "non-special:/p")
  Empty,   // empty host ("file:///p")
  Domain,  // lower-case ASCII (IDNA-processed) domain
  Ipv4,
  Ipv6,    // serialised in brackets
  Opaque,  // host of a non-special scheme, percent-encoded
};

class Url {
 public:
  // Parses `input` (UTF-8; invalid sequences count as U+FFFD), relative to
  // `base` when one is given.
  static tl::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  // The query of a special URL (http, https, ftp, file) written in a document
  // whose encoding is not UTF-8 takes that encoding's bytes: the encoder gets
  // the query's text (UTF-8) and gives those bytes, which are then
  // percent-encoded as a query's are.
  using QueryEncoder = std::function<std::string(std::string_view)>;
  static tl::expected<Url, UrlError> parse(std::string_view input, const Url* base, const QueryEncoder* query_encoder);

  // --- components ---------------------------------------------------------
  std::string_view href() const { return href_; }
  // Moves the serialised text out; the Url is not to be used afterwards.
  std::string into_href() && { return std::move(href_); }
  std::string_view scheme() const { return {href_.data(), scheme_end_}; }
  bool is_special() const;
  std::string_view username() const { return slice(username_begin_, username_end_); }
  std::string_view password() const { return slice(password_begin_, password_end_); }
  bool has_credentials() const { return username_end_ > username_begin_ || password_end_ > password_begin_; }
  HostType host_type() const { return host_type_; }
  bool has_host() const { return host_type_ != HostType::None; }
  // The serialised host ("" without one); IPv6 addresses keep their brackets.
  std::string_view hostname() const { return slice(host_begin_, host_end_); }
  // Present only when it differs from the scheme's default port.
  std::optional<std::uint16_t> port() const;
  bool has_opaque_path() const { return opaque_path_; }
  std::string_view pathname() const { return slice(path_begin_, path_end_); }
  // Without the leading "?" / "#"; nullopt when absent.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // --- the getters browsers' URL objects offer ------------------------------
  std::string protocol() const;   // "https:"
  std::string host() const;       // hostname, then ":port" when present
  std::string port_text() const;  // "" without a port
  std::string_view search() const;  // "?…", or "" when the query is absent or empty
  std::string_view hash() const;    // "#…", or "" when the fragment is absent or empty
  std::string origin() const;       // "https://host:port", or "null" for opaque origins

  // --- setters --------------------------------------------------------------
  // As browsers' URL setters: a value they would ignore leaves the URL as it
  // was. The host setters report why they refused a value; as in browsers, a
  // host followed by an invalid port is still set.
  tl::expected<void, UrlError> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  tl::expected<void, UrlError> set_host(std::string_view value);      // host and optional port
  tl::expected<void, UrlError> set_hostname(std::string_view value);  // host only
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);  // "" removes the query; one leading "?" is dropped
  void set_hash(std::string_view value);    // "" removes the fragment; one leading "#" is dropped
  // Sets the query / fragment text as given (no leading character is dropped);
  // nullopt removes the component together with its "?" / "#".
  void set_query(std::optional<std::string_view> value);
  void set_fragment(std::optional<std::string_view> value);

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend struct UrlAccess;
  Url() = default;
  std::string_view slice(std::uint32_t b, std::uint32_t e) const { return {href_.data() + b, e - b}; }

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::string href_;
  std::uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = kNone;     // index of '?'
  std::uint32_t fragment_begin_ = kNone;  // index of '#'
  std::int32_t port_ = -1;
  HostType host_type_ = HostType::None;
  bool opaque_path_ = false;
};

}  // namespace brinvalk::core
