/*
 * Parses, edits and serialises URLs by the WHATWG URL rules. A URL already in canonical http(s)
 * form is taken over as text with its offsets; other input goes through Parser, a state machine
 * that fills a UrlParts record, which UrlAccess::serialize turns into one string plus offsets.
 * Most setters go the other way round: they unpack the Url into a UrlParts, run the same machine
 * from a chosen state, and serialise again. Getters cut views or build strings from the stored
 * text, so offsets and text must change together.
 */
#include "brinvalk/core/url/whatwg_url.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "url/host.hpp"
#include "url/url_parser.hpp"
#include "url/url_chars.hpp"

namespace brinvalk::core {

std::string_view url_error_message(UrlError e) {
  switch (e) {
    case UrlError::EmptyHost: return "empty host";
    case UrlError::InvalidDomainName: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::RelativeUrlWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
    case UrlError::SetHostOnOpaqueUrl: return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlError::Overflow: return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

namespace {

enum class SchemeKind : std::uint8_t { Other, Http, Https, Ws, Wss, Ftp, File };

// The comparison is case-sensitive; the parser lower-cases the scheme in its buffer before asking.
SchemeKind scheme_kind(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return SchemeKind::Ws;
      break;
    case 3:
      if (s == "wss") return SchemeKind::Wss;
      if (s == "ftp") return SchemeKind::Ftp;
      break;
    case 4:
      if (s == "http") return SchemeKind::Http;
      if (s == "file") return SchemeKind::File;
      break;
    case 5:
      if (s == "https") return SchemeKind::Https;
      break;
  }
  return SchemeKind::Other;
}

// Gives -1 for schemes without a default port. UrlParts::port uses -1 for "no port" too, so a
// caller comparing the two must first know that a port is set.
int default_port(SchemeKind k) {
  switch (k) {
    case SchemeKind::Http:
    case SchemeKind::Ws: return 80;
    case SchemeKind::Https:
    case SchemeKind::Wss: return 443;
    case SchemeKind::Ftp: return 21;
    default: return -1;
  }
}

// The URL record while it is parsed or changed by a setter. The path is kept
// serialised: a list path ["a", "b"] is "/a/b", [""] is "/", [] is "".
struct UrlParts {
  std::string scheme;
  SchemeKind kind = SchemeKind::Other;
  std::string username, password;
  HostType host_type = HostType::None;
  std::string host;
  // -1 when absent; a port equal to the scheme's default is stored as absent as well.
  std::int32_t port = -1;
  bool opaque_path = false;
  std::string path;
  // A flag of its own, because "a?" with an empty query and "a" without one serialise differently.
  // The fragment works the same way.
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  bool special() const { return kind != SchemeKind::Other; }
  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // Keeps `kind` in step with `scheme`; assigning the scheme directly would leave special()
  // answering for the old one.
  void set_scheme(std::string_view s) {
    scheme.assign(s);
    kind = scheme_kind(scheme);
  }
  // Clears strings in place rather than assigning a fresh record, so a reused record keeps its
  // capacity. A new field has to be reset here too, or it would leak from one parse into the next
  // on the same thread.
  void clear() {
    scheme.clear();
    kind = SchemeKind::Other;
    username.clear();
    password.clear();
    host_type = HostType::None;
    host.clear();
    port = -1;
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }
};

// The states of the machine in Parser::run. None doubles as "no override"; the setters pass
// SchemeStart, Host, Hostname, Port, PathStart, Query or Fragment as both starting state and
// override.
enum class State : std::uint8_t {
  None,
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Lies outside the byte range 0 to 255 that Parser::at returns, so a NUL byte in the input is not
// taken for the end.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter must stand alone as a segment: "C:" and "C|/x" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_scheme_char(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

bool is_single_dot(std::string_view s) {
  return (s.size() == 1 && s[0] == '.') || (s.size() == 3 && iequals_ascii(s, "%2e"));
}
// The first-byte test turns ordinary segments away before the comparisons. Encoded dots count too,
// so "%2E." goes up one level just as ".." does.
bool is_double_dot(std::string_view s) {
  if (s.empty() || (s[0] != '.' && s[0] != '%')) return false;
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.");
    case 6: return iequals_ascii(s, "%2e%2e");
    default: return false;
  }
}

// Expects a path that starts with '/': for "/C:/x" the next slash is at 3, and the two bytes from
// index 1 give "C:".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const auto next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

// Removes the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes "". A file path
// that is just a drive, such as "/C:", stays, so ".." cannot climb above the drive.
void shorten_path(UrlParts& url) {
  if (url.kind == SchemeKind::File && url.path.size() == 3 && url.path[0] == '/' &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1)))
    return;
  const auto slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

// Bytes of `in` after the parser's clean-up: invalid UTF-8 replaced, and (when
// `trim`) leading and trailing C0 controls and spaces removed; tabs and
// newlines are removed everywhere. Returns `in` itself when nothing changes.
std::string_view clean_input(std::string_view in, bool trim, std::string& scratch) {
  if (trim) {
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  }
  // Fast check that vectorises: no byte at or below '\r' and none above 0x7F.
  unsigned char lowest = 0xFF, highest = 0;
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    lowest = b < lowest ? b : lowest;
    highest = b > highest ? b : highest;
  }
  // Empty input leaves the starting values 0xFF and 0 in place and also returns here.
  if (lowest > '\r' && highest < 0x80) return in;
  bool tabs = false;
  for (char c : in) tabs = tabs || c == '\t' || c == '\n' || c == '\r';
  const bool ascii = highest < 0x80;
  // Validation is needed only when a byte above 0x7F was seen. Other control bytes may remain; the
  // encoding tables deal with them later.
  const bool bad_utf8 = !ascii && !is_valid_utf8(in);
  if (!tabs && !bad_utf8) return in;
  scratch.clear();
  scratch.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b == '\t' || b == '\n' || b == '\r') {
      ++i;
    } else if (b < 0x80 || !bad_utf8) {
      scratch.push_back(in[i++]);
    } else {
      utf8_append(scratch, utf8_next(in, i));
    }
  }
  // The view points into `scratch`, which therefore has to outlive the parse and must not be used
  // as a working buffer during it.
  return scratch;
}

