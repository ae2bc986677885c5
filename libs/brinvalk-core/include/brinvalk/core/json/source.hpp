#pragma once
// Where record readers take their values from: JSON text (errors carry line
// and column) or an already parsed Value (no positions, last duplicate key
// wins). Every reading rule and message of the records lives behind this
// one interface, so both paths share the record code.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/error.hpp"
#include "brinvalk/core/json/value.hpp"

namespace brinvalk::core::json {

enum class Form : std::uint8_t { Object, Array };

class Source {
 public:
  virtual ~Source() = default;
  virtual bool is_text() const = 0;
  // How a null met where another type was expected is described.
  virtual std::string_view null_word() const { return "null"; }

  // Scalars. Each returns false with `error` set on failure.
  virtual bool read_bool(bool& out) = 0;
  // An integer from 0 to max; `expected` names the kind ("u32", "usize", …).
  virtual bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) = 0;
  virtual bool read_i64(std::int64_t& out, std::string_view expected) = 0;
  // Any number, integers included.
  virtual bool read_f64(double& out, std::string_view expected) = 0;
  virtual bool read_string(std::string& out, std::string_view expected) = 0;
  // Consumes a null when one is next.
  virtual bool take_null(bool& was_null) = 0;
  // The data of a variant without data: null only.
  virtual bool read_unit() = 0;

  // Objects and arrays. begin() refuses other types with the invalid-type
  // error naming `expected`.
  virtual bool begin(Form& form, std::string_view expected, bool object_ok, bool array_ok) = 0;
  // The next key (valid until the next call); has=false at the end.
  virtual bool next_key(bool& has, std::string_view& key) = 0;
  virtual bool colon() = 0;
  virtual bool end_object() = 0;
  virtual bool next_element(bool& has) = 0;
  // Ends an array of which `read_count` elements were read; extra elements
  // fail ("trailing characters" from text, an invalid length from a value).
  virtual bool end_array(std::size_t read_count) = 0;
  // Skips the next value whatever it is (it must be well-formed).
  virtual bool skip() = 0;
  // Reads the next value as a tree; keep_duplicates keeps repeated keys
  // (buffered content of tagged records) instead of merging them.
  virtual bool read_value(Value& out, bool keep_duplicates) = 0;

  // Enumerations: a word as a string, or an object with one member whose key
  // is the word (with_data: the member's value follows).
  virtual bool begin_enum(std::span<const std::string_view> words, std::size_t& index, bool& with_data) = 0;
  virtual bool end_enum(bool with_data) = 0;
  // The tag of an internally tagged record: a string naming a variant.
  virtual bool read_identifier(std::span<const std::string_view> words, std::size_t& index) = 0;

  // Fails with `message`, positioned where the reader stands (text).
  virtual bool fail(std::string message) = 0;
  // Takes over an error from a nested read that has no position yet.
  virtual bool adopt(Error e) = 0;

  Error error;
};

// "unknown variant `w`, expected …" with the word list in serde's wording.
std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> words);
// The value-met descriptions of reading errors.
std::string describe_string(std::string_view s);  // string "…"
std::string describe_float(double v);             // floating point `1.5`
std::string describe_value(const Value& v, std::string_view null_word = "null");  // null, boolean `true`, sequence, …

