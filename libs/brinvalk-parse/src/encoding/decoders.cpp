// Decoders written after the Encoding Standard's algorithms, over its index
// tables. ICU's converters differ from them in many places (windows-1252's
// 0x80-0x9F, Big5's combining pairs, EUC-KR's extended range, gb18030's
// four-byte ranges), so none of them is used here.
#include <algorithm>
#include <cstring>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/encoding.hpp"
#include "encoding/encodings.hpp"
#include "encoding/indexes.hpp"
#include "util.hpp"

namespace brinvalk::parse {
namespace {

namespace idx = encoding_index;

// U+FFFD stands for each malformed sequence. The decoders write it and carry on, so none of them
// reports failure to its caller.
constexpr char32_t kReplacement = 0xFFFD;

inline void emit(std::string& out, char32_t cp) { core::utf8_append(out, cp); }
inline bool is_ascii(unsigned b) { return b < 0x80; }


// The non-ASCII sequence at p[i]: how many bytes it takes (at least one)
// and whether they are one character. A malformed sequence ends before the
// byte that breaks it, which is read again.
struct Utf8Sequence {
  std::size_t len;
  bool valid;
};
// The lead byte fixes how many continuation bytes must follow and the range of the first one;
// later ones may be anything in 0x80-0xBF. The narrowed range after 0xE0 and 0xF0 rejects overlong
// forms, after 0xED surrogates, and after 0xF4 values above U+10FFFF. p[i] must not be ASCII,
// since such a byte would come back as malformed.
Utf8Sequence utf8_sequence_at(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned b = p[i];
  int needed;
  unsigned lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
    needed = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
    needed = 3;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k <= std::size_t(needed); ++k) {
    // Running out of input counts as a break too, so len never reaches past n. E2 82 41 gives {2,
    // false}, and 41 is then read on its own. ED A0 80 gives {1, false}; A0 and 80 then fail one
    // by one, which makes three errors.
    if (i + k >= n || p[i + k] < lower || p[i + k] > upper) return {k, false};
    lower = 0x80, upper = 0xBF;
  }
  return {k, true};
}

std::string decode_utf8(std::string_view in) {
  std::string out;
  // Well-formed input is returned as a plain copy. Otherwise the valid prefix is copied whole and
  // the loop starts at the first bad sequence.
  const std::size_t valid = valid_utf8_prefix(in);
  if (valid == in.size()) return std::string(in);
  out.reserve(in.size());
  out.append(in.data(), valid);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = valid;
  while (i < n) {
    // Copy runs of ASCII at once, found eight bytes at a time.
    const std::size_t run = ascii_run_end(in, i);
    out.append(in.data() + i, run - i);
    i = run;
    if (i == n) break;
    const Utf8Sequence seq = utf8_sequence_at(p, n, i);
    if (seq.valid) out.append(in.data() + i, seq.len);
    else emit(out, kReplacement);
    i += seq.len;
  }
  return out;
}

std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  char32_t lead_surrogate = 0;
  while (i + 1 < n) {
    char32_t cu = big_endian ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i];
    i += 2;
    // A pending lead needs a trail surrogate right after it. Without one it becomes U+FFFD and
    // control falls through to the tests below, where the current unit may itself be a new lead.
    if (lead_surrogate) {
      char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (cu >= 0xDC00 && cu <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        emit(out, 0x10000 + ((lead - 0xD800) << 10) + (cu - 0xDC00));
        continue;
      }
      emit(out, kReplacement);  // the code unit is read again
    }
    if (cu >= 0xD800 && cu <= 0xDBFF) {
      lead_surrogate = cu;
    } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
      emit(out, kReplacement);
    } else {
      emit(out, cu);
    }
  }
  // A dangling byte or lead surrogate at the end is one error.
  if (lead_surrogate || i < n) emit(out, kReplacement);
  return out;
}

// The table must hold 128 entries, for bytes 0x80 to 0xFF. Unmapped bytes need no test, as their
// entries already are U+FFFD.
std::string decode_single_byte(std::string_view in, const char16_t* table) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  for (unsigned char b : in) {
    if (b < 0x80)
      out.push_back(char(b));
    else
      emit(out, table[b - 0x80]);
  }
  return out;
}

// Turns the linear number of a four-byte sequence into a code point. 0 means no mapping, which
// decode_gb18030 writes as U+FFFD.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // From here on the mapping is plain arithmetic: 189000 is U+10000, and 1237575, the last pointer
  // let through, is U+10FFFF.
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  const auto* begin = idx::kGb18030RangePointers;
  const auto* end = begin + std::size(idx::kGb18030RangePointers);
  // Finds the last range that starts at or before the pointer; the distance into it is then added
  // to its first code point. The table must be ascending and its first entry no greater than the
  // smallest pointer, or stepping back by one would leave the table.
  const auto* it = std::upper_bound(begin, end, pointer) - 1;
  auto k = std::size_t(it - begin);
  return idx::kGb18030RangeCodePoints[k] + pointer - *it;
}