enum class Outcome : std::uint8_t { Ok, Failure };

using url_detail::class_table;
using url_detail::encode_until;
// '\\' separates segments only in special schemes, hence two tables. The override variants below
// do not stop at '?' and '#', so a setter's value has those bytes percent-encoded instead of
// starting a new component.
constexpr auto kPathSpecial = class_table(PercentEncodeSet::Path, "/\\?#");
constexpr auto kPathOther = class_table(PercentEncodeSet::Path, "/?#");
constexpr auto kPathSpecialOverride = class_table(PercentEncodeSet::Path, "/\\");
constexpr auto kPathOtherOverride = class_table(PercentEncodeSet::Path, "/");
// Special schemes also encode the apostrophe in a query.
constexpr auto kQuerySpecial = class_table(PercentEncodeSet::SpecialQuery, "#");
constexpr auto kQueryOther = class_table(PercentEncodeSet::Query, "#");
constexpr auto kQuerySpecialOverride = class_table(PercentEncodeSet::SpecialQuery, "");
constexpr auto kQueryOtherOverride = class_table(PercentEncodeSet::Query, "");
constexpr auto kFragment = class_table(PercentEncodeSet::Fragment, "");
// A space stops the scan because its encoding depends on the byte after it; State::OpaquePath
// decides that.
constexpr auto kOpaquePath = class_table(PercentEncodeSet::C0Control, "?# ");

// Working strings of one parse; kept per thread so that they keep their capacity.
struct Scratch {
  // Three separate strings because they are in use together: `cleaned` may hold the input being
  // read while `buffer` collects a piece of it and `host` receives the parsed host.
  std::string buffer, host, cleaned;
};

struct Parser {
  std::string_view in;
  const Url* base = nullptr;
  UrlParts& url;
  State override_state = State::None;
  std::string& buffer;
  std::string& host_scratch;
  UrlError error = UrlError::RelativeUrlWithoutBase;
  const Url::QueryEncoder* query_encoder = nullptr;  // none: UTF-8
  static constexpr std::size_t kNoSegment = std::string::npos;
  // Index of the '/' that opens the segment, so its bytes start at segment + 1. It lets the path
  // be written in place and cut back when a segment turns out to be a dot segment.
  std::size_t segment = kNoSegment;  // where the open path segment starts

  Parser(std::string_view input, const Url* b, UrlParts& u, State o, Scratch& s)
      : in(input), base(b), url(u), override_state(o), buffer(s.buffer), host_scratch(s.host) {}

  bool has_override() const { return override_state != State::None; }

  // The query from `p` to its '#': in the document's encoding where that
  // applies (ws and wss, as other schemes, keep UTF-8), else as it is.
  std::size_t encode_query(std::size_t p, const url_detail::ClassTable& table) {
    const bool encoded = query_encoder && url.special() && url.kind != SchemeKind::Ws && url.kind != SchemeKind::Wss;
    if (!encoded) return encode_until(url.query, in, p, table);
    // If there is no '#', find gives npos and min brings it back to the end of the input. Under an
    // override '#' belongs to the query.
    const std::size_t end = has_override() ? in.size() : std::min(in.find('#', p), in.size());
    const std::string_view text = in.substr(p, end - p);
    // ASCII is itself in every encoding but ISO-2022-JP's escapes.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c > 0x1B || (c >= 0 && c < 0x0E); }))
      return encode_until(url.query, in, p, table);
    // The bytes may hold '#' (ISO-2022-JP's JIS letters): only the text's
    // own end stops the query.
    const std::string bytes = (*query_encoder)(text);
    // Only special schemes reach this line, so the special table is right for both parsing and
    // overrides.
    encode_until(url.query, bytes, 0, kQuerySpecialOverride);
    // The result is an index into `in`, not into the converted bytes, whose length can differ.
    return end;
  }
  // Accepts positions outside the input, so the states can look ahead with at(p + 1) without
  // checking bounds.
  int at(std::ptrdiff_t p) const {
    return p >= 0 && static_cast<std::size_t>(p) < in.size() ? static_cast<unsigned char>(in[p]) : kEof;
  }
  Outcome fail(UrlError e) {
    error = e;
    return Outcome::Failure;
  }

