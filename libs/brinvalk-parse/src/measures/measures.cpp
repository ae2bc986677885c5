#include "brinvalk/parse/measures.hpp"

#include <unicode/ucasemap.h>
#include <xxhash.h>

#include <array>
#include <new>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/syllables.hpp"

namespace brinvalk::parse {
namespace {

// Full Unicode lower-casing.
void append_lower(std::string& out, std::string_view word) {
  const std::size_t at = out.size();
  out.append(word);
  unsigned char seen = 0;  // all bytes or-ed: ASCII when the top bit stays clear
  for (std::size_t i = at; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    seen |= c;
    out[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
  }
  if (seen < 0x80) return;
  out.resize(at);
  thread_local UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    return m;
  }();
  out.resize(at + word.size() * 3 + 8);
  UErrorCode status = U_ZERO_ERROR;
  auto n = ucasemap_utf8ToLower(map, out.data() + at, std::int32_t(out.size() - at), word.data(),
                                std::int32_t(word.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(at + std::size_t(n));
    status = U_ZERO_ERROR;
    n = ucasemap_utf8ToLower(map, out.data() + at, n, word.data(), std::int32_t(word.size()), &status);
  }
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    out.resize(at);
    out.append(word);
    return;
  }
  out.resize(at + std::size_t(n));
}

std::string hash_hex(std::string_view normalized) {
  if (normalized.empty()) return {};
  XXH128_hash_t h = XXH3_128bits(normalized.data(), normalized.size());
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return std::string(buf, 32);
}

// Bit i of byte value v, spread to byte i of a 64-bit word.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned i = 0; i < 8; ++i)
      if (v & (1u << i)) t[v] |= std::uint64_t(1) << (8 * i);
  return t;
}();

// Counts, per bit position, the features whose hash has that bit set: eight
// byte-wide counters per word, folded into wide counters every 255 features.
class BitCounter {
 public:
  void add(std::uint64_t h) {
    for (int k = 0; k < 8; ++k) lanes_[k] += kSpread[(h >> (8 * k)) & 0xFF];
    if (++pending_ == 255) fold();
  }
  // Bit i is set when more than half of the features had it set.
  std::uint64_t majority() {
    fold();
    std::uint64_t out = 0;
    for (int i = 0; i < 64; ++i)
      if (2 * ones_[i] > total_) out |= std::uint64_t(1) << i;
    return out;
  }

 private:
  void fold() {
    for (int k = 0; k < 8; ++k) {
      for (int j = 0; j < 8; ++j) ones_[8 * k + j] += (lanes_[k] >> (8 * j)) & 0xFF;
      lanes_[k] = 0;
    }
    total_ += pending_;
    pending_ = 0;
  }
  std::uint64_t lanes_[8] = {};
  std::uint64_t ones_[64] = {};
  std::uint64_t total_ = 0;
  std::uint32_t pending_ = 0;
};

// A text's words lower-cased and joined by single spaces, their number and,
// when asked for, the SimHash of their three-word shingles (of all of them
// as one feature when there are fewer than three) and the words holding a
// letter with their syllables. The shingles are the
// joined text's spans from one word to the word after next, hashed as each
// is complete.
struct NormalizedWords {
  std::string joined;
  std::uint64_t count = 0;
  std::uint64_t simhash = 0;
  std::uint64_t letter_words = 0, syllables = 0;
};

NormalizedWords normalize_words(std::string_view text, bool with_simhash, bool with_syllables) {
  NormalizedWords out;
  std::string& joined = out.joined;
  // Sized once: this runs over every page's whole text. The words fit in
  // it unless lower-casing lengthens them or two words touch.
  joined.reserve(text.size());
  BitCounter bits;
  auto add = [&](std::size_t from) { bits.add(XXH3_64bits(joined.data() + from, joined.size() - from)); };
  std::size_t before_last = 0, last = 0;  // where the two words before this one start
  for (const auto& w : core::words(text)) {
    ++out.count;
    if (with_syllables && w.alphabetic) {
      ++out.letter_words;
      out.syllables += core::syllable_count(w.text);
    }
    if (!joined.empty()) joined += ' ';
    const std::size_t at = joined.size();
    append_lower(joined, w.text);
    if (with_simhash && out.count >= 3) add(before_last);
    before_last = last;
    last = at;
  }
  if (with_simhash && out.count > 0) {
    if (out.count < 3) add(0);
    out.simhash = bits.majority();
  }
  return out;
}

}  // namespace

std::uint64_t count_words(std::string_view text) { return static_cast<std::uint64_t>(core::word_count(text)); }

std::uint64_t count_sentences(std::string_view text) {
  std::uint64_t n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    for (const auto& sentence : core::sentences(line)) {
      (void)sentence;
      ++n;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return n;
}

std::string normalize_for_hash(std::string_view text) { return normalize_words(text, false, false).joined; }

std::string compute_content_hash(std::string_view text) { return hash_hex(normalize_for_hash(text)); }

std::uint64_t compute_simhash(std::string_view text) { return normalize_words(text, true, false).simhash; }

TextMeasures measure_text(std::string_view text, bool with_syllables) {
  TextMeasures m;
  auto words = normalize_words(text, true, with_syllables);
  m.word_count = words.count;
  m.sentence_count = count_sentences(text);
  m.content_hash = hash_hex(words.joined);
  m.simhash = words.simhash;
  m.letter_words = words.letter_words;
  m.syllables = words.syllables;
  return m;
}

}  // namespace brinvalk::parse