std::string decode_gb18030(std::string_view in) {
  std::string out;
  // Two input bytes often become one character of three UTF-8 bytes. This is only a first guess;
  // the string still grows if it needs more.
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  // The pending bytes of a sequence, 0 meaning not seen yet. A later one is set only while the
  // earlier ones are, so the loop tests third before second before first.
  unsigned first = 0, second = 0, third = 0;
  while (i < n) {
    unsigned b = p[i++];
    if (third) {
      if (b < 0x30 || b > 0x39) {
        i -= 3;  // second, third and this byte are read again
        first = second = third = 0;
        emit(out, kReplacement);
        continue;
      }
      // The four bytes are digits of a mixed-radix number with 126, 10, 126 and 10 values each. 90
      // 30 81 30 gives 15 * 12600 = 189000, which is U+10000.
      std::uint32_t pointer = (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                              (third - 0x81) * 10 + b - 0x30;
      first = second = third = 0;
      char32_t cp = gb18030_ranges_code_point(pointer);
      emit(out, cp ? cp : kReplacement);
      continue;
    }
    if (second) {
      if (b >= 0x81 && b <= 0xFE) {
        third = b;
        continue;
      }
      i -= 2;  // second and this byte are read again
      first = second = 0;
      emit(out, kReplacement);
      continue;
    }
    if (first) {
      // A digit in second place can only open a four-byte sequence, because two-byte trails start
      // at 0x40.
      if (b >= 0x30 && b <= 0x39) {
        second = b;
        continue;
      }
      unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
        // 0x7F is not a trail byte, so the offset grows by one beyond it to close the gap: 0x7E is
        // cell 62 and 0x80 is cell 63 of a 190-cell row.
        unsigned offset = b < 0x7F ? 0x40 : 0x41;
        cp = idx::kGb18030[(lead - 0x81) * 190 + (b - offset)];
      }
      if (cp) {
        emit(out, cp);
        continue;
      }
      // An ASCII byte that fails as a trail is read again, so a broken character cannot swallow
      // the markup after it: 81 3C gives U+FFFD and then "<". A non-ASCII one is used up together
      // with its lead under one U+FFFD.
      if (is_ascii(b)) --i;
      emit(out, kReplacement);
      continue;
    }
    if (is_ascii(b)) {
      out.push_back(char(b));
    } else if (b == 0x80) {
      emit(out, 0x20AC);
    } else if (b >= 0x81 && b <= 0xFE) {
      first = b;
    } else {
      emit(out, kReplacement);
    }
  }
  // However many bytes are pending at the end, they make one error: 81 30 81 gives a single
  // U+FFFD.
  if (first || second || third) emit(out, kReplacement);
  return out;
}

std::string decode_big5(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  unsigned lead = 0;
  while (i < n) {
    unsigned b = p[i++];
    if (lead) {
      unsigned l = lead;
      lead = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) {
        // Trails skip 0x7F to 0xA0; the two offsets make the cells continuous, with 0x7E as cell
        // 62 and 0xA1 as cell 63 of 157.
        unsigned offset = b < 0x7F ? 0x40 : 0x62;
        unsigned pointer = (l - 0x81) * 157 + (b - offset);
        // These four pointers stand for a letter and a combining mark, which one table entry
        // cannot hold, so they are answered before the lookup. 88 62 gives 7 * 157 + 34 = 1133,
        // written as U+00CA U+0304. Each continue goes on with the while loop.
        switch (pointer) {
          case 1133: emit(out, 0xCA), emit(out, 0x304); continue;
          case 1135: emit(out, 0xCA), emit(out, 0x30C); continue;
          case 1164: emit(out, 0xEA), emit(out, 0x304); continue;
          case 1166: emit(out, 0xEA), emit(out, 0x30C); continue;
          default: break;
        }
        if (char32_t cp = idx::kBig5[pointer]) {
          emit(out, cp);
          continue;
        }
      }
      if (is_ascii(b)) --i;
      emit(out, kReplacement);
      continue;
    }
    if (is_ascii(b)) {
      out.push_back(char(b));
    } else if (b >= 0x81 && b <= 0xFE) {
      lead = b;
    } else {
      emit(out, kReplacement);
    }
  }
  if (lead) emit(out, kReplacement);
  return out;
}