  // Leaves scheme and path alone; callers set those according to how much of the base the
  // reference keeps.
  void copy_base_authority() {
    url.username.assign(base->username());
    url.password.assign(base->password());
    url.host_type = base->host_type();
    url.host.assign(base->hostname());
    url.port = base->port() ? *base->port() : -1;
  }
  void copy_base_query() {
    auto q = base->query();
    url.has_query = q.has_value();
    url.query.assign(q.value_or(std::string_view{}));
  }

  // Host parse into url.host; failure sets `error`.
  bool set_host_from(std::string_view text) {
    auto type = url_detail::parse_host(text, !url.special(), host_scratch);
    if (!type) {
      error = type.error();
      return false;
    }
    url.host_type = *type;
    // Swapping hands the old host's storage back to the scratch string, so both keep their
    // capacity. On failure url.host is untouched.
    url.host.swap(host_scratch);
    return true;
  }

  Outcome run();
};

// Each pass handles one byte, or a run of bytes, at `p`. A state that only picks its successor
// steps `p` back by one so that the loop's increment presents the same byte again. The end of
// input is handled as a byte too, kEof at p == n, and the loop ends when a state has dealt with it
// without stepping back. With an override, states return as soon as their component is done.
Outcome Parser::run() {
  State state = has_override() ? override_state : State::SchemeStart;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  buffer.clear();

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else if (!has_override()) {
          state = State::NoScheme;
          --p;
        } else {
          return fail(UrlError::RelativeUrlWithoutBase);
        }
        break;

      case State::Scheme:
        if (c != kEof && is_scheme_char(static_cast<char>(c))) {
          while (p < n && is_scheme_char(in[p])) buffer.push_back(ascii_lower(in[p++]));
          // The run ended one past its last byte; stepping back lets the loop deliver the
          // delimiter next.
          --p;
        } else if (c == ':') {
          const SchemeKind new_kind = scheme_kind(buffer);
          if (has_override()) {
            const bool new_special = new_kind != SchemeKind::Other;
            // A protocol setter may not cross between special and other schemes. This and the two
            // refusals below return Ok with the record unchanged.
            if (url.special() != new_special) return Outcome::Ok;
            // A file URL has no credentials or port, so a URL that has either cannot become one.
            if ((url.has_credentials() || url.port >= 0) && new_kind == SchemeKind::File) return Outcome::Ok;
            if (url.kind == SchemeKind::File && url.host_type == HostType::Empty) return Outcome::Ok;
          }
          url.set_scheme(buffer);
          if (has_override()) {
            // The port may be the new scheme's default: port 443 on an http URL disappears when
            // the scheme becomes https. The sign test is needed because -1 also stands for "no
            // default".
            if (url.port >= 0 && url.port == default_port(url.kind)) url.port = -1;
            return Outcome::Ok;
          }
          buffer.clear();
          if (url.kind == SchemeKind::File) {
            state = State::File;
          } else if (url.special() && base != nullptr && base->scheme() == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // No slash after the scheme, as in "mailto:a", gives a path that is not divided into
            // segments.
            url.opaque_path = true;
            url.path.clear();
            state = State::OpaquePath;
          }
        } else if (!has_override()) {
          buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme had no ':' after it, as in "page.html". Reading starts over
          // from the first byte, with -1 becoming 0 on the loop's increment.
          p = -1;
        } else {
          return fail(UrlError::RelativeUrlWithoutBase);
        }
        break;

      case State::NoScheme:
        if (base == nullptr) return fail(UrlError::RelativeUrlWithoutBase);
        // Against a base such as "mailto:a" only a pure fragment reference can be resolved.
        if (base->has_opaque_path() && c != '#') return fail(UrlError::RelativeUrlWithOpaqueBase);
        if (base->has_opaque_path()) {
          url.set_scheme(base->scheme());
          url.opaque_path = true;
          url.path.assign(base->pathname());
          copy_base_query();
          url.has_fragment = true;
          url.fragment.clear();
          state = State::Fragment;
        } else if (base->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // "http:page" with an http base is relative to that base, despite naming a scheme.
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          // The slash already skipped is not read again: the path state writes a '/' itself when
          // it opens a segment.
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.set_scheme(base->scheme());
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Starts from the whole base and then removes what the reference replaces. An empty
          // reference keeps path and query; the base's fragment is not copied.
          copy_base_authority();
          url.opaque_path = false;
          url.path.assign(base->pathname());
          copy_base_query();
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            url.fragment.clear();
            state = State::Fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // Drops the base's last segment: "c" against "/a/b" leaves "/a" and then becomes
            // "/a/c".
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A reference such as "/x" keeps the base's authority but neither its path nor its
          // query.
          copy_base_authority();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' proved to be part of the credentials. For "a@b@host" the first round
          // stores "a", the second prepends "%40" to "b", and the username ends as "a%40b". The
          // '%' is not in the Userinfo set, so it is not encoded again.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first ':' separates name and password; later ones are percent-encoded into
            // the password. The flag outlives this loop, as a later '@' may continue the same
            // password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password : url.username, std::string_view(&ch, 1),
                                  PercentEncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // Credentials with nothing after the '@' have no host to belong to.
          if (at_sign_seen && buffer.empty()) return fail(UrlError::EmptyHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          // Copy the run up to the next delimiter at once.
          std::ptrdiff_t q = p;
          while (q < n) {
            const char ch = in[q];
            if (ch == '@' || ch == '/' || ch == '?' || ch == '#' || (ch == '\\' && url.special())) break;
            ++q;
          }
          buffer.append(in.substr(p, q - p));
          p = q - 1;
        }
        break;

      case State::Host:
      case State::Hostname:
        // File URLs have their own host rules, with no port, so the host setters are sent to
        // FileHost.
        if (has_override() && url.kind == SchemeKind::File) {
          --p;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlError::EmptyHost);
          // The hostname setter takes no port. It fails before the host is parsed, so "b.com:80"
          // leaves the old host in place.
          if (override_state == State::Hostname) return fail(UrlError::InvalidPort);
          if (!set_host_from(buffer)) return Outcome::Failure;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return fail(UrlError::EmptyHost);
          // A setter may not empty the host while credentials or a port depend on it.
          if (has_override() && buffer.empty() && (url.has_credentials() || url.port >= 0))
            return fail(UrlError::EmptyHost);
          if (buffer.empty()) {
            url.host_type = HostType::Empty;
            url.host.clear();
          } else if (!set_host_from(buffer)) {
            return Outcome::Failure;
          }
          buffer.clear();
          state = State::PathStart;
          // Setters stop at the first delimiter: for the value "b.com/x" only "b.com" is used.
          if (has_override()) return Outcome::Ok;
        } else {
          // Colons between brackets belong to an IPv6 address, so in "[::1]:80" only the last one
          // starts the port.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
          // Copy the run of ordinary bytes that follows at once.
          std::ptrdiff_t q = p + 1;
          while (q < n) {
            const char ch = in[q];
            // Brackets and ':' end the run because they need the tests above. A '\\' in a scheme
            // that is not special ends it too and is then added by itself on the next pass.
            if (ch == ':' || ch == '/' || ch == '?' || ch == '#' || ch == '\\' || ch == '[' || ch == ']') break;
            ++q;
          }
          buffer.append(in.substr(p + 1, q - p - 1));
          p = q - 1;
        }
        break;

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\') || has_override()) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so the number cannot overflow however many digits follow:
              // the largest value multiplied is 65535. Leading zeros are harmless, "0080" being
              // 80.
              if (port > 65535) return fail(UrlError::InvalidPort);
            }
            url.port = static_cast<int>(port) == default_port(url.kind) ? -1 : static_cast<std::int32_t>(port);
            buffer.clear();
            if (has_override()) return Outcome::Ok;
          }
          // A setter's value has to begin with a digit. "80abc" sets 80, since the first other
          // byte ends the number, but "abc" fails.
          if (has_override()) return fail(UrlError::InvalidPort);
          state = State::PathStart;
          --p;
        } else {
          return fail(UrlError::InvalidPort);
        }
        break;

      case State::File:
        url.set_scheme("file");
        url.host_type = HostType::Empty;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme() == "file") {
          url.host_type = base->host_type();
          url.host.assign(base->hostname());
          url.opaque_path = false;
          url.path.assign(base->pathname());
          copy_base_query();
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            url.fragment.clear();
            state = State::Fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // A reference that brings its own drive, such as "D:/x" seen from "/C:/a", replaces
            // the base path instead of being appended to it.
            if (!starts_with_windows_drive_letter(in.substr(p)))
              shorten_path(url);
            else
              url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            url.host_type = base->host_type();
            url.host.assign(base->hostname());
            const auto first = first_segment(base->pathname());
            if (!starts_with_windows_drive_letter(in.substr(p)) && is_normalized_windows_drive_letter(first)) {
              url.path.push_back('/');
              url.path.append(first);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override() && is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the path's first segment
          } else if (buffer.empty()) {
            url.host_type = HostType::Empty;
            url.host.clear();
            if (has_override()) return Outcome::Ok;
            state = State::PathStart;
          } else {
            if (!set_host_from(buffer)) return Outcome::Failure;
            if (url.host == "localhost") {
              url.host_type = HostType::Empty;
              url.host.clear();
            }
            if (has_override()) return Outcome::Ok;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override() && c == '?') {
          url.has_query = true;
          url.query.clear();
          state = State::Query;
        } else if (!has_override() && c == '#') {
          url.has_fragment = true;
          url.fragment.clear();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        } else if (has_override() && url.host_type == HostType::None) {
          // Reached when a path setter gets an empty value for a URL without an authority, whose
          // path then becomes "/".
          url.path.push_back('/');
        }
        break;

      case State::Path: {
        // Segment bytes go straight into the path, after the '/' at `segment`.
        if (segment == kNoSegment && !buffer.empty()) {  // a drive letter carried from the file host state
          segment = url.path.size();
          url.path.push_back('/');
          url.path.append(buffer);
          buffer.clear();
        }
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || (!has_override() && (c == '?' || c == '#'))) {
          // Without an open segment this is empty, and neither dot test matches an empty segment.
          // The two resize calls below therefore see a real index.
          const std::string_view seg =
              segment == kNoSegment ? std::string_view{} : std::string_view(url.path).substr(segment + 1);
          if (is_double_dot(seg)) {
            // For "/a/b/.." this cuts the path to "/a/b" and shorten_path makes it "/a". A final
            // ".." needs a closing slash, giving "/a/"; if a slash follows, the next segment
            // writes its own, as in "/a/c".
            url.path.resize(segment);
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(seg)) {
            url.path.resize(segment);
            if (!slash) url.path.push_back('/');
          } else if (segment == kNoSegment) {
            // Covers both a doubled slash ("/a//b" keeps its empty segment) and a path ending in
            // '/'.
            url.path.push_back('/');  // an empty segment
          } else if (url.kind == SchemeKind::File && segment == 0 && is_windows_drive_letter(seg)) {
            // The first segment of a file path is at indices 1 and 2, so "/C|" becomes "/C:".
            url.path[2] = ':';
          }
          segment = kNoSegment;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            url.fragment.clear();
            state = State::Fragment;
          }
        } else {
          if (segment == kNoSegment) {
            segment = url.path.size();
            url.path.push_back('/');
          }
          // Encode the run up to the next delimiter at once.
          const auto& table = url.special() ? (has_override() ? kPathSpecialOverride : kPathSpecial)
                                            : (has_override() ? kPathOtherOverride : kPathOther);
          // Steps back by one because encode_until returns the index of the byte that stopped it,
          // which the loop must visit next. The current byte is not a stop byte of the chosen
          // table, so the scan moves on by at least one.
          p = static_cast<std::ptrdiff_t>(encode_until(url.path, in, static_cast<std::size_t>(p), table)) - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url.has_query = true;
          url.query.clear();
          state = State::Query;
        } else if (c == '#') {
          url.has_fragment = true;
          url.fragment.clear();
          state = State::Fragment;
        } else if (c == ' ') {
          // Only the space directly before '?' or '#' is encoded; other spaces in an opaque path
          // stay as they are.
          const int next = at(p + 1);
          if (next == '?' || next == '#')
            url.path.append("%20");
          else
            url.path.push_back(' ');
        } else if (c != kEof) {
          p = static_cast<std::ptrdiff_t>(encode_until(url.path, in, static_cast<std::size_t>(p), kOpaquePath)) - 1;
        }
        break;

      case State::Query: {
        const auto& table = url.special() ? (has_override() ? kQuerySpecialOverride : kQuerySpecial)
                                          : (has_override() ? kQueryOtherOverride : kQueryOther);
        // At the end of input there is nothing to encode, and a valid index is needed for the
        // scan.
        if (p < n) p = static_cast<std::ptrdiff_t>(encode_query(static_cast<std::size_t>(p), table));
        // Here `p` stays on the '#', and the loop's increment steps over it. Under an override the
        // query takes the whole value and this is not reached.
        if (p < n) {  // at '#'
          url.has_fragment = true;
          url.fragment.clear();
          state = State::Fragment;
        }
        break;
      }

      case State::Fragment:
        // The table has no stop bytes, so the scan ends at the end of input and later '#' bytes
        // stay in the fragment.
        if (c != kEof) p = static_cast<std::ptrdiff_t>(encode_until(url.fragment, in, static_cast<std::size_t>(p), kFragment));
        break;

      case State::None:
        return Outcome::Ok;
    }
    // A state that stepped back at the end of input has p == n - 1 here, so its successor still
    // gets to see kEof.
    if (p >= n) break;
  }
  return Outcome::Ok;
}

}  // namespace

