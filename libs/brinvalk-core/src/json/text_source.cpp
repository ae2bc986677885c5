/*
 * Pull parser over JSON text: callers ask for the value they expect, and p_ moves through the
 * bytes without building a tree unless read_any is used. peek skips white space and shows the next
 * byte, from which the other calls choose their path. A container is read with begin, then
 * next_key or next_element until has is false, then the matching end call. first_ holds a comma
 * flag for each container being stepped through, and remaining_depth_ counts down the nesting
 * levels left. A failed call sets error and returns false.
 */
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "brinvalk/core/decimal.hpp"
#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/source.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::core::json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";

// Bytes that end a run of plain string characters.
constexpr auto kStringStop = [] {
  // Indexed by the unsigned byte, so the table needs all 256 entries. Bytes from 0x80 up stay
  // false and never end a run.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a byte that is not a hex digit, which decode_hex turns into an error.
inline int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a value of the wrong kind, while invalid_value is for an integer outside the accepted range,
// such as -5 where an unsigned one is wanted.
std::string invalid_type(std::string_view what, std::string_view expected) {
  std::string m = "invalid type: ";
  m += what;
  m += ", expected ";
  m += expected;
  return m;
}

std::string invalid_value(std::string_view what, std::string_view expected) {
  std::string m = "invalid value: ";
  m += what;
  m += ", expected ";
  m += expected;
  return m;
}

}  // namespace

// Only pointers into text are kept, so the caller must keep the text alive for as long as the
// source is used.
TextSource::TextSource(std::string_view text, Leniency leniency)
    : b_(text.data()), p_(text.data()), e_(text.data() + text.size()), lenient_(leniency) {
  first_.reserve(16);
}

// Moves p_ past white space but not past the byte it returns. The cast to unsigned keeps a 0xFF
// byte (255) apart from the -1 that means end of input.
int TextSource::peek() {
  while (p_ < e_ && is_ws(*p_)) ++p_;
  return p_ < e_ ? static_cast<unsigned char>(*p_) : -1;
}

// Line and column are worked out only when an error occurs, by counting the newlines in the first
// index bytes. In "ab\ncde" index 5 has one newline before it, at 2, so the line is 2 and the
// column is 5 - 3 = 2. Returns false so that callers can return the call itself.
bool TextSource::error_at(std::string message, std::size_t index) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (b_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  error = Error{std::move(message), line, index - line_start};
  return false;
}

// For a byte that was looked at but not consumed: the position is one further than p_, as if the
// byte had been read, and is held to the text length at the end of input.
bool TextSource::peek_error(std::string message) {
  std::size_t len = static_cast<std::size_t>(e_ - b_);
  return error_at(std::move(message), std::min(len, pos() + 1));
}

bool TextSource::fail(std::string message) { return error_here(std::move(message)); }

// An error that already knows its place keeps it; one without a position gets the current one.
bool TextSource::adopt(Error e) {
  if (e.has_position()) {
    error = std::move(e);
    return false;
  }
  return error_here(std::move(e.message));
}

// Call after the outermost value has been read. White space may follow it, but nothing else.
bool TextSource::finish() {
  if (peek() != -1) return peek_error("trailing characters");
  return true;
}

// The caller has consumed the first letter and passes the others, as in "ull" for null. What
// follows the word is not looked at here; the next peek judges it.
bool TextSource::parse_ident(std::string_view rest) {
  for (char want : rest) {
    if (p_ == e_) return error_here(std::string(kEofValue));
    if (*p_++ != want) return error_here("expected ident");
  }
  return true;
}