std::string decode_euc_jp(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  unsigned lead = 0;
  bool jis0212 = false;
  while (i < n) {
    unsigned b = p[i++];
    // 0x8E introduces a single half-width katakana byte: 8E B1 gives U+FF71. This test and the one
    // for 0x8F must precede the general lead handling, which would treat both pairs as errors.
    if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
      lead = 0;
      emit(out, 0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
      // The second byte of a three-byte sequence takes over as lead, and the flag picks the JIS X
      // 0212 table for the third. The new lead is at least 0xA1, so it cannot match 0x8E or 0x8F
      // on the next turn.
      jis0212 = true;
      lead = b;
      continue;
    }
    if (lead) {
      unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
        unsigned pointer = (l - 0xA1) * 94 + b - 0xA1;
        cp = jis0212 ? idx::kJis0212[pointer] : idx::kJis0208[pointer];
      }
      // Cleared on success and failure alike, or the next two-byte character would be looked up in
      // the wrong table.
      jis0212 = false;
      if (cp) {
        emit(out, cp);
        continue;
      }
      if (is_ascii(b)) --i;
      emit(out, kReplacement);
      continue;
    }
    if (is_ascii(b)) {
      out.push_back(char(b));
    } else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      lead = b;
    } else {
      emit(out, kReplacement);
    }
  }
  if (lead) emit(out, kReplacement);
  return out;
}

std::string decode_iso2022jp(std::string_view in) {
  enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  // state says how the next byte is read; output_state is the character set chosen by the last
  // complete escape, to which a broken escape returns.
  State state = Ascii, output_state = Ascii;
  unsigned lead = 0;
  // True from a complete escape until a byte that is not part of another escape, which is how two
  // escapes in a row are noticed.
  bool output_flag = false;
  // i == n stands for end-of-queue; the loop ends once it is consumed in a
  // state that finishes there.
  for (;;) {
    bool eof = i >= n;
    unsigned b = eof ? 0 : p[i];
    // Advances even at the end, leaving i at n + 1. The steps back below count on that to land on
    // end-of-queue or on the escape's lead again.
    ++i;
    switch (state) {
      case Ascii:
      case Roman:
      case Katakana:
      case LeadByte:
        if (eof) return out;
        if (b == 0x1B) {
          state = EscapeStart;
          continue;
        }
        output_flag = false;
        if (state == Ascii && b <= 0x7F && b != 0x0E && b != 0x0F) {
          out.push_back(char(b));
        } else if (state == Roman && b <= 0x7F && b != 0x0E && b != 0x0F) {
          if (b == 0x5C)
            emit(out, 0xA5);
          else if (b == 0x7E)
            emit(out, 0x203E);
          else
            out.push_back(char(b));
        } else if (state == Katakana && b >= 0x21 && b <= 0x5F) {
          emit(out, 0xFF61 - 0x21 + b);
        } else if (state == LeadByte && b >= 0x21 && b <= 0x7E) {
          lead = b;
          state = TrailByte;
        } else {
          emit(out, kReplacement);
        }
        continue;
      case TrailByte:
        if (eof) {
          state = LeadByte;
          --i;  // end-of-queue is read again
          emit(out, kReplacement);
          continue;
        }
        if (b == 0x1B) {
          state = EscapeStart;
          emit(out, kReplacement);
          continue;
        }
        // Both bytes are used up even if the second is wrong, ASCII included, unlike in the other
        // multi-byte decoders here.
        state = LeadByte;
        if (b >= 0x21 && b <= 0x7E) {
          char32_t cp = idx::kJis0208[(lead - 0x21) * 94 + b - 0x21];
          emit(out, cp ? cp : kReplacement);
        } else {
          emit(out, kReplacement);
        }
        continue;
      case EscapeStart:
        if (!eof && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = Escape;
          continue;
        }
        --i;  // this byte (or end-of-queue) is read again
        output_flag = false;
        state = output_state;
        emit(out, kReplacement);
        continue;
      case Escape: {
        unsigned l = lead;
        lead = 0;
        int next = -1;
        if (!eof) {
          if (l == 0x28 && b == 0x42) next = Ascii;
          else if (l == 0x28 && b == 0x4A) next = Roman;
          else if (l == 0x28 && b == 0x49) next = Katakana;
          else if (l == 0x24 && (b == 0x40 || b == 0x42)) next = LeadByte;
        }
        if (next >= 0) {
          state = output_state = State(next);
          // An escape directly after another is an error, though its switch still takes effect:
          // ESC ( B ESC ( J writes one U+FFFD and goes on in Roman.
          bool was = output_flag;
          output_flag = true;
          if (was) emit(out, kReplacement);
          continue;
        }
        // Only the ESC is replaced: in the ASCII state, ESC ( X gives U+FFFD followed by "(X".
        i -= 2;  // the lead and this byte are read again
        output_flag = false;
        state = output_state;
        emit(out, kReplacement);
        continue;
      }
    }
  }
}

