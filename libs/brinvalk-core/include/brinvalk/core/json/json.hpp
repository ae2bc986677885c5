#pragma once
// The JSON entry points every record uses.
//   auto cfg = json::from_text<CrawlConfig>(text);      // errors with line and column
//   auto spec = json::from_value<ExportSpec>(value);    // errors without position
//   auto text = json::to_pretty(cfg);                   // files
//   auto compact = json::to_compact(cfg);               // stored copies
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/json/codec.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/json/error.hpp"
#include "brinvalk/core/json/record.hpp"
#include "brinvalk/core/json/source.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/json/writer.hpp"

namespace brinvalk::core::json {

template <class T>
Result<T> from_text(std::string_view text) {
  TextSource s(text);
  T v{};
  if (!Codec<T>::read(s, v) || !s.finish()) return tl::unexpected(std::move(s.error));
  return v;
}

template <class T>
Result<T> from_value(const Value& value, std::string_view null_word = "null") {
  ValueSource s(value, false, null_word);
  T v{};
  if (!Codec<T>::read(s, v)) return tl::unexpected(std::move(s.error));
  return v;
}

template <class T>
Result<std::string> to_pretty(const T& v) {
  Writer w(true);
  Codec<T>::write(w, v);
  return w.take();
}

// A document for people and programs to read, not to be read back as the
// record: a number that is not finite is written as null.
template <class T>
Result<std::string> to_pretty_shown(const T& v) {
  Writer w(true, true);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
Result<std::string> to_compact(const T& v) {
  Writer w(false);
  Codec<T>::write(w, v);
  return w.take();
}

// Parses any JSON text into a tree (a repeated key keeps its first place and
// takes the last value).
Result<Value> parse(std::string_view text);
// The same, but a repeated key stays a member of its own each time, for
// readers that refuse repeats (repeated_key).
Result<Value> parse_keeping_repeats(std::string_view text);
// The same, but a surrogate escape that forms no pair reads as U+FFFD: the
// text is well-formed JSON by RFC 8259 though it is no Unicode text.
Result<Value> parse_keeping_repeats_and_lone_surrogates(std::string_view text);
// The same, but a number beyond a double's range (1e400) reads as an
// infinity: the grammar admits it though no number type holds it.
Result<Value> parse_keeping_repeats_and_huge_numbers(std::string_view text);
// The first key that an object of the tree repeats, depth first; none when
// every object's keys are unique.
std::optional<std::string> repeated_key(const Value& v);

template <class T>
Result<Value> to_value(const T& v) {
  auto text = to_compact(v);
  if (!text) return tl::unexpected(text.error());
  return parse(*text);
}

}  // namespace brinvalk::core::json
