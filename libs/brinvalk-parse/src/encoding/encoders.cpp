// The Encoding Standard's encoders, for the one place text goes back into a
// document's own encoding: the query of a URL written in that document.
#include <algorithm>
#include <optional>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/encoding.hpp"
#include "encoding/encodings.hpp"
#include "encoding/indexes.hpp"

namespace brinvalk::parse {

namespace {

namespace ix = encoding_index;

// The first pointer at or after `from` whose code point is `cp`.
template <class T, std::size_t N>
std::optional<std::uint32_t> index_pointer(const T (&index)[N], char32_t cp, std::size_t from = 0) {
  for (std::size_t i = from; i < N; ++i)
    if (static_cast<char32_t>(index[i]) == cp) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

void put(std::string& out, unsigned b) { out.push_back(static_cast<char>(b)); }

// An unencodable code point, as the URL Standard writes it: "&#N;" with
// each of its characters percent-encoded.
void put_error(std::string& out, char32_t cp) {
  out += "%26%23";
  out += std::to_string(static_cast<std::uint32_t>(cp));
  out += "%3B";
}

// A code point of a two-byte index, written as its pointer's row and cell
// (the pointer divided by the row length, and the rest) from their first bytes.
template <std::size_t N>
bool put_row_and_cell(const char16_t (&index)[N], char32_t cp, unsigned row, unsigned lead, unsigned trail,
                      std::string& out) {
  auto p = cp <= 0xFFFF ? index_pointer(index, cp) : std::nullopt;
  if (!p) return false;
  put(out, *p / row + lead);
  put(out, *p % row + trail);
  return true;
}

bool single_byte(const char16_t* table, char32_t cp, std::string& out) {
  for (unsigned i = 0; i < 128; ++i)
    if (table[i] == cp && cp != 0xFFFD) return put(out, 0x80 + i), true;
  return false;
}

bool gb18030(char32_t cp, bool gbk, std::string& out) {
  if (cp == 0xE5E5) return false;
  if (gbk && cp == 0x20AC) return put(out, 0x80), true;
  if (cp <= 0xFFFF)
    if (auto p = index_pointer(ix::kGb18030, cp)) {
      const unsigned trail = *p % 190;
      put(out, *p / 190 + 0x81);
      put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
      return true;
    }
  if (gbk) return false;
  std::uint32_t pointer = 7457;
  if (cp != 0xE7C7) {
    const auto* end = std::end(ix::kGb18030RangeCodePoints);
    const auto* at = std::upper_bound(std::begin(ix::kGb18030RangeCodePoints), end, static_cast<std::uint32_t>(cp));
    const auto i = static_cast<std::size_t>(at - std::begin(ix::kGb18030RangeCodePoints)) - 1;
    pointer = ix::kGb18030RangePointers[i] + static_cast<std::uint32_t>(cp) - ix::kGb18030RangeCodePoints[i];
  }
  put(out, pointer / 12600 + 0x81);
  pointer %= 12600;
  put(out, pointer / 1260 + 0x30);
  pointer %= 1260;
  put(out, pointer / 10 + 0x81);
  put(out, pointer % 10 + 0x30);
  return true;
}

bool big5(char32_t cp, std::string& out) {
  // Pointers below the first lead byte the encoder writes are left out; a
  // few code points take their last pointer.
  constexpr std::size_t kFirst = (0xA1 - 0x81) * 157;
  std::optional<std::uint32_t> p;
  if (cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345) {
    for (std::size_t i = std::size(ix::kBig5); i-- > kFirst;)
      if (ix::kBig5[i] == cp) {
        p = static_cast<std::uint32_t>(i);
        break;
      }
  } else {
    p = index_pointer(ix::kBig5, cp, kFirst);
  }
  if (!p) return false;
  const unsigned trail = *p % 157;
  put(out, *p / 157 + 0x81);
  put(out, trail + (trail < 0x3F ? 0x40 : 0x62));
  return true;
}

bool euc_jp(char32_t cp, std::string& out) {
  if (cp == 0xA5) return put(out, 0x5C), true;
  if (cp == 0x203E) return put(out, 0x7E), true;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return put(out, 0x8E), put(out, cp - 0xFF61 + 0xA1), true;
  if (cp == 0x2212) cp = 0xFF0D;
  return put_row_and_cell(ix::kJis0208, cp, 94, 0xA1, 0xA1, out);
}

bool shift_jis(char32_t cp, std::string& out) {
  if (cp == 0x80) return put(out, 0x80), true;
  if (cp == 0xA5) return put(out, 0x5C), true;
  if (cp == 0x203E) return put(out, 0x7E), true;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return put(out, cp - 0xFF61 + 0xA1), true;
  if (cp == 0x2212) cp = 0xFF0D;
  if (cp > 0xFFFF) return false;
  // Pointers 8272 to 8835 (the IBM extensions' second copy) are not written.
  auto p = index_pointer(ix::kJis0208, cp);
  if (p && *p >= 8272 && *p <= 8835) p = index_pointer(ix::kJis0208, cp, 8836);
  if (!p) return false;
  const unsigned lead = *p / 188, trail = *p % 188;
  put(out, lead + (lead < 0x1F ? 0x81 : 0xC1));
  put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
  return true;
}

bool euc_kr(char32_t cp, std::string& out) { return put_row_and_cell(ix::kEucKr, cp, 190, 0x81, 0x41, out); }

// Half-width katakana as ISO-2022-JP writes them: their full-width forms.
constexpr char16_t kKatakana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

// ISO-2022-JP switches between ASCII, Roman and JIS X 0208 with escapes,
// and ends in ASCII.
void iso2022jp(std::string_view text, std::string& out) {
  enum class State { Ascii, Roman, Jis0208 } state = State::Ascii;
  auto to = [&](State s, unsigned b2, unsigned b3) {
    state = s;
    out += "%1B";
    put(out, b2);
    put(out, b3);
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = core::utf8_next(text, i);
    for (;;) {  // a code point the state cannot hold is tried again after the switch
      const bool ascii = cp < 0x80;
      if ((state == State::Ascii || state == State::Roman) && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
        put_error(out, 0xFFFD);
        break;
      }
      if (state == State::Ascii && ascii) {
        put(out, cp);
        break;
      }
      if (state == State::Roman && ((ascii && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
        put(out, cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : cp);
        break;
      }
      if (ascii) {
        to(State::Ascii, '(', 'B');
        continue;
      }
      if (cp == 0xA5 || cp == 0x203E) {
        to(State::Roman, '(', 'J');
        continue;
      }
      char32_t c = cp == 0x2212 ? 0xFF0D : cp;
      if (c >= 0xFF61 && c <= 0xFF9F) c = kKatakana[c - 0xFF61];
      auto p = c <= 0xFFFF ? index_pointer(ix::kJis0208, c) : std::nullopt;
      if (!p) {
        if (state == State::Jis0208) {
          to(State::Ascii, '(', 'B');
          continue;
        }
        put_error(out, cp);
        break;
      }
      if (state != State::Jis0208) {
        to(State::Jis0208, '$', 'B');
        continue;
      }
      put(out, *p / 94 + 0x21);
      put(out, *p % 94 + 0x21);
      break;
    }
  }
  if (state != State::Ascii) to(State::Ascii, '(', 'B');
}

}  // namespace

std::string encode_url_query(Encoding e, std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  switch (e) {
    case Encoding::Utf8:
    case Encoding::Utf16Be:
    case Encoding::Utf16Le:
    case Encoding::Replacement:  // a document's output encoding is UTF-8 then
      return std::string(text);
    case Encoding::Iso2022Jp: iso2022jp(text, out); return out;
    default: break;
  }
  const int table = single_byte_table(e);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = core::utf8_next(text, i);
    if (cp < 0x80) {
      put(out, cp);
      continue;
    }
    bool done = false;
    if (table >= 0) done = single_byte(ix::kSingleByte[table], cp, out);
    else if (e == Encoding::Gbk || e == Encoding::Gb18030) done = gb18030(cp, e == Encoding::Gbk, out);
    else if (e == Encoding::Big5) done = big5(cp, out);
    else if (e == Encoding::EucJp) done = euc_jp(cp, out);
    else if (e == Encoding::ShiftJis) done = shift_jis(cp, out);
    else if (e == Encoding::EucKr) done = euc_kr(cp, out);
    else if (e == Encoding::XUserDefined && cp >= 0xF780 && cp <= 0xF7FF) done = (put(out, cp - 0xF780 + 0x80), true);
    if (!done) put_error(out, cp);
  }
  return out;
}

core::Url::QueryEncoder url_query_encoder(Encoding e) {
  if (e == Encoding::Utf8 || e == Encoding::Utf16Be || e == Encoding::Utf16Le || e == Encoding::Replacement) return {};
  return [e](std::string_view text) { return encode_url_query(e, text); };
}

}  // namespace brinvalk::parse