std::string decode_shift_jis(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  unsigned lead = 0;
  while (i < n) {
    unsigned b = p[i++];
    if (lead) {
      unsigned l = lead;
      lead = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
        unsigned offset = b < 0x7F ? 0x40 : 0x41;
        // Leads come in two blocks, and the second offset joins them: 0x9F is row 30 and 0xE0 is
        // row 31, each row having 188 cells.
        unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
        unsigned pointer = (l - lead_offset) * 188 + b - offset;
        // This range maps by arithmetic to the private-use code points U+E000 to U+E757, ahead of
        // the table lookup. F0 40 gives 47 * 188 = 8836, hence U+E000.
        if (pointer >= 8836 && pointer <= 10715) {
          emit(out, 0xE000 - 8836 + pointer);
          continue;
        }
        if (char32_t cp = idx::kJis0208[pointer]) {
          emit(out, cp);
          continue;
        }
      }
      if (is_ascii(b)) --i;
      emit(out, kReplacement);
      continue;
    }
    // 0x80 is accepted here as U+0080. It goes through emit because it takes two bytes in UTF-8.
    if (b <= 0x80) {
      emit(out, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      emit(out, 0xFF61 - 0xA1 + b);
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      lead = b;
    } else {
      emit(out, kReplacement);
    }
  }
  if (lead) emit(out, kReplacement);
  return out;
}

std::string decode_euc_kr(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  unsigned lead = 0;
  while (i < n) {
    unsigned b = p[i++];
    if (lead) {
      unsigned l = lead;
      lead = 0;
      // Trails run from 0x41 to 0xFE without a gap, so one offset serves for the 190 cells of a
      // row.
      if (b >= 0x41 && b <= 0xFE) {
        if (char32_t cp = idx::kEucKr[(l - 0x81) * 190 + (b - 0x41)]) {
          emit(out, cp);
          continue;
        }
      }
      if (is_ascii(b)) --i;
      emit(out, kReplacement);
      continue;
    }
    if (is_ascii(b)) {
      out.push_back(char(b));
    } else if (b >= 0x81 && b <= 0xFE) {
      lead = b;
    } else {
      emit(out, kReplacement);
    }
  }
  if (lead) emit(out, kReplacement);
  return out;
}

// Bytes 0x80 to 0xFF become U+F780 to U+F7FF, so each input byte can be recovered from the output.
std::string decode_x_user_defined(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  for (unsigned char b : in) {
    if (b < 0x80)
      out.push_back(char(b));
    else
      emit(out, 0xF780 + b - 0x80);
  }
  return out;
}

// Rows are found by using the Encoding value as an index, so a new enumerator needs its row at the
// same position. The name must equal the one in kLabels exactly, since encoding_for_label joins
// the two tables by it.
struct EncodingInfo {
  Encoding encoding;
  std::string_view name;
  int single_byte_table;  // row of kSingleByte, or -1
};

