#include "brinvalk/parse/measures.hpp"

#include <unicode/ucasemap.h>
#include <xxhash.h>

#include <array>
#include <new>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/segment.hpp"

namespace brinvalk::parse {
namespace {

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (const auto& w : core::words(text)) out.push_back(w.text);
  return out;
}

// Full Unicode lower-casing.
void append_lower(std::string& out, std::string_view word) {
  bool ascii = true;
  for (char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    const std::size_t at = out.size();
    out.append(word);
    for (std::size_t i = at; i < out.size(); ++i) out[i] = core::ascii_lower(out[i]);
    return;
  }
  thread_local UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    return m;
  }();
  std::size_t at = out.size();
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

std::uint64_t simhash_of(const std::vector<std::string_view>& lowered) {
  if (lowered.empty()) return 0;
  BitCounter bits;
  auto add = [&](std::string_view feature) { bits.add(XXH3_64bits(feature.data(), feature.size())); };
  std::string feature;
  if (lowered.size() < 3) {
    for (auto w : lowered) {
      if (!feature.empty()) feature += ' ';
      feature += w;
    }
    add(feature);
  } else {
    for (std::size_t i = 0; i + 2 < lowered.size(); ++i) {
      // The words lie in one joined text, one space apart.
      const char* begin = lowered[i].data();
      const char* end = lowered[i + 2].data() + lowered[i + 2].size();
      add(std::string_view(begin, std::size_t(end - begin)));
    }
  }
  return bits.majority();
}

// The lower-cased words joined by spaces, with views of each word in it.
std::string lowered_words(const std::vector<std::string_view>& words, std::vector<std::string_view>* views) {
  // Sized once: this runs over every page's whole text.
  std::size_t bytes = words.size();
  for (auto w : words) bytes += w.size();
  std::string joined;
  joined.reserve(bytes);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(words.size());
  for (auto w : words) {
    if (!joined.empty()) joined += ' ';
    std::size_t at = joined.size();
    append_lower(joined, w);
    spans.emplace_back(at, joined.size() - at);
  }
  if (views) views->reserve(views->size() + spans.size());
  if (views)
    for (auto [at, len] : spans) views->push_back(std::string_view(joined).substr(at, len));
  return joined;
}

}  // namespace

std::uint64_t count_words(std::string_view text) { return words_of(text).size(); }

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

std::string normalize_for_hash(std::string_view text) { return lowered_words(words_of(text), nullptr); }

std::string compute_content_hash(std::string_view text) { return hash_hex(normalize_for_hash(text)); }

std::uint64_t compute_simhash(std::string_view text) {
  std::vector<std::string_view> views;
  std::string joined = lowered_words(words_of(text), &views);
  return simhash_of(views);
}

TextMeasures measure_text(std::string_view text) {
  TextMeasures m;
  auto words = words_of(text);
  m.word_count = words.size();
  m.sentence_count = count_sentences(text);
  std::vector<std::string_view> views;
  std::string joined = lowered_words(words, &views);
  m.content_hash = hash_hex(joined);
  m.simhash = simhash_of(views);
  return m;
}

}  // namespace brinvalk::parse
