/*
 * Turns the host text of a URL into its canonical form and reports which kind of host it is.
 * parse_host tries a bracketed IPv6 literal first, then an opaque host, then a domain, and a
 * domain whose last label is numeric is handed on to the IPv4 parser. Addresses are parsed to
 * integers and written out again, so different spellings of one address end as the same text. The
 * one shared object is the ICU handle from uts46, which only non-ASCII names need.
 */
#include "url/host.hpp"

#include <array>
#include <charconv>
#include <memory>

#include <unicode/uidna.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "url/url_chars.hpp"

namespace brinvalk::core::url_detail {

namespace {

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv4 ----------------------------------------------------------------------

// One dotted part: decimal, 0x-hex or 0-octal. Values past 2^32 are clamped,
// which is enough to reject them.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) {
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // A lone "0" fails the size test and stays decimal, while "08" is taken as octal and refused
    // at the 8. A bare "0x" has no digits left and counts as 0.
    radix = 8;
    s.remove_prefix(1);
  }
  value = 0;
  for (char c : s) {
    int d;
    if (radix == 16) {
      if (!is_hex_digit(c)) return false;
      d = hex_value(c);
    } else if (radix == 10) {
      if (!is_ascii_digit(c)) return false;
      d = c - '0';
    } else {
      if (c < '0' || c > '7') return false;
      d = c - '0';
    }
    value = value * radix + d;
    // Pinning the value at 2^32 on each step keeps the next multiplication far inside 64 bits,
    // however many digits follow.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return true;
}

// Decides whether a domain has to be an IPv4 address. A true result commits parse_host:
// "example.0x1f" goes to parse_ipv4 and is refused there instead of being kept as a name.
bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // the text was "." alone: one empty part
  }
  const auto dot = s.rfind('.');
  const auto last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  std::uint64_t v;
  return parse_ipv4_number(last, v);
}

// Accepts one to four parts, where the last one fills all the bytes the earlier ones leave.
// "1.2.3" gives (1 << 24) + (2 << 16) + 3, which is 1.2.0.3.
tl::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view s) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  while (true) {
    const auto dot = s.find('.');
    const auto part = s.substr(0, dot);
    if (count == 4) return tl::unexpected(UrlError::InvalidIpv4Address);
    if (!parse_ipv4_number(part, numbers[count])) return tl::unexpected(UrlError::InvalidIpv4Address);
    ++count;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return tl::unexpected(UrlError::InvalidIpv4Address);
  const std::uint64_t last = numbers[count - 1];
  // The limit is 256 to the power of the bytes left: 2^8 with four parts, 2^32 with one. A value
  // clamped by parse_ipv4_number is 2^32 and so fails for every count.
  if (last >= (1ull << (8 * (5 - count)))) return tl::unexpected(UrlError::InvalidIpv4Address);
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::uint32_t a, std::string& out) {
  char buf[4];
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto r = std::to_chars(buf, buf + sizeof buf, (a >> shift) & 0xFF);
    out.append(buf, r.ptr);
    if (shift != 0) out.push_back('.');
  }
}

// --- IPv6 ----------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text without its brackets. Pieces are filled from the left and compress notes where
// "::" stood; the zeros are put in only at the end, when the number of pieces is known.
tl::expected<Ipv6, UrlError> parse_ipv6(std::string_view in) {
  const auto fail = tl::unexpected(UrlError::InvalidIpv6Address);
  Ipv6 address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail;
    if (at(p) == ':') {
      if (compress != -1) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail;
      // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them again
      // as decimal.
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return fail;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          // -1 means no digit yet. A 0 followed by another digit is a leading zero, which is
          // refused here although parse_ipv4 would read it as octal.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return fail;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon needs something after it: "1:" fails, while in "1::" the second colon is
      // still there for the branch above.
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after the gap to the right end, last one first, and the zeros they are
  // swapped with fill the gap. For "1::2", compress is 2 and piece is 3, so a single swap
  // exchanges address[2] with address[7].
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

void serialize_ipv6(const Ipv6& a, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before has already written one colon, so one more completes the gap; at the
      // start both are needed.
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char buf[4];
    const auto r = std::to_chars(buf, buf + sizeof buf, a[i], 16);
    out.append(buf, r.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// --- domains -------------------------------------------------------------------

struct IdnaDeleter {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// Opened once on first use and shared from then on. A failed open is kept as null, so each later
// non-ASCII domain is refused.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing with bidi and joiner checks, without the
    // STD3 rules; hyphen placement and DNS lengths are not checked (their
    // error bits are ignored below).
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? p : nullptr);
  }();
  return idna.get();
}

constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

tl::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string result;
  // ASCII names are only lower-cased, even when a label is not valid
  // Punycode: browsers accept them and so does the DNS.
  if (is_ascii(domain)) {
    result = ascii_lowercase(domain);
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return tl::unexpected(UrlError::InvalidDomainName);
    result.resize(domain.size() * 4 + 64);
    // The first size is a guess. On overflow ICU returns the length it needs, so one retry is
    // enough, and a second overflow counts as a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                 result.data(), static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(len));
        continue;
      }
      // Faults in the name itself are reported in info.errors while status stays a success, so
      // both have to be looked at.
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0)
        return tl::unexpected(UrlError::InvalidDomainName);
      result.resize(static_cast<std::size_t>(len));
      break;
    }
  }
  if (result.empty()) return tl::unexpected(UrlError::EmptyHost);
  // Checked on the mapped name because mapping can create such characters: a fullwidth percent
  // sign becomes '%'.
  for (char c : result)
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return tl::unexpected(UrlError::InvalidDomainCharacter);
  return result;
}

// input must not view out, which is cleared before input is read. After an error out may still
// hold text, such as a name that parse_ipv4 refused.
tl::expected<HostType, UrlError> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  out.clear();
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return tl::unexpected(UrlError::InvalidIpv6Address);
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return tl::unexpected(a.error());
    serialize_ipv6(*a, out);
    return HostType::Ipv6;
  }
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) return tl::unexpected(UrlError::InvalidDomainCharacter);
    percent_encode_append(out, input, PercentEncodeSet::C0Control);
    return HostType::Opaque;
  }
  // Fast path: plain ASCII names need neither decoding nor IDNA.
  bool plain = true;
  for (char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || b == '%' || is_forbidden_domain_char(b)) {
      plain = false;
      break;
    }
  }
  if (plain && !input.empty()) {
    out.assign(input);
    for (auto& c : out) c = ascii_lower(c);
  } else {
    // Decoding comes before the character check, so the escaped slash in "a%2Fb" is refused just
    // as a plain one is. Empty input also comes this way and ends as EmptyHost.
    std::string decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) decoded = lossy_utf8(decoded);
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) return tl::unexpected(ascii.error());
    out = std::move(*ascii);
  }
  if (ends_in_a_number(out)) {
    auto v4 = parse_ipv4(out);
    if (!v4) return tl::unexpected(v4.error());
    out.clear();
    serialize_ipv4(*v4, out);
    return HostType::Ipv4;
  }
  return HostType::Domain;
}

}  // namespace brinvalk::core::url_detail