// Reads a number after its sign has been consumed; a number too large for a
// double is an error, one too small for it reads as zero.
bool TextSource::parse_number(bool positive, Number& n) {
  // The scan below checks the grammar and moves p_ to the end of the number; the conversions then
  // work on the bytes from start to p_. The sign lies before start, so it has to be applied
  // separately.
  const char* start = p_;
  int c = p_ < e_ ? static_cast<unsigned char>(*p_) : -1;
  if (c == '0') {
    ++p_;
    // A zero must stand alone before the point or exponent: 0.5 passes, 01 does not.
    if (p_ < e_ && is_digit(*p_)) return peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    ++p_;
    while (p_ < e_ && is_digit(*p_)) ++p_;
  } else {
    if (c != -1) ++p_;
    return error_here("invalid number");
  }
  bool is_float = false;
  if (p_ < e_ && *p_ == '.') {
    is_float = true;
    ++p_;
    const char* digits = p_;
    while (p_ < e_ && is_digit(*p_)) ++p_;
    // At least one digit must follow the point, so "1." and "1.e5" both fail here.
    if (p_ == digits) {
      if (p_ < e_) return peek_error("invalid number");
      return peek_error(std::string(kEofValue));
    }
  }
  if (p_ < e_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < e_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= e_) return error_here("invalid number");
    if (!is_digit(*p_)) {
      ++p_;
      return error_here("invalid number");
    }
    while (p_ < e_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    std::uint64_t v = 0;
    std::from_chars_result r{p_, std::errc()};
    // The largest 19-digit number, 9999999999999999999, is below the 64-bit limit of
    // 18446744073709551615, so the plain loop cannot overflow. Longer ones go through from_chars,
    // which reports overflow in r.ec and so sends 18446744073709551616 on to the float path.
    if (p_ - start <= 19) {
      for (const char* q = start; q < p_; ++q) v = v * 10 + static_cast<unsigned>(*q - '0');
    } else {
      r = std::from_chars(start, p_, v);
    }
    if (r.ec == std::errc()) {
      if (positive) {
        n.kind = Number::U64;
        n.u = v;
        return true;
      }
      // Negation is done in unsigned arithmetic, where wrapping is defined. For v =
      // 9223372036854775808 the result is the lowest int64, still negative, so it is kept. For v
      // one higher it wraps to 9223372036854775807, which is positive and so shows that the number
      // does not fit.
      auto neg = static_cast<std::int64_t>(0ULL - v);
      if (v != 0 && neg < 0) {
        n.kind = Number::I64;
        n.i = neg;
        return true;
      }
      // -0 and magnitudes below i64's range become floats
      n.kind = Number::F64;
      n.f = -static_cast<double>(v);
      return true;
    }
    // too many digits for 64 bits: a float
  }
  double d = 0;
  auto r = std::from_chars(start, p_, d);
  // 1e-400 becomes zero, while 1e400 is refused or, with huge_numbers, becomes infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike
    if (!decimal_exceeds_double(std::string_view(start, static_cast<std::size_t>(p_ - start)))) d = 0.0;
    else if (lenient_.huge_numbers) d = std::numeric_limits<double>::infinity();
    else return error_here("number out of range");
  } else if (std::isinf(d) && !lenient_.huge_numbers) {
    return error_here("number out of range");
  }
  n.kind = Number::F64;
  // Negating afterwards also keeps the sign of zero, so -0.0 is read as negative zero.
  n.f = positive ? d : -d;
  return true;
}

bool TextSource::decode_hex(std::uint16_t& n) {
  // With fewer than four bytes left the string cannot be complete, so p_ jumps to the end and the
  // error is placed there.
  if (e_ - p_ < 4) {
    p_ = e_;
    return error_here(std::string(kEofString));
  }
  n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_val(static_cast<unsigned char>(*p_));
    ++p_;
    if (v < 0) return error_here("invalid escape");
    // Each digit shifts the earlier ones up by four bits: 00e9 goes through 0, 0, 0xE and ends as
    // 0xE9.
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return true;
}