// Builds and reads the serialised form of a UrlParts.
struct UrlAccess {
  static bool parse_canonical_http(std::string_view in, Url& url);

  // Writes the components in URL order and records each offset as it goes. The components must be
  // percent-encoded already, as they are appended unchanged.
  static Url serialize(const UrlParts& u) {
    Url url;
    std::string& h = url.href_;
    h.reserve(u.scheme.size() + u.username.size() + u.password.size() + u.host.size() + u.path.size() +
              u.query.size() + u.fragment.size() + 16);
    h.append(u.scheme);
    url.scheme_end_ = static_cast<std::uint32_t>(h.size());
    h.push_back(':');
    if (u.host_type != HostType::None) {
      h.append("//");
      url.username_begin_ = static_cast<std::uint32_t>(h.size());
      if (u.has_credentials()) {
        h.append(u.username);
        url.username_end_ = static_cast<std::uint32_t>(h.size());
        if (!u.password.empty()) {
          h.push_back(':');
          url.password_begin_ = static_cast<std::uint32_t>(h.size());
          h.append(u.password);
          url.password_end_ = static_cast<std::uint32_t>(h.size());
        } else {
          // An empty password has no ':' written, and its range collapses to the end of the
          // username.
          url.password_begin_ = url.password_end_ = url.username_end_;
        }
        h.push_back('@');
      } else {
        url.username_end_ = url.password_begin_ = url.password_end_ = url.username_begin_;
      }
      url.host_begin_ = static_cast<std::uint32_t>(h.size());
      h.append(u.host);
      url.host_end_ = static_cast<std::uint32_t>(h.size());
      if (u.port >= 0) {
        h.push_back(':');
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, u.port);
        h.append(buf, r.ptr);
      }
    } else {
      url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = url.host_begin_ =
          url.host_end_ = static_cast<std::uint32_t>(h.size());
      // Without an authority, a path "//b" would read back as the host "b". "x:/.//b" prevents
      // that, and path_begin_ is taken after the "/.", so it is not part of the path.
      if (!u.opaque_path && u.path.size() > 1 && u.path[0] == '/' && u.path[1] == '/') h.append("/.");
    }
    url.path_begin_ = static_cast<std::uint32_t>(h.size());
    h.append(u.path);
    url.path_end_ = static_cast<std::uint32_t>(h.size());
    if (u.has_query) {
      // Points at the '?' itself, so query() starts one byte later and search() can include it.
      // fragment_begin_ points at the '#' in the same way.
      url.query_begin_ = static_cast<std::uint32_t>(h.size());
      h.push_back('?');
      h.append(u.query);
    }
    if (u.has_fragment) {
      url.fragment_begin_ = static_cast<std::uint32_t>(h.size());
      h.push_back('#');
      h.append(u.fragment);
    }
    url.port_ = u.port;
    url.host_type_ = u.host_type;
    url.opaque_path_ = u.opaque_path;
    return url;
  }

  // The counterpart of serialize. It copies the text, so the record stays valid when the Url is
  // overwritten with the result.
  static void to_parts(const Url& url, UrlParts& u) {
    u.set_scheme(url.scheme());
    u.username.assign(url.username());
    u.password.assign(url.password());
    u.host_type = url.host_type_;
    u.host.assign(url.hostname());
    u.port = url.port_;
    u.opaque_path = url.opaque_path_;
    u.path.assign(url.pathname());
    auto q = url.query();
    u.has_query = q.has_value();
    u.query.assign(q.value_or(std::string_view{}));
    auto f = url.fragment();
    u.has_fragment = f.has_value();
    u.fragment.assign(f.value_or(std::string_view{}));
  }

  // Runs the parser on a copy of `url`'s record with a state override and
  // stores the result unless the parser failed.
  static tl::expected<void, UrlError> apply(Url& url, std::string_view value, State state,
                                            void (*prepare)(UrlParts&) = nullptr) {
    UrlParts parts;
    to_parts(url, parts);
    if (prepare != nullptr) prepare(parts);
    Scratch scratch;
    // The value is not trimmed, only freed of tabs, newlines and invalid UTF-8. There is no base
    // and no query encoder, so a query set this way is UTF-8.
    Parser parser(clean_input(value, false, scratch.cleaned), nullptr, parts, state, scratch);
    const Outcome outcome = parser.run();
    // As in browsers, what was set before a failure stays (a host followed by
    // an invalid port keeps the new host).
    url = serialize(parts);
    if (outcome == Outcome::Failure) return tl::unexpected(parser.error);
    return {};
  }
};

