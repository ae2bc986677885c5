// Word and sentence segmentation by the default Unicode boundaries.
//
// ICU's break iterators cost about 30 ns a byte, too slow for every page of a
// crawl, so text made of ASCII and common Latin-1 characters is segmented
// here by the same rules; any stretch holding another character goes to ICU.
// A stretch is cut where the rules always break and look no further: words
// before each run of spaces, sentences after each paragraph separator.
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <array>
#include <memory>

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "text/unicode.hpp"

namespace brinvalk::analysis::text {
namespace {

using core::utf8_next;

// Word-break classes of the characters handled here.
enum class Wb : std::uint8_t {
  Other, CR, LF, Newline, WSegSpace, ALetter, Numeric, MidNum, MidNumLet, SingleQuote, ExtendNumLet, Foreign,
};
// Sentence-break classes.
enum class Sb : std::uint8_t {
  Other, CR, LF, Sep, Sp, Lower, Upper, Numeric, ATerm, STerm, SContinue, Close, Foreign,
};

struct Classes {
  Wb wb;
  Sb sb;
  bool alpha = false;  // alphabetic; numbers are the Numeric class
};

constexpr Classes ascii_classes(unsigned char c) {
  if (c == '\r') return {Wb::CR, Sb::CR};
  if (c == '\n') return {Wb::LF, Sb::LF};
  if (c == 0x0B || c == 0x0C) return {Wb::Newline, Sb::Sp};
  if (c == '\t') return {Wb::Other, Sb::Sp};
  if (c == ' ') return {Wb::WSegSpace, Sb::Sp};
  if (c >= 'a' && c <= 'z') return {Wb::ALetter, Sb::Lower, true};
  if (c >= 'A' && c <= 'Z') return {Wb::ALetter, Sb::Upper, true};
  if (c >= '0' && c <= '9') return {Wb::Numeric, Sb::Numeric};
  switch (c) {
    case '.': return {Wb::MidNumLet, Sb::ATerm};
    case '!': case '?': return {Wb::Other, Sb::STerm};
    case ',': return {Wb::MidNum, Sb::SContinue};
    case ';': return {Wb::MidNum, Sb::Other};
    case ':': return {Wb::Other, Sb::SContinue};  // ICU keeps ':' out of MidLetter
    case '-': return {Wb::Other, Sb::SContinue};
    case '\'': return {Wb::SingleQuote, Sb::Close};
    case '"': return {Wb::Other, Sb::Close};
    case '(': case ')': case '[': case ']': case '{': case '}': return {Wb::Other, Sb::Close};
    case '_': return {Wb::ExtendNumLet, Sb::Other};
    case '@': return {Wb::ALetter, Sb::Other};  // as ICU, which keeps e-mail addresses whole
    default: return {Wb::Other, Sb::Other};
  }
}

constexpr auto kAscii = [] {
  std::array<Classes, 128> t{};
  for (unsigned c = 0; c < 128; ++c) t[c] = ascii_classes(static_cast<unsigned char>(c));
  return t;
}();

Classes classes_of(char32_t cp) {
  if (cp < 0x80) return kAscii[cp];
  if (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7)
    return {Wb::ALetter, cp <= 0xDE ? Sb::Upper : Sb::Lower, true};
  switch (cp) {
    case 0xA0: return {Wb::Other, Sb::Sp};
    case 0xAB: case 0xBB: case 0x201C: case 0x201D: return {Wb::Other, Sb::Close};
    case 0x2018: case 0x2019: return {Wb::MidNumLet, Sb::Close};
    case 0x2013: case 0x2014: return {Wb::Other, Sb::SContinue};
    case 0x2026: case 0xA9: case 0xAE: case 0x2022: case 0xB0: return {Wb::Other, Sb::Other};
    default: return {Wb::Foreign, Sb::Foreign};
  }
}

// The decoded stretch being segmented: one entry per character, plus the
// byte offset after the last.
struct Decoded {
  std::vector<std::uint32_t> offset;
  std::vector<Classes> cls;
  std::vector<char32_t> cp;

  void decode(std::string_view s) {
    offset.clear(), cls.clear(), cp.clear();
    std::size_t i = 0;
    while (i < s.size()) {
      offset.push_back(static_cast<std::uint32_t>(i));
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        cp.push_back(b);
        cls.push_back(kAscii[b]);
        ++i;
        continue;
      }
      const std::size_t before = i;
      const char32_t c = utf8_next(s, i);
      cp.push_back(c);
      // An invalid sequence is left to ICU, which decides how many bytes it spans.
      cls.push_back(c == 0xFFFD && i == before + 1 ? Classes{Wb::Foreign, Sb::Foreign} : classes_of(c));
    }
    offset.push_back(static_cast<std::uint32_t>(s.size()));
  }
  std::size_t size() const { return cls.size(); }
};

Decoded& scratch() {
  thread_local Decoded d;
  return d;
}

struct IcuIterators {
  std::unique_ptr<icu::BreakIterator> word, sentence;
};

icu::BreakIterator* icu_iterator(bool words) {
  thread_local IcuIterators its;
  auto& it = words ? its.word : its.sentence;
  if (!it) {
    UErrorCode st = U_ZERO_ERROR;
    it.reset(words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), st)
                   : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) it.reset();
  }
  return it.get();
}

