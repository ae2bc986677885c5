/*
 * Changes the case of UTF-8 text through ICU, or by the ASCII mapping when no byte is above 0x7F
 * or ICU fails.
 */
#include <unicode/ucasemap.h>

#include <memory>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

namespace {

using CaseMapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string mapped(std::string_view text, CaseMapFn map, std::string (*ascii)(std::string_view)) {
  bool plain = true;
  for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) return ascii(text);
  UErrorCode st = U_ZERO_ERROR;
  // One case map per thread, opened at its first non-ASCII text; if that fails, the thread stays
  // with the ASCII mapping.
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> cm(ucasemap_open("", 0, &st), &ucasemap_close);
  if (!cm) return ascii(text);
  // Mapped text can be longer in bytes than its source. On overflow ICU returns the full length,
  // so the second attempt has room.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU does nothing when handed a status that already holds a failure, so each attempt starts
    // clean.
    st = U_ZERO_ERROR;
    const int32_t n = map(cm.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                          static_cast<int32_t>(text.size()), &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(st)) return ascii(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return ascii(text);
}

}  // namespace

std::string utf8_lowercase(std::string_view text) { return mapped(text, ucasemap_utf8ToLower, ascii_lowercase); }
std::string utf8_uppercase(std::string_view text) { return mapped(text, ucasemap_utf8ToUpper, ascii_uppercase); }

}  // namespace brinvalk::core
