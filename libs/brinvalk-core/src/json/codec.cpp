/*
 * Reads and writes paths, dates and weekdays as JSON strings. Each reader takes a string from the
 * source, parses it and assigns the target only on success, so a failed read leaves the old value
 * in place. Parse errors go to the source and write errors to the writer.
 */
#include "brinvalk/core/json/codec.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::json {

bool Codec<std::filesystem::path>::read(Source& s, std::filesystem::path& v) {
  std::string text;
  if (!s.read_string(text, "path string")) return false;
  v = std::filesystem::path(std::move(text));
  return true;
}

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& v) {
  // Binding to std::string relies on a platform whose native path type is char based, such as
  // Linux.
  const std::string& native = v.native();
  // A file name may hold any bytes, but JSON text must be UTF-8. The null still fills the value's
  // place after the failure is recorded.
  if (!is_valid_utf8(native)) {
    w.fail("path contains invalid UTF-8 characters");
    w.null();
    return;
  }
  w.string(native);
}

bool Codec<DateTime>::read(Source& s, DateTime& v) {
  std::string text;
  if (!s.read_string(text, "an RFC 3339 formatted date and time string")) return false;
  auto t = parse_instant(text);
  if (!t) return s.fail(t.error());
  v = *t;
  return true;
}

void Codec<DateTime>::write(Writer& w, const DateTime& v) { w.string(format_instant(v)); }

bool Codec<LocalDateTime>::read(Source& s, LocalDateTime& v) {
  std::string text;
  if (!s.read_string(text, "a formatted date and time string")) return false;
  auto t = parse_local(text);
  if (!t) return s.fail(t.error());
  v = *t;
  return true;
}

void Codec<LocalDateTime>::write(Writer& w, const LocalDateTime& v) { w.string(format_local(v)); }

bool Codec<Weekday>::read(Source& s, Weekday& v) {
  std::string text;
  if (!s.read_string(text, "a string")) return false;
  auto d = parse_weekday(text);
  if (!d) return s.fail(d.error());
  v = *d;
  return true;
}

void Codec<Weekday>::write(Writer& w, Weekday v) { w.string(weekday_word(v)); }

}  // namespace brinvalk::core::json