bool TextSource::parse_escape(std::string& out) {
  // The backslash is already consumed. Exactly one escape is read, or two when they form a
  // surrogate pair, and the result is appended to out as UTF-8.
  if (p_ == e_) return error_here(std::string(kEofString));
  char c = *p_++;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return error_here("invalid escape");
  }
  std::uint16_t n1;
  if (!decode_hex(n1)) return false;
  char32_t cp = n1;
  // In this mode a surrogate without its partner becomes U+FFFD instead of an error. A low
  // surrogate in first place gets there directly, since only a high one looks for a second half.
  if (lenient_.lone_surrogates && n1 >= 0xD800 && n1 <= 0xDFFF) {
    cp = 0xFFFD;
    const char* after = p_;
    std::uint16_t n2 = 0;
    // The next escape stays unread unless it completes the pair.
    if (n1 <= 0xDBFF && e_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      p_ += 2;
      if (decode_hex(n2) && n2 >= 0xDC00 && n2 <= 0xDFFF)
        cp = 0x10000 + ((char32_t(n1) - 0xD800) << 10) + (char32_t(n2) - 0xDC00);
      else
        p_ = after;
      // decode_hex may have set an error on the second escape. It must not remain, because this
      // call succeeds.
      error = {};
    }
    utf8_append(out, cp);
    return true;
  }
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
  if (n1 >= 0xD800 && n1 <= 0xDBFF) {
    if (p_ == e_) return error_here(std::string(kEofString));
    if (*p_ != '\\') {
      ++p_;
      return error_here("unexpected end of hex escape");
    }
    ++p_;
    if (p_ == e_) return error_here(std::string(kEofString));
    if (*p_ != 'u') {
      ++p_;
      return error_here("unexpected end of hex escape");
    }
    ++p_;
    std::uint16_t n2;
    if (!decode_hex(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error_here("lone leading surrogate in hex escape");
    cp = 0x10000 + ((char32_t(n1) - 0xD800) << 10) + (char32_t(n2) - 0xDC00);
  }
  utf8_append(out, cp);
  return true;
}

// After the opening quote. The string's bytes must be UTF-8 and its escapes
// must form characters.
bool TextSource::parse_string(std::string& out) {
  out.clear();
  // Collects the OR of all raw bytes read in this string, so its 0x80 bit tells at the end whether
  // any of them was outside ASCII.
  std::uint64_t high = 0;
  for (;;) {
    // Each pass copies one run of plain bytes and then acts on the byte that ended it: a quote
    // finishes the string, a backslash adds an escape and starts a new run, and a control byte
    // fails.
    const char* run = p_;
    // Sixteen bytes at a time while none of them ends the run.
    {
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      __m128i seen_high = _mm_setzero_si128();
      // A load reads 16 bytes whatever they hold, so the loop must stop while fewer remain; the
      // byte loop below takes the tail.
      while (e_ - p_ >= 16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        // bytes below 0x20: unsigned min(w, 0x1f) == w
        __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(w, _mm_set1_epi8(0x1f)), w);
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)), ctl);
        int mask = _mm_movemask_epi8(stop);
        // Bit k of the mask stands for byte k, so the lowest set bit is the first stop. For a
        // block that starts with ab" this is bit 2, and p_ moves by two to stand on the quote.
        if (mask) {
          int n = __builtin_ctz(static_cast<unsigned>(mask));
          // Only the bytes before the stop belong to the run. Those after it may lie outside the
          // string and must not influence the UTF-8 check.
          for (int k = 0; k < n; ++k) high |= static_cast<unsigned char>(p_[k]);
          p_ += n;
          break;
        }
        seen_high = _mm_or_si128(seen_high, w);
        p_ += 16;
      }
      if (_mm_movemask_epi8(seen_high)) high |= 0x80;
    }
    // Leaves at once if the block loop has already found a stop.
    while (p_ < e_) {
      auto c = static_cast<unsigned char>(*p_);
      if (kStringStop[c]) break;
      high |= c;
      ++p_;
    }
    // Must come before the escape is parsed, since that appends to out as well and the order would
    // be lost.
    out.append(run, p_);
    if (p_ == e_) return error_at(std::string(kEofString), pos());
    char c = *p_;
    if (c == '"') {
      ++p_;
      // ASCII-only strings skip the check. It runs on the whole text after the escapes are
      // resolved, and bad_utf8 swaps the refusal for a lossy copy.
      if ((high & 0x8080808080808080ULL) && !is_valid_utf8(out)) {
        if (!lenient_.bad_utf8) return error_here("invalid unicode code point");
        out = lossy_utf8(out);
      }
      return true;
    }
    if (c == '\\') {
      ++p_;
      if (!parse_escape(out)) return false;
      continue;
    }
    ++p_;
    return error_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Every path returns false. A scalar is parsed in full so that the message can show it and the