// Most URLs a crawl handles are already in the parser's own output form. For
// an absolute http(s) URL whose every part is such (lower-case domain whose
// last label starts with a letter, no port or credentials, a path without dot
// segments, nothing left to percent-encode), the parse is its text as it is.
bool UrlAccess::parse_canonical_http(std::string_view in, Url& url) {
  std::size_t p;
  if (in.starts_with("https://"))
    p = 8;
  else if (in.starts_with("http://"))
    p = 7;
  else
    return false;
  const std::size_t n = in.size();
  const std::size_t host_begin = p;
  std::size_t label_begin = p;
  for (; p < n; ++p) {
    const char c = in[p];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') continue;
    if (c != '.') break;
    label_begin = p + 1;
  }
  const std::size_t host_end = p;
  if (label_begin >= host_end || in[label_begin] < 'a' || in[label_begin] > 'z') return false;
  // Anything but '/' after the host needs more work: a port, credentials, an upper-case letter, or
  // a missing path to which "/" has to be added.
  if (p == n || in[p] != '/') return false;
  const std::size_t path_begin = p;
  while (p < n && in[p] == '/') {
    const std::size_t segment = ++p;
    for (; p < n; ++p) {
      const char c = in[p];
      if (c == '/' || c == '?' || c == '#') break;
      // Bytes that pass are printable ASCII, here and in the query and fragment loops. That is why
      // neither the input clean-up nor a query encoder is needed on this path.
      if (kPathSpecial[static_cast<unsigned char>(c)] != url_detail::kCopy) return false;  // also '\\'
    }
    const std::string_view seg = in.substr(segment, p - segment);
    if (is_single_dot(seg) || is_double_dot(seg)) return false;
  }
  const std::size_t path_end = p;
  std::uint32_t query = Url::kNone, fragment = Url::kNone;
  if (p < n && in[p] == '?') {
    query = static_cast<std::uint32_t>(p);
    for (++p; p < n && in[p] != '#'; ++p)
      if (kQuerySpecial[static_cast<unsigned char>(in[p])] != url_detail::kCopy) return false;
  }
  if (p < n) {  // at '#'
    fragment = static_cast<std::uint32_t>(p);
    for (++p; p < n; ++p)
      if (kFragment[static_cast<unsigned char>(in[p])] != url_detail::kCopy) return false;
  }
  url.href_.assign(in);
  url.scheme_end_ = static_cast<std::uint32_t>(host_begin - 3);
  url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = url.host_begin_ =
      static_cast<std::uint32_t>(host_begin);
  url.host_end_ = static_cast<std::uint32_t>(host_end);
  url.path_begin_ = static_cast<std::uint32_t>(path_begin);
  url.path_end_ = static_cast<std::uint32_t>(path_end);
  url.query_begin_ = query;
  url.fragment_begin_ = fragment;
  url.port_ = -1;
  url.host_type_ = HostType::Domain;
  url.opaque_path_ = false;
  return true;
}

