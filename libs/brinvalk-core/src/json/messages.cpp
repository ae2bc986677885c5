/*
 * Builds the wording of JSON errors: positions, unknown variants and descriptions of an unexpected
 * value. Strings are quoted and escaped so that invisible characters show in the message, and
 * numbers, arrays and objects are named by kind. The functions only return text and keep no state.
 */
#include <unicode/uchar.h>

#include <charconv>

#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/source.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::core::json {

std::string Error::display() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> words) {
  std::string m = "unknown variant `";
  m += word;
  m += "`, ";
  if (words.empty()) return m + "there are no variants";
  m += "expected ";
  // One word gives `a`, two give `a` or `b`, and three give one of `a`, `b`, `c`.
  if (words.size() == 1) {
    m += "`" + std::string(words[0]) + "`";
  } else if (words.size() == 2) {
    m += "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  } else {
    m += "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) m += ", ";
      m += "`" + std::string(words[i]) + "`";
    }
  }
  return m;
}

namespace {

// Controls, format characters, separators other than the plain space,
// surrogates, private-use and unassigned code points show as \u{...}.
bool shows_as_itself(char32_t cp) {
  // ICU files the plain space under U_SPACE_SEPARATOR, so it has to be let through before the
  // switch.
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

}  // namespace

std::string describe_string(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    // Moves i past the character; start keeps its first byte for the verbatim copy below.
    char32_t cp = utf8_next(s, i);
    // Each continue goes on with the while loop, so a character escaped here skips the general
    // check after the switch.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (!shows_as_itself(cp)) {
      out += "\\u{";
      bool any = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned d = (cp >> shift) & 15;
        if (d || any || shift == 0) {
          out += hex[d];
          any = true;
        }
      }
      out += '}';
    } else {
      out.append(s.data() + start, i - start);
    }
  }
  out += '"';
  return out;
}

// Uses the layout without exponents, so 1e20 reads 100000000000000000000.0.
std::string describe_float(double v) { return "floating point `" + format_f64_plain(v) + "`"; }

// The caller picks the word for null; arrays and objects are named by kind only, which keeps
// messages short for large values.
std::string describe_value(const Value& v, std::string_view null_word) {
  switch (v.type()) {
    case Value::Type::Null: return std::string(null_word);
    case Value::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Type::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Value::Type::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Value::Type::Float: return describe_float(v.as_float());
    case Value::Type::String: return describe_string(v.as_string());
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
  }
  return "value";
}

}  // namespace brinvalk::core::json
