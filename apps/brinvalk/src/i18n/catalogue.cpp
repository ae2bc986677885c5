/*
 * Unpacks length-prefixed translation tables into hash maps and hands out one shared catalogue.
 * catalogue() passes the packed tables to build_catalogue, which runs load_translations on each of
 * them. One cursor walks the packed text, moved by read_number over the lengths and by the loop
 * over the key and text bytes. Malformed input found on the way ends in defect, so callers need no
 * error path.
 */
#include "i18n/catalogue.hpp"

#include <cstdio>
#include <cstdlib>

namespace brinvalk::desktop::i18n {

namespace {

[[noreturn]] void defect(const char* what) {
  std::fprintf(stderr, "brinvalk: internal error: broken translation table (%s)\n", what);
  std::abort();
}

// Decimal digits up to `stop`; each character adds its value minus '0'.
std::size_t read_number(std::string_view packed, std::size_t& at, char stop) {
  auto end = packed.find(stop, at);
  if (end == std::string_view::npos) defect("separator missing");
  std::size_t n = 0;
  for (; at < end; ++at) n = n * 10 + static_cast<std::size_t>(packed[at] - '0');
  at = end + 1;
  return n;
}

bool is_continuation(std::string_view s, std::size_t at) {
  return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

}  // namespace

Table load_translations(std::string_view packed) {
  std::size_t at = 0;
  auto count = read_number(packed, at, ';');
  Table table;
  table.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto key_len = read_number(packed, at, ',');
    auto text_len = read_number(packed, at, ';');
    // The key length is tested first, so the second subtraction cannot wrap below zero.
    // read_number leaves the cursor at packed.size() at most.
    if (key_len > packed.size() - at || text_len > packed.size() - at - key_len) defect("length past the end");
    if (is_continuation(packed, at) || is_continuation(packed, at + key_len) ||
        is_continuation(packed, at + key_len + text_len))
      defect("length inside a character");
    // For "1;1,2;aHi" the cursor is at 6 here, which gives key "a" and text "Hi".
    auto key = packed.substr(at, key_len);
    auto text = packed.substr(at + key_len, text_len);
    table.insert_or_assign(key, text);
    at += key_len + text_len;
  }
  return table;
}

Catalogue build_catalogue(const std::vector<std::pair<std::string_view, std::string_view>>& tables) {
  Catalogue c;
  c.reserve(tables.size());
  for (const auto& [code, packed] : tables) c.insert_or_assign(code, load_translations(packed));
  return c;
}

const Catalogue& catalogue() {
  static const Catalogue c = build_catalogue(packed_tables());
  return c;
}

}  // namespace brinvalk::desktop::i18n