// Calls f(begin, end) for each ICU segment of s[begin, end), offsets into s.
template <class F>
void icu_segments(bool words, std::string_view s, std::size_t begin, std::size_t end, F&& f) {
  icu::BreakIterator* bi = icu_iterator(words);
  if (!bi) {
    f(begin, end);
    return;
  }
  UErrorCode st = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data() + begin, static_cast<int64_t>(end - begin), &st);
  if (U_FAILURE(st)) {
    f(begin, end);
    return;
  }
  bi->setText(ut, st);
  std::int32_t from = bi->first();
  for (std::int32_t to = bi->next(); to != icu::BreakIterator::DONE; from = to, to = bi->next())
    f(begin + static_cast<std::size_t>(from), begin + static_cast<std::size_t>(to));
  utext_close(ut);
}

// --- words -------------------------------------------------------------------

bool ah(Wb c) { return c == Wb::ALetter; }
bool mid_num_let_q(Wb c) { return c == Wb::MidNumLet || c == Wb::SingleQuote; }

// Whether the rules break between characters k - 1 and k of [lo, hi).
bool word_break_at(const std::vector<Classes>& cls, std::size_t lo, std::size_t hi, std::size_t k) {
  const Wb a = cls[k - 1].wb, b = cls[k].wb;
  auto at = [&](std::size_t i) { return cls[i].wb; };
  if (a == Wb::CR && b == Wb::LF) return false;
  if (a == Wb::CR || a == Wb::LF || a == Wb::Newline || b == Wb::CR || b == Wb::LF || b == Wb::Newline) return true;
  if (a == Wb::WSegSpace && b == Wb::WSegSpace) return false;
  if (ah(a) && ah(b)) return false;
  if (ah(a) && mid_num_let_q(b) && k + 1 < hi && ah(at(k + 1))) return false;
  if (k >= lo + 2 && ah(at(k - 2)) && mid_num_let_q(a) && ah(b)) return false;
  if (a == Wb::Numeric && b == Wb::Numeric) return false;
  if ((ah(a) && b == Wb::Numeric) || (a == Wb::Numeric && ah(b))) return false;
  if (k >= lo + 2 && at(k - 2) == Wb::Numeric && (a == Wb::MidNum || mid_num_let_q(a)) && b == Wb::Numeric)
    return false;
  if (a == Wb::Numeric && (b == Wb::MidNum || mid_num_let_q(b)) && k + 1 < hi && at(k + 1) == Wb::Numeric)
    return false;
  if ((ah(a) || a == Wb::Numeric || a == Wb::ExtendNumLet) && b == Wb::ExtendNumLet) return false;
  if (a == Wb::ExtendNumLet && (ah(b) || b == Wb::Numeric)) return false;
  return true;
}

void push_word(std::string_view s, std::size_t begin, std::size_t end, std::vector<WordSpan>& out) {
  bool alnum = false, alpha = false;
  for (std::size_t i = begin; i < end && !alpha;) {
    const char32_t c = utf8_next(s, i);
    if (is_alphabetic_cp(c)) alpha = alnum = true;
    else if (!alnum && is_alnum_cp(c)) alnum = true;
  }
  if (alnum) out.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), alpha});
}

// --- sentences ---------------------------------------------------------------

bool para_sep(Sb c) { return c == Sb::CR || c == Sb::LF || c == Sb::Sep; }
bool sa_term(Sb c) { return c == Sb::ATerm || c == Sb::STerm; }

