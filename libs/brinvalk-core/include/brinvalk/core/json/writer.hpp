#pragma once
// JSON text writer: pretty (two spaces a level, ": " after keys, no newline
// after the last bracket) or compact (no whitespace). Strings are escaped as
// the records' files expect; non-ASCII, "/" and DEL are written as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/error.hpp"
#include "brinvalk/core/json/value.hpp"

namespace brinvalk::core::json {

class Writer {
 public:
  // For a shown document (never read back), non_finite_as_null writes a
  // number that is not finite as null instead of failing.
  explicit Writer(bool pretty, bool non_finite_as_null = false)
      : pretty_(pretty), non_finite_as_null_(non_finite_as_null) {
    out_.reserve(128);
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void uint(std::uint64_t v);
  void sint(std::int64_t v);
  // Non-finite values are written as null by optional fields and by a
  // shown document; elsewhere the write fails, since null could not be read
  // back.
  void f64(double v);
  void f32(float v);
  void string(std::string_view s);
  void value(const Value& v);

  // Records the first failure; later output is still produced but unused.
  void fail(std::string message);
  bool failed() const { return error_.has_value(); }
  std::string_view current_key() const { return last_key_; }

  Result<std::string> take();
  const std::string& text() const { return out_; }

 private:
  void open(char c);
  void close(char c);
  void before_value();
  void newline_indent();

  struct Level {
    bool first = true;
  };
  bool pretty_;
  bool non_finite_as_null_;
  bool after_key_ = false;
  std::string out_;
  std::vector<Level> levels_;
  std::string_view last_key_;  // keys outlive the write: descriptor tables or the written value
  std::optional<Error> error_;
};

void append_escaped(std::string& out, std::string_view s);
// The escaped characters without the quotes: a long text escaped piece by piece.
void append_escaped_chars(std::string& out, std::string_view s);

std::string to_pretty_text(const Value& v);
std::string to_compact_text(const Value& v);

}  // namespace brinvalk::core::json
