/*
 * Escapes and unescapes URL bytes, and reads and writes form-encoded name and value pairs. Which
 * bytes are escaped depends on the set passed in, looked up in a table that is built at compile
 * time and holds one bit per set for each byte. The form functions build on the plain ones and add
 * the '+' for a space.
 */
#include "brinvalk/core/url/percent_encoding.hpp"

#include <array>

#include "brinvalk/core/text.hpp"
#include "url/url_chars.hpp"

namespace brinvalk::core {

namespace {

constexpr unsigned bit(PercentEncodeSet s) { return 1u << static_cast<unsigned>(s); }

constexpr std::array<unsigned char, 256> build_sets() {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned m = 0;
    // FormUrlencoded has to be the last set and its value at most 7, because the mask of each byte
    // is stored in an unsigned char.
    for (unsigned s = 0; s <= static_cast<unsigned>(PercentEncodeSet::FormUrlencoded); ++s)
      if (url_detail::in_set(static_cast<unsigned char>(c), static_cast<PercentEncodeSet>(s))) m |= 1u << s;
    t[c] = static_cast<unsigned char>(m);
  }
  return t;
}

constexpr auto kSets = build_sets();

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return (kSets[byte] & bit(set)) != 0;
}

// Copies each stretch of unescaped bytes in one piece, and the tail after the loop. input must not
// view out, whose buffer may move as it grows.
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set) {
  const unsigned mask = bit(set);
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    if ((kSets[b] & mask) == 0) continue;
    out.append(input.data() + run, i - run);
    append_percent_byte(out, b);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

std::string percent_encode(std::string_view input, PercentEncodeSet set) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set);
  return out;
}

std::string escape_legacy_url_bytes(std::string_view input) {
  if (is_valid_utf8(input)) return std::string(input);
  std::string out;
  out.reserve(input.size());
  // One malformed sequence is enough to have all non-ASCII bytes escaped, well-formed characters
  // included. ASCII bytes are copied untouched.
  for (const char c : input) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      percent_encode_append(out, std::string_view(&c, 1), PercentEncodeSet::C0Control);
  }
  return out;
}

// Decodes in a single pass: "%2541" gives "%41", not "A". The result can hold any byte, so it need
// not be valid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '%' && i + 2 < input.size() && is_hex_digit(input[i + 1]) && is_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view input) {
  std::string plus_free(input);
  // Done before decoding so that an escaped plus survives: "a+b%2Bc" gives "a b+c".
  for (auto& c : plus_free)
    if (c == '+') c = ' ';
  return lossy_utf8(percent_decode(plus_free));
}

std::vector<FormPair> form_urlencoded_parse(std::string_view input) {
  std::vector<FormPair> out;
  while (!input.empty()) {
    const auto amp = input.find('&');
    const auto piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view{} : input.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' splits, so "a=1=2" has the value "1=2".
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(form_urldecode(piece), std::string{});
    else
      out.emplace_back(form_urldecode(piece.substr(0, eq)), form_urldecode(piece.substr(eq + 1)));
  }
  return out;
}

namespace {
void form_encode_append(std::string& out, std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ')
      out.push_back('+');
    else if (in_percent_encode_set(b, PercentEncodeSet::FormUrlencoded))
      append_percent_byte(out, b);
    else
      out.push_back(c);
  }
}
}  // namespace

std::string form_urlencoded_serialize(const std::vector<FormPair>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least a '=', so out is non-empty after the first one even when name and
    // value are empty.
    if (!out.empty()) out.push_back('&');
    form_encode_append(out, name);
    out.push_back('=');
    form_encode_append(out, value);
  }
  return out;
}

}  // namespace brinvalk::core