tl::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return parse(input, base, nullptr);
}

tl::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base, const QueryEncoder* query_encoder) {
  // Offsets into the text are stored as 32-bit numbers, so longer input is refused before any are
  // computed.
  if (input.size() >= std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(UrlError::Overflow);
  // The base plays no part here, as the shortcut accepts only absolute URLs. If it declines, `url`
  // is dropped and the general parser starts from the original input.
  if (Url url; UrlAccess::parse_canonical_http(input, url)) return url;
  return url_detail::parse_general(input, base, query_encoder);
}

tl::expected<Url, UrlError> url_detail::parse_general(std::string_view input, const Url* base,
                                                      const Url::QueryEncoder* query_encoder) {
  if (input.size() >= std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(UrlError::Overflow);
  // Reused per thread so that parsing allocates only the result's text.
  thread_local UrlParts parts;
  thread_local Scratch scratch;
  parts.clear();
  Parser parser(clean_input(input, true, scratch.cleaned), base, parts, State::None, scratch);
  // A pointer to an empty function counts as no encoder; calling it would throw.
  parser.query_encoder = query_encoder && *query_encoder ? query_encoder : nullptr;
  if (parser.run() == Outcome::Failure) return tl::unexpected(parser.error);
  // Checked again because percent-encoding can triple the length and a base adds its own parts.
  // The 16 covers the delimiters: "://", ':', '@', ":65535", '?' and '#' come to 13 bytes.
  const std::size_t size = parts.scheme.size() + parts.username.size() + parts.password.size() + parts.host.size() +
                           parts.path.size() + parts.query.size() + parts.fragment.size() + 16;
  if (size >= std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(UrlError::Overflow);
  return UrlAccess::serialize(parts);
}

bool Url::is_special() const { return scheme_kind(scheme()) != SchemeKind::Other; }

std::optional<std::uint16_t> Url::port() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == kNone) return std::nullopt;
  // The query runs to the '#' or, without a fragment, to the end of the text.
  const std::uint32_t end = fragment_begin_ == kNone ? static_cast<std::uint32_t>(href_.size()) : fragment_begin_;
  return slice(query_begin_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == kNone) return std::nullopt;
  return slice(fragment_begin_ + 1, static_cast<std::uint32_t>(href_.size()));
}

std::string Url::protocol() const {
  std::string s(scheme());
  s.push_back(':');
  return s;
}

// Includes the port only if one is stored, which excludes the scheme's default.
std::string Url::host() const {
  std::string s(hostname());
  if (port_ >= 0) {
    s.push_back(':');
    s.append(std::to_string(port_));
  }
  return s;
}

std::string Url::port_text() const { return port_ < 0 ? std::string{} : std::to_string(port_); }

std::string_view Url::search() const {
  auto q = query();
  if (!q || q->empty()) return {};
  // The view is widened by one byte to take in the '?', which stands right before the query in the
  // same string. An empty query gives "" without the '?', though href still shows it; hash() does
  // the same for '#'.
  return {q->data() - 1, q->size() + 1};
}

std::string_view Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  return {f->data() - 1, f->size() + 1};
}

