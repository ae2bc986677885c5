#include "brinvalk/core/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace brinvalk::core::json {
namespace {

// Lays out shortest digits d (no leading zeros) with decimal exponent k
// (value = d * 10^k). max_plain: widest integral part written without an
// exponent; min_kk: small magnitudes down to 10^min_kk are written as
// 0.000ddd. Doubles and floats share the one layout; only their digits differ.
void layout(std::string& out, const char* digits, int length, int k, int max_plain, int min_kk) {
  int kk = length + k;
  if (k >= 0 && kk <= max_plain) {
    out.append(digits, length);
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain) {
    out.append(digits, kk);
    out += '.';
    out.append(digits + kk, length - kk);
  } else if (kk > min_kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, length);
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, length - 1);
    }
    out += 'e';
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, kk - 1);
    out.append(buf, r.ptr);
  }
}

template <class F>
void append_float(std::string& out, F v, int max_plain, int min_kk) {
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // p: "d[.ddd]e[+-]xx"
  char digits[32];
  int length = 0;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', r.ptr - p));
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits[length++] = *q;
  int exp10 = 0;
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
  // value = 0.digits... : d.ddd * 10^exp10 = ddd * 10^(exp10 - (length-1))
  layout(out, digits, length, exp10 - (length - 1), max_plain, min_kk);
}

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_float(out, v, 16, -5); }

std::string format_f64(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f64_plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s;
  append_float(s, v, std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
  return s;
}

}  // namespace brinvalk::core::json