// In the order of the Encoding enumeration.
constexpr EncodingInfo kEncodings[] = {
    {Encoding::Utf8, "UTF-8", -1},
    {Encoding::Ibm866, "IBM866", 0},
    {Encoding::Iso8859_2, "ISO-8859-2", 1},
    {Encoding::Iso8859_3, "ISO-8859-3", 2},
    {Encoding::Iso8859_4, "ISO-8859-4", 3},
    {Encoding::Iso8859_5, "ISO-8859-5", 4},
    {Encoding::Iso8859_6, "ISO-8859-6", 5},
    {Encoding::Iso8859_7, "ISO-8859-7", 6},
    {Encoding::Iso8859_8, "ISO-8859-8", 7},
    {Encoding::Iso8859_8I, "ISO-8859-8-I", 7},
    {Encoding::Iso8859_10, "ISO-8859-10", 8},
    {Encoding::Iso8859_13, "ISO-8859-13", 9},
    {Encoding::Iso8859_14, "ISO-8859-14", 10},
    {Encoding::Iso8859_15, "ISO-8859-15", 11},
    {Encoding::Iso8859_16, "ISO-8859-16", 12},
    {Encoding::Koi8R, "KOI8-R", 13},
    {Encoding::Koi8U, "KOI8-U", 14},
    {Encoding::Macintosh, "macintosh", 15},
    {Encoding::Windows874, "windows-874", 16},
    {Encoding::Windows1250, "windows-1250", 17},
    {Encoding::Windows1251, "windows-1251", 18},
    {Encoding::Windows1252, "windows-1252", 19},
    {Encoding::Windows1253, "windows-1253", 20},
    {Encoding::Windows1254, "windows-1254", 21},
    {Encoding::Windows1255, "windows-1255", 22},
    {Encoding::Windows1256, "windows-1256", 23},
    {Encoding::Windows1257, "windows-1257", 24},
    {Encoding::Windows1258, "windows-1258", 25},
    {Encoding::XMacCyrillic, "x-mac-cyrillic", 26},
    {Encoding::Gbk, "GBK", -1},
    {Encoding::Gb18030, "gb18030", -1},
    {Encoding::Big5, "Big5", -1},
    {Encoding::EucJp, "EUC-JP", -1},
    {Encoding::Iso2022Jp, "ISO-2022-JP", -1},
    {Encoding::ShiftJis, "Shift_JIS", -1},
    {Encoding::EucKr, "EUC-KR", -1},
    {Encoding::Replacement, "replacement", -1},
    {Encoding::Utf16Be, "UTF-16BE", -1},
    {Encoding::Utf16Le, "UTF-16LE", -1},
    {Encoding::XUserDefined, "x-user-defined", -1},
};

}  // namespace

std::string_view encoding_name(Encoding e) { return kEncodings[std::size_t(e)].name; }

int single_byte_table(Encoding e) { return kEncodings[std::size_t(e)].single_byte_table; }

std::optional<Encoding> encoding_for_label(std::string_view label) {
  label = core::trim_ascii_ws(label);
  if (label.empty() || label.size() > 32) return std::nullopt;
  std::string key = core::ascii_lowercase(label);
  const auto* begin = idx::kLabels;
  const auto* end = begin + std::size(idx::kLabels);
  // The search needs kLabels in strcmp order with lowercase labels, as the key is lowercased
  // first.
  const auto* it = std::lower_bound(begin, end, key, [](const idx::LabelEntry& e, const std::string& k) {
    return std::strcmp(e.label, k.c_str()) < 0;
  });
  // The comparison covers the key's full length, so a label with an embedded NUL, which strcmp
  // reads only in part, is not taken for a shorter one.
  if (it == end || key != it->label) return std::nullopt;
  for (const auto& info : kEncodings)
    if (info.name == it->name) return info.encoding;
  return std::nullopt;
}

std::optional<Encoding> encoding_for_meta_label(std::string_view label) {
  const auto e = encoding_for_label(label);
  // A meta tag that could be read as ASCII bytes cannot sit in UTF-16 text, so the HTML Standard
  // takes such a label as UTF-8. An unknown label, an empty optional, matches neither test and is
  // returned as it is.
  if (e == Encoding::Utf16Le || e == Encoding::Utf16Be) return Encoding::Utf8;
  if (e == Encoding::XUserDefined) return Encoding::Windows1252;
  return e;
}

// Returns the offset of the first malformed or cut-off sequence, or the full size if there is
// none: "abc" followed by E2 82 gives 3.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i = ascii_run_end(bytes, i);
    if (i == n) break;
    const Utf8Sequence seq = utf8_sequence_at(p, n, i);
    if (!seq.valid) break;
    i += seq.len;
  }
  return i;
}

// A byte order mark is not removed: the UTF-8 and UTF-16 decoders pass it on as U+FEFF.
std::string decode_bytes(Encoding e, std::string_view bytes) {
  switch (e) {
    case Encoding::Utf8: return decode_utf8(bytes);
    case Encoding::Utf16Be: return decode_utf16(bytes, true);
    case Encoding::Utf16Le: return decode_utf16(bytes, false);
    case Encoding::Gbk:
    case Encoding::Gb18030: return decode_gb18030(bytes);
    case Encoding::Big5: return decode_big5(bytes);
    case Encoding::EucJp: return decode_euc_jp(bytes);
    case Encoding::Iso2022Jp: return decode_iso2022jp(bytes);
    case Encoding::ShiftJis: return decode_shift_jis(bytes);
    case Encoding::EucKr: return decode_euc_kr(bytes);
    case Encoding::Replacement: return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Encoding::XUserDefined: return decode_x_user_defined(bytes);
    default: break;
  }
  // Reached only by encodings with a table row. One whose row is -1 needs its own case above, or
  // this would index before the first table.
  return decode_single_byte(bytes, idx::kSingleByte[kEncodings[std::size_t(e)].single_byte_table]);
}

}  // namespace brinvalk::parse