std::string Url::origin() const {
  switch (scheme_kind(scheme())) {
    case SchemeKind::Http:
    case SchemeKind::Https:
    case SchemeKind::Ws:
    case SchemeKind::Wss:
    case SchemeKind::Ftp: {
      std::string s(scheme());
      s.append("://");
      s.append(host());
      return s;
    }
    case SchemeKind::File: return "null";
    case SchemeKind::Other:
      if (scheme() == "blob") {
        auto inner = Url::parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
      }
      return "null";
  }
  return "null";
}

tl::expected<void, UrlError> Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  // Returns before the assignment, so a value that does not parse leaves this URL as it was.
  if (!parsed) return tl::unexpected(parsed.error());
  *this = std::move(*parsed);
  return {};
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The added ':' lets a bare "https" end as a scheme. A value that brings its own, such as
  // "https:", also works because parsing stops at the first one.
  input.push_back(':');
  (void)UrlAccess::apply(*this, input, State::SchemeStart);
}

namespace {
// Credentials and ports need a real host to attach to; the setters for them quietly do nothing if
// there is none.
bool cannot_have_credentials_or_port(const Url& u) {
  return u.host_type() == HostType::None || u.host_type() == HostType::Empty || u.scheme() == "file";
}
}  // namespace

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  UrlParts parts;
  UrlAccess::to_parts(*this, parts);
  parts.username = percent_encode(value, PercentEncodeSet::Userinfo);
  *this = UrlAccess::serialize(parts);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  UrlParts parts;
  UrlAccess::to_parts(*this, parts);
  parts.password = percent_encode(value, PercentEncodeSet::Userinfo);
  *this = UrlAccess::serialize(parts);
}

