/*
 * Builds JSON text in out_ from a sequence of calls, compact or indented. levels_ has an entry for
 * each open container that says whether something was written in it, which decides commas and line
 * breaks. Inside an object each value must follow a key call, which sets after_key_ so that the
 * value adds no separator of its own. Errors are stored rather than returned, and take hands out
 * either the first one or the text.
 */
#include "brinvalk/core/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "brinvalk/core/json/number_format.hpp"

namespace brinvalk::core::json {

namespace {
// 1 for the bytes that must be escaped: '"', '\\' and controls.
constexpr auto kEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();
}  // namespace

void append_escaped_chars(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  // Room for the unescaped length only; each escape makes the text longer and may cause it to
  // grow.
  out.reserve(out.size() + s.size());
  const char* p = s.data();
  const char* e = p + s.size();
  const char* run = p;
  while (p < e) {
    auto c = static_cast<unsigned char>(*p);
    if (!kEscape[c]) {
      ++p;
      continue;
    }
    // Copies the plain bytes since the last escape in one step. run then restarts behind the
    // escaped byte.
    out.append(run, p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    run = ++p;
  }
  out.append(run, e);
}

void append_escaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  append_escaped_chars(out, s);
  out += '"';
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

// Must run before each value is written. After a key the comma and line break are already out; in
// an array it writes them, and at the top level nothing is needed.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  auto& l = levels_.back();
  if (!l.first) out_ += ',';
  l.first = false;
  if (pretty_) newline_indent();
}

void Writer::open(char c) {
  before_value();
  out_ += c;
  levels_.push_back({});
}

void Writer::close(char c) {
  // The level is popped before the line break, so the bracket is indented like the line that
  // opened it. An empty container gets no line break and stays {} or [].
  bool empty = levels_.back().first;
  levels_.pop_back();
  if (!empty && pretty_) newline_indent();
  out_ += c;
}

// Needs an open object, because it uses the last level unchecked.
void Writer::key(std::string_view k) {
  auto& l = levels_.back();
  if (!l.first) out_ += ',';
  l.first = false;
  if (pretty_) newline_indent();
  append_escaped(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  last_key_ = k;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::uint(std::uint64_t v) {
  before_value();
  // 24 bytes hold the longest result, 20 characters for both the largest unsigned and the lowest
  // signed number.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::sint(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) {
    // After the error a null is still written, so a pending key gets its value and the calls that
    // follow keep their structure.
    if (!non_finite_as_null_) fail("the value of `" + std::string(last_key_) + "` is not a finite number and cannot be written");
    null();
    return;
  }
  before_value();
  append_f64(out_, v);
}

void Writer::f32(float v) {
  if (!std::isfinite(v)) {
    if (!non_finite_as_null_) fail("the value of `" + std::string(last_key_) + "` is not a finite number and cannot be written");
    null();
    return;
  }
  before_value();
  append_f32(out_, v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: null(); break;
    case Value::Type::Bool: boolean(v.as_bool()); break;
    case Value::Type::UInt: uint(v.as_uint()); break;
    case Value::Type::Int: sint(v.as_int()); break;
    case Value::Type::Float:
      // Tested here so that a float that is not finite becomes null without an error, whatever
      // non_finite_as_null_ says.
      if (std::isfinite(v.as_float())) f64(v.as_float());
      else null();
      break;
    case Value::Type::String: string(v.as_string()); break;
    case Value::Type::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Type::Object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

void Writer::fail(std::string message) {
  // Keeps the first error; later ones are dropped.
  if (!error_) error_ = Error{std::move(message), 0, 0};
}

Result<std::string> Writer::take() {
  if (error_) return tl::unexpected(*error_);
  // Moves the text out, so call this once, when writing is finished.
  return std::move(out_);
}

std::string to_pretty_text(const Value& v) {
  Writer w(true);
  w.value(v);
  return w.text();
}

std::string to_compact_text(const Value& v) {
  Writer w(false);
  w.value(v);
  return w.text();
}

}  // namespace brinvalk::core::json