// What a text reader lets through that it refuses by default, for readers
// that only look for a message's id once the strict read has failed.
struct Leniency {
  // A surrogate escape that forms no pair, which RFC 8259's grammar admits,
  // reads as U+FFFD.
  bool lone_surrogates = false;
  // A number beyond a double's range, which the grammar admits too, reads as
  // an infinity.
  bool huge_numbers = false;
  // Bytes of a string that are not UTF-8 read as U+FFFD.
  bool bad_utf8 = false;
  // skip() takes values nested past the depth limit (it keeps no call stack).
  bool any_depth = false;
};

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text, Leniency leniency = {});
  bool is_text() const override { return true; }
  // Only whitespace may follow the value.
  bool finish();

  bool read_bool(bool& out) override;
  bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) override;
  bool read_i64(std::int64_t& out, std::string_view expected) override;
  bool read_f64(double& out, std::string_view expected) override;
  bool read_string(std::string& out, std::string_view expected) override;
  bool take_null(bool& was_null) override;
  bool read_unit() override;
  bool begin(Form& form, std::string_view expected, bool object_ok, bool array_ok) override;
  bool next_key(bool& has, std::string_view& key) override;
  bool colon() override;
  bool end_object() override;
  bool next_element(bool& has) override;
  bool end_array(std::size_t read_count) override;
  bool skip() override;
  bool read_value(Value& out, bool keep_duplicates) override;
  bool begin_enum(std::span<const std::string_view> words, std::size_t& index, bool& with_data) override;
  bool end_enum(bool with_data) override;
  bool read_identifier(std::span<const std::string_view> words, std::size_t& index) override;
  bool fail(std::string message) override;
  bool adopt(Error e) override;

 private:
  struct Number {
    enum Kind : std::uint8_t { U64, I64, F64 } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  int peek();  // skips whitespace; -1 at the end
  bool error_at(std::string message, std::size_t index);
  bool error_here(std::string message) { return error_at(std::move(message), pos()); }
  bool peek_error(std::string message);
  std::size_t pos() const { return static_cast<std::size_t>(p_ - b_); }
  bool parse_ident(std::string_view rest);
  bool parse_number(bool positive, Number& n);
  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool decode_hex(std::uint16_t& n);
  bool invalid_type_at_peek(std::string_view expected);
  bool enter();  // depth check before an object or array is opened
  bool read_any(Value& out, bool keep_duplicates);
  bool match_word(std::string_view word, std::span<const std::string_view> words, std::size_t& index);

  const char* b_;
  const char* p_;
  const char* e_;
  Leniency lenient_;
  int remaining_depth_ = 128;
  std::vector<char> first_;  // per open object/array: no member read yet
  std::string scratch_;
};

class ValueSource final : public Source {
 public:
  // content: the value is buffered content of a tagged record; arrays that
  // are too long then fail with "expected N elements in sequence".
  // null_word: the MCP argument readers call a null "unit value", files "null".
  explicit ValueSource(const Value& root, bool content = false, std::string_view null_word = "null")
      : cur_(&root), content_(content), null_word_(null_word) {}
  bool is_text() const override { return false; }
  std::string_view null_word() const override { return null_word_; }

  bool read_bool(bool& out) override;
  bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) override;
  bool read_i64(std::int64_t& out, std::string_view expected) override;
  bool read_f64(double& out, std::string_view expected) override;
  bool read_string(std::string& out, std::string_view expected) override;
  bool take_null(bool& was_null) override;
  bool read_unit() override;
  bool begin(Form& form, std::string_view expected, bool object_ok, bool array_ok) override;
  bool next_key(bool& has, std::string_view& key) override;
  bool colon() override { return true; }
  bool end_object() override;
  bool next_element(bool& has) override;
  bool end_array(std::size_t read_count) override;
  bool skip() override;
  bool read_value(Value& out, bool keep_duplicates) override;
  bool begin_enum(std::span<const std::string_view> words, std::size_t& index, bool& with_data) override;
  bool end_enum(bool) override { return true; }
  bool read_identifier(std::span<const std::string_view> words, std::size_t& index) override;
  bool fail(std::string message) override;
  bool adopt(Error e) override;

 private:
  const Value* take();
  bool invalid_type(const Value& v, std::string_view expected);
  struct Frame {
    const Value* container;
    std::size_t next = 0;
  };
  const Value* cur_;
  bool content_;
  std::string_view null_word_;
  std::vector<Frame> frames_;
};

}  // namespace brinvalk::core::json