tl::expected<void, UrlError> Url::set_host(std::string_view value) {
  // An opaque path leaves no place for an authority, so this is refused before the machine runs.
  if (opaque_path_) return tl::unexpected(UrlError::SetHostOnOpaqueUrl);
  return UrlAccess::apply(*this, value, State::Host);
}

tl::expected<void, UrlError> Url::set_hostname(std::string_view value) {
  if (opaque_path_) return tl::unexpected(UrlError::SetHostOnOpaqueUrl);
  return UrlAccess::apply(*this, value, State::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  // An empty value removes the port. It is handled here because the port state treats a value
  // without digits as an error.
  if (value.empty()) {
    UrlParts parts;
    UrlAccess::to_parts(*this, parts);
    parts.port = -1;
    *this = UrlAccess::serialize(parts);
    return;
  }
  (void)UrlAccess::apply(*this, value, State::Port);
}

void Url::set_pathname(std::string_view value) {
  // The old path is emptied before the run, as the path state appends to what is there.
  if (opaque_path_) return;
  (void)UrlAccess::apply(*this, value, State::PathStart, [](UrlParts& p) { p.path.clear(); });
}

void Url::set_query(std::optional<std::string_view> value) {
  if (!value) {
    // Nothing to remove, so the text is not rebuilt.
    if (query_begin_ == kNone) return;
    UrlParts parts;
    UrlAccess::to_parts(*this, parts);
    parts.has_query = false;
    parts.query.clear();
    *this = UrlAccess::serialize(parts);
    return;
  }
  (void)UrlAccess::apply(*this, *value, State::Query, [](UrlParts& p) {
    // Set before the run, so an empty value still leaves a query, shown as a bare "?".
    p.has_query = true;
    p.query.clear();
  });
}

void Url::set_fragment(std::optional<std::string_view> value) {
  if (!value) {
    if (fragment_begin_ == kNone) return;
    // The fragment is the last part of the text, so cutting it off leaves the other offsets valid
    // and no serialising is needed.
    href_.resize(fragment_begin_);
    fragment_begin_ = kNone;
    return;
  }
  (void)UrlAccess::apply(*this, *value, State::Fragment, [](UrlParts& p) {
    p.has_fragment = true;
    p.fragment.clear();
  });
}

void Url::set_search(std::string_view value) {
  if (value.empty()) return set_query(std::nullopt);
  if (value.front() == '?') value.remove_prefix(1);
  set_query(value);
}

void Url::set_hash(std::string_view value) {
  // Same rules as set_search: an empty value removes the fragment, "#" leaves an empty one, and
  // one leading '#' is dropped.
  if (value.empty()) return set_fragment(std::nullopt);
  if (value.front() == '#') value.remove_prefix(1);
  set_fragment(value);
}

}  // namespace brinvalk::core