// position lies behind it; if the scalar is itself malformed, its syntax error is reported instead
// of the type error.
bool TextSource::invalid_type_at_peek(std::string_view expected) {
  int c = peek();
  std::string what;
  switch (c) {
    case 'n':
      ++p_;
      if (!parse_ident("ull")) return false;
      what = "null";
      break;
    case 't':
      ++p_;
      if (!parse_ident("rue")) return false;
      what = "boolean `true`";
      break;
    case 'f':
      ++p_;
      if (!parse_ident("alse")) return false;
      what = "boolean `false`";
      break;
    case '"':
      ++p_;
      if (!parse_string(scratch_)) return false;
      what = describe_string(scratch_);
      break;
    // Brackets are only named, not entered, so p_ stays in front of the container.
    case '[': what = "sequence"; break;
    case '{': what = "map"; break;
    default: {
      if (c == '-' || is_digit(c)) {
        bool positive = c != '-';
        if (!positive) ++p_;
        Number n;
        if (!parse_number(positive, n)) return false;
        if (n.kind == Number::U64) what = "integer `" + std::to_string(n.u) + "`";
        else if (n.kind == Number::I64) what = "integer `" + std::to_string(n.i) + "`";
        else what = describe_float(n.f);
        break;
      }
      if (c == -1) return peek_error(std::string(kEofValue));
      return peek_error("expected value");
    }
  }
  return error_here(invalid_type(what, expected));
}

// out is set before the rest of the word is checked, so it has no meaning when the call returns
// false.
bool TextSource::read_bool(bool& out) {
  int c = peek();
  if (c == 't') {
    ++p_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++p_;
    out = false;
    return parse_ident("alse");
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return invalid_type_at_peek("a boolean");
}

// A negative integer or one above max is an invalid value, but anything parsed as a float is an
// invalid type. That includes 1.0 and also -0, which parse_number gives as a float.
bool TextSource::read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  int c = peek();
  if (c == -1) return peek_error(std::string(kEofValue));
  if (c != '-' && !is_digit(c)) return invalid_type_at_peek(expected);
  bool positive = c != '-';
  if (!positive) ++p_;
  Number n;
  if (!parse_number(positive, n)) return false;
  switch (n.kind) {
    case Number::U64:
      if (n.u > max) return error_here(invalid_value("integer `" + std::to_string(n.u) + "`", expected));
      out = n.u;
      return true;
    case Number::I64: return error_here(invalid_value("integer `" + std::to_string(n.i) + "`", expected));
    case Number::F64: return error_here(invalid_type(describe_float(n.f), expected));
  }
  return false;
}