// Segments [lo, hi) (ending at a paragraph end or the text's end) into
// sentences; f(begin, end) in character indexes.
template <class F>
void fast_sentences(const std::vector<Classes>& cls, std::size_t lo, std::size_t hi, F&& f) {
  auto at = [&](std::size_t i) { return cls[i].sb; };
  std::size_t start = lo;
  std::size_t i = lo;
  while (i < hi) {
    const Sb c = at(i);
    if (para_sep(c)) {
      i += (c == Sb::CR && i + 1 < hi && at(i + 1) == Sb::LF) ? 2 : 1;
      f(start, i);
      start = i;
      continue;
    }
    if (!sa_term(c)) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (c == Sb::ATerm && j < hi) {
      if (at(j) == Sb::Numeric) {  // 3.5
        i = j;
        continue;
      }
      if (i > lo && (at(i - 1) == Sb::Upper || at(i - 1) == Sb::Lower) && at(j) == Sb::Upper) {  // U.S.
        i = j;
        continue;
      }
    }
    while (j < hi && at(j) == Sb::Close) ++j;
    while (j < hi && at(j) == Sb::Sp) ++j;
    if (j < hi && para_sep(at(j))) {
      j += (at(j) == Sb::CR && j + 1 < hi && at(j + 1) == Sb::LF) ? 2 : 1;
      f(start, j);
      start = i = j;
      continue;
    }
    if (j < hi && (at(j) == Sb::SContinue || sa_term(at(j)))) {
      i = j;
      continue;
    }
    if (c == Sb::ATerm) {
      std::size_t k = j;
      while (k < hi) {
        const Sb x = at(k);
        if (x == Sb::Lower || x == Sb::Upper || para_sep(x) || sa_term(x)) break;
        ++k;
      }
      if (k < hi && at(k) == Sb::Lower) {  // "e.g. the"
        i = j;
        continue;
      }
    }
    if (j >= hi) break;
    f(start, j);
    start = i = j;
  }
  if (start < hi) f(start, hi);
}

}  // namespace

void segment_words(std::string_view s, std::vector<WordSpan>& out) {
  Decoded& d = scratch();
  d.decode(s);
  const std::size_t n = d.size();
  std::size_t lo = 0;
  while (lo < n) {
    // The stretch runs to the start of the next run of spaces after its first
    // non-space, unless a foreign character (a combining mark, say) stands
    // before that run and may join it.
    std::size_t hi = lo;
    bool foreign = false;
    for (;;) {
      while (hi < n && d.cls[hi].wb == Wb::WSegSpace) ++hi;
      while (hi < n && d.cls[hi].wb != Wb::WSegSpace) foreign |= d.cls[hi++].wb == Wb::Foreign;
      if (hi == n || d.cls[hi - 1].wb != Wb::Foreign) break;
    }
    if (foreign) {
      icu_segments(true, s, d.offset[lo], d.offset[hi],
                   [&](std::size_t b, std::size_t e) { push_word(s, b, e, out); });
    } else {
      std::size_t seg = lo;
      bool alnum = false, alpha = false;
      for (std::size_t k = lo; k < hi; ++k) {
        if (k > seg && word_break_at(d.cls, lo, hi, k)) {
          if (alnum) out.push_back({d.offset[seg], d.offset[k], alpha});
          seg = k, alnum = alpha = false;
        }
        if (d.cls[k].alpha) alnum = alpha = true;
        else if (d.cls[k].wb == Wb::Numeric) alnum = true;
      }
      if (alnum && seg < hi) out.push_back({d.offset[seg], d.offset[hi], alpha});
    }
    lo = hi;
  }
}

std::vector<std::string_view> text_words(std::string_view text) {
  std::vector<WordSpan> spans;
  segment_words(text, spans);
  std::vector<std::string_view> words;
  words.reserve(spans.size());
  for (const auto& w : spans) words.push_back(text.substr(w.begin, w.end - w.begin));
  return words;
}

std::size_t count_words(std::string_view text) {
  thread_local std::vector<WordSpan> spans;
  spans.clear();
  segment_words(text, spans);
  return spans.size();
}

std::size_t count_sentence_segments(std::string_view s) {
  Decoded& d = scratch();
  d.decode(s);
  const std::size_t n = d.size();
  std::size_t count = 0;
  auto has_alnum_chars = [&](std::size_t b, std::size_t e) {  // character indexes
    for (std::size_t k = b; k < e; ++k)
      if (d.cls[k].sb == Sb::Lower || d.cls[k].sb == Sb::Upper || d.cls[k].sb == Sb::Numeric) return true;
    return false;
  };
  auto has_alnum_bytes = [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e;)
      if (is_alnum_cp(utf8_next(s, i))) return true;
    return false;
  };
  std::size_t lo = 0;
  while (lo < n) {
    // A paragraph ends after its separator (CR LF counts as one).
    std::size_t hi = lo;
    bool foreign = false;
    while (hi < n && !para_sep(d.cls[hi].sb)) foreign |= d.cls[hi++].sb == Sb::Foreign;
    if (hi < n) hi += (d.cls[hi].sb == Sb::CR && hi + 1 < n && d.cls[hi + 1].sb == Sb::LF) ? 2 : 1;
    if (foreign) {
      icu_segments(false, s, d.offset[lo], d.offset[hi],
                   [&](std::size_t b, std::size_t e) { count += has_alnum_bytes(b, e); });
    } else {
      fast_sentences(d.cls, lo, hi, [&](std::size_t b, std::size_t e) { count += has_alnum_chars(b, e); });
    }
    lo = hi;
  }
  return count;
}

}  // namespace brinvalk::analysis::text