bool TextSource::read_i64(std::int64_t& out, std::string_view expected) {
  int c = peek();
  if (c == -1) return peek_error(std::string(kEofValue));
  if (c != '-' && !is_digit(c)) return invalid_type_at_peek(expected);
  bool positive = c != '-';
  if (!positive) ++p_;
  Number n;
  if (!parse_number(positive, n)) return false;
  switch (n.kind) {
    case Number::U64:
      // Compared as unsigned first, since the cast below would turn 9223372036854775808 into a
      // negative number.
      if (n.u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return error_here(invalid_value("integer `" + std::to_string(n.u) + "`", expected));
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Number::I64: out = n.i; return true;
    case Number::F64: return error_here(invalid_type(describe_float(n.f), expected));
  }
  return false;
}

// Accepts integers too. Those beyond 53 bits may be rounded by the conversion: 9007199254740993
// becomes 9007199254740992.
bool TextSource::read_f64(double& out, std::string_view expected) {
  int c = peek();
  if (c == -1) return peek_error(std::string(kEofValue));
  if (c != '-' && !is_digit(c)) return invalid_type_at_peek(expected);
  bool positive = c != '-';
  if (!positive) ++p_;
  Number n;
  if (!parse_number(positive, n)) return false;
  out = n.kind == Number::U64 ? static_cast<double>(n.u) : n.kind == Number::I64 ? static_cast<double>(n.i) : n.f;
  return true;
}

bool TextSource::read_string(std::string& out, std::string_view expected) {
  int c = peek();
  if (c == '"') {
    ++p_;
    return parse_string(out);
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return invalid_type_at_peek(expected);
}

// If the value is not null it stays unread, so the caller can go on with the read for the real
// type. Malformed input is left for that read to report.
bool TextSource::take_null(bool& was_null) {
  if (peek() == 'n') {
    ++p_;
    was_null = true;
    return parse_ident("ull");
  }
  was_null = false;
  return true;
}

bool TextSource::read_unit() {
  int c = peek();
  if (c == 'n') {
    ++p_;
    return parse_ident("ull");
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return invalid_type_at_peek("unit");
}

// Every opened container must give its level back in its end call. The count is lowered before the
// test, so a count of 3 allows two open containers and refuses the third.
bool TextSource::enter() {
  if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
  return true;
}

// The caller says which bracket it accepts; the other one ends in the type error. The flag pushed
// here means that no element has been read yet, so no comma is due.
bool TextSource::begin(Form& form, std::string_view expected, bool object_ok, bool array_ok) {
  int c = peek();
  if ((c == '{' && object_ok) || (c == '[' && array_ok)) {
    if (!enter()) return false;
    ++p_;
    first_.push_back(1);
    form = c == '{' ? Form::Object : Form::Array;
    return true;
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return invalid_type_at_peek(expected);
}

// Stops in front of the closing brace with has false and leaves it for end_object, which also
// restores first_ and the depth.
bool TextSource::next_key(bool& has, std::string_view& key) {
  int c = peek();
  char& first = first_.back();
  if (c == '}') {
    has = false;
    return true;
  }
  // A comma is taken only after an earlier member. In {,"a":1} it is left in c and fails below as
  // a key that is not a string.
  if (c == ',' && !first) {
    ++p_;
    c = peek();
  } else if (c == -1) {
    return peek_error(std::string(kEofObject));
  } else if (!first) {
    return peek_error("expected `,` or `}`");
  }
  first = 0;
  if (c == '"') {
    ++p_;
    if (!parse_string(scratch_)) return false;
    // The view points into scratch_, which the next key, enum word or skipped string overwrites.
    // Callers that need the key longer must copy it first.
    key = scratch_;
    has = true;
    return true;
  }
  // Reached only after a comma, since a brace without one has returned above.
  if (c == '}') return peek_error("trailing comma");
  if (c == -1) return peek_error(std::string(kEofValue));
  return peek_error("key must be a string");
}

bool TextSource::colon() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c == -1) return peek_error(std::string(kEofObject));
  return peek_error("expected `:`");
}

// Undoes begin: drops the comma flag and gives back the nesting level. Both must happen together,
// or the container outside would go on with the wrong flag.
bool TextSource::end_object() {
  int c = peek();
  if (c == '}') {
    ++p_;
    first_.pop_back();
    ++remaining_depth_;
    return true;
  }
  if (c == ',') return peek_error("trailing comma");
  if (c == -1) return peek_error(std::string(kEofObject));
  return peek_error("trailing characters");
}

// Consumes the comma but not the element, which the caller must read or skip before the next call.
// In [,1] the first call reports an element, and the read that follows fails on the comma.
bool TextSource::next_element(bool& has) {
  int c = peek();
  char& first = first_.back();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek();
  } else if (c == -1) {
    return peek_error(std::string(kEofList));
  } else if (!first) {
    return peek_error("expected `,` or `]`");
  }
  first = 0;
  if (c == ']') return peek_error("trailing comma");
  if (c == -1) return peek_error(std::string(kEofValue));
  has = true;
  return true;
}

// The caller may stop before the array is used up, so a comma can still be next. It is stepped
// over to tell [1,] (trailing comma) from [1,2] with one element read (trailing characters).
bool TextSource::end_array(std::size_t) {
  int c = peek();
  if (c == ']') {
    ++p_;
    first_.pop_back();
    ++remaining_depth_;
    return true;
  }
  if (c == ',') {
    ++p_;
    if (peek() == ']') return peek_error("trailing comma");
    return peek_error("trailing characters");
  }
  if (c == -1) return peek_error(std::string(kEofList));
  return peek_error("trailing characters");
}

// Skips one value without building it, under the same rules as a value that
// is read (UTF-8, number range, nesting depth). Nesting is tracked on a small
// stack, so a deeply nested unknown member cannot exhaust the call stack.
bool TextSource::skip() {
  // One byte for each open container, holding its opening bracket. These containers do not use
  // first_; accept_comma below does that work.
  std::string frames;
  for (;;) {
    int c = peek();
    bool opened = false;
    switch (c) {
      case -1: return peek_error(std::string(kEofValue));
      case 'n': ++p_; if (!parse_ident("ull")) return false; break;
      case 't': ++p_; if (!parse_ident("rue")) return false; break;
      case 'f': ++p_; if (!parse_ident("alse")) return false; break;
      case '"': ++p_; if (!parse_string(scratch_)) return false; break;
      case '[':
      case '{':
        // Each opened container takes one level and each closed one gives it back, so the count
        // ends where it began. any_depth leaves out only the limit check.
        if (lenient_.any_depth) --remaining_depth_;
        else if (!enter()) return false;
        ++p_;
        frames.push_back(static_cast<char>(c));
        opened = true;
        break;
      default: {
        if (c == '-' || is_digit(c)) {
          bool positive = c != '-';
          if (!positive) ++p_;
          Number n;
          if (!parse_number(positive, n)) return false;
          break;
        }
        return peek_error("expected value");
      }
    }
    // After a value (or right after an opening bracket): close finished
    // containers, or move on to the next element or member.
    bool accept_comma = !opened;
    // For [1,{}] the loop leaves at once after [ so that 1 is read, then takes the comma. After {
    // it closes the empty object, sets accept_comma and closes the array, and with no frames left
    // the value is complete.
    for (;;) {
      if (frames.empty()) return true;
      char frame = frames.back();
      int d = peek();
      if (d == ',' && accept_comma) {
        ++p_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++p_;
        frames.pop_back();
        ++remaining_depth_;
        accept_comma = true;
        continue;
      }
      if (d == -1) return peek_error(std::string(frame == '[' ? kEofList : kEofObject));
      if (accept_comma) return peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      // Only right after an opening bracket: no comma is due, and the next byte must begin the
      // first element or key.
      break;
    }
    // In an object the key and colon are consumed here, so the outer loop always starts at a
    // value.
    if (frames.back() == '{') {
      int d = peek();
      if (d == '"') {
        ++p_;
        if (!parse_string(scratch_)) return false;
      } else if (d == -1) {
        return peek_error(std::string(kEofObject));
      } else {
        return peek_error("key must be a string");
      }
      d = peek();
      if (d == ':') ++p_;
      else if (d == -1) return peek_error(std::string(kEofObject));
      else return peek_error("expected `:`");
    }
  }
}

// Builds the value as a tree and calls itself for nested containers; enter limits how deep that
// can go. out receives an array or object only after its closing bracket was read.
bool TextSource::read_any(Value& out, bool keep_duplicates) {
  int c = peek();
  switch (c) {
    case -1: return peek_error(std::string(kEofValue));
    case 'n': ++p_; out = Value(); return parse_ident("ull");
    case 't': ++p_; out = Value(true); return parse_ident("rue");
    case 'f': ++p_; out = Value(false); return parse_ident("alse");
    case '"': {
      ++p_;
      std::string s;
      if (!parse_string(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++p_;
      first_.push_back(1);
      Value::Array arr;
      for (;;) {
        bool has;
        if (!next_element(has)) return false;
        if (!has) break;
        arr.emplace_back();
        if (!read_any(arr.back(), keep_duplicates)) return false;
      }
      if (!end_array(arr.size())) return false;
      out = Value(std::move(arr));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      ++p_;
      first_.push_back(1);
      Value::Object obj;
      std::unordered_map<std::string, std::size_t> index;
      for (;;) {
        bool has;
        std::string_view key;
        if (!next_key(has, key)) return false;
        if (!has) break;
        // Copied because a string key inside the nested value overwrites scratch_.
        std::string k(key);
        if (!colon()) return false;
        Value v;
        if (!read_any(v, keep_duplicates)) return false;
        if (!keep_duplicates) {
          // Without keep_duplicates a repeated key replaces the earlier value but keeps its place:
          // {"a":1,"b":2,"a":3} gives a as 3, then b as 2. at equal to the size means that the key
          // is new.
          std::size_t at = obj.size();
          // Small objects are searched directly. From 16 members on a hash index avoids comparing
          // each new key with all earlier ones.
          if (obj.size() < 16) {
            for (std::size_t i = 0; i < obj.size(); ++i)
              if (obj[i].first == k) {
                at = i;
                break;
              }
          } else {
            // Filled once, when the object has reached 16 members. Later keys are entered with the
            // position that the append below gives them, so the index and obj must grow together.
            if (index.empty())
              for (std::size_t i = 0; i < obj.size(); ++i) index.emplace(obj[i].first, i);
            auto it = index.find(k);
            if (it != index.end()) at = it->second;
            else index.emplace(k, obj.size());
          }
          if (at < obj.size()) {
            obj[at].second = std::move(v);
            continue;
          }
        }
        obj.emplace_back(std::move(k), std::move(v));
      }
      if (!end_object()) return false;
      out = Value(std::move(obj));
      return true;
    }
    default: {
      if (c == '-' || is_digit(c)) {
        bool positive = c != '-';
        if (!positive) ++p_;
        Number n;
        if (!parse_number(positive, n)) return false;
        if (n.kind == Number::U64) out = Value(n.u);
        else if (n.kind == Number::I64) out = Value(static_cast<long long>(n.i));
        else out = Value(n.f);
        return true;
      }
      return peek_error("expected value");
    }
  }
}

bool TextSource::read_value(Value& out, bool keep_duplicates) { return read_any(out, keep_duplicates); }

// index is written only on a match; an unknown word becomes an error that lists the accepted ones.
bool TextSource::match_word(std::string_view word, std::span<const std::string_view> words, std::size_t& index) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) {
      index = i;
      return true;
    }
  return error_here(unknown_variant_message(word, words));
}

// Accepts "word" alone or {"word": data}. In the second form the source stands at the data
// afterwards, and the caller must read it and then call end_enum.
bool TextSource::begin_enum(std::span<const std::string_view> words, std::size_t& index, bool& with_data) {
  int c = peek();
  if (c == '"') {
    ++p_;
    if (!parse_string(scratch_)) return false;
    with_data = false;
    return match_word(scratch_, words, index);
  }
  if (c == '{') {
    // Takes a nesting level but pushes no flag on first_, because there is just one member and no
    // comma to follow. end_enum therefore gives back the level and pops nothing.
    if (!enter()) return false;
    ++p_;
    int d = peek();
    if (d == -1) return peek_error(std::string(kEofObject));
    if (d == '}') return peek_error("expected value");
    if (d != '"') return peek_error("key must be a string");
    ++p_;
    if (!parse_string(scratch_)) return false;
    if (!match_word(scratch_, words, index)) return false;
    with_data = true;
    return colon();
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return peek_error("expected value");
}

// Needs the with_data that begin_enum returned. A second member, as in {"a":1,"b":2}, fails here
// on the comma.
bool TextSource::end_enum(bool with_data) {
  if (!with_data) return true;
  int c = peek();
  if (c == '}') {
    ++p_;
    ++remaining_depth_;
    return true;
  }
  if (c == -1) return error_here(std::string(kEofObject));
  return error_here("expected value");
}

// Takes only the plain string form, unlike begin_enum, which also accepts an object.
bool TextSource::read_identifier(std::span<const std::string_view> words, std::size_t& index) {
  int c = peek();
  if (c == '"') {
    ++p_;
    if (!parse_string(scratch_)) return false;
    return match_word(scratch_, words, index);
  }
  if (c == -1) return peek_error(std::string(kEofValue));
  return invalid_type_at_peek("variant identifier");
}

}  // namespace brinvalk::core::json
