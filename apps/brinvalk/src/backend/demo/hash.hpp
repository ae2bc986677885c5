#pragma once
// SplitMix64: the one source of every generated value of the demo shop.
#include <cstdint>
#include <string>

namespace brinvalk::backend::demo {

inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// The output function before its last shift; some traits read this value.
constexpr std::uint64_t mix_pre(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  return z;
}
constexpr std::uint64_t mix(std::uint64_t z) {
  z = mix_pre(z);
  return z ^ (z >> 31);
}
// The output function without its first shift, for the twin hashes of
// duplicate titles and contents.
constexpr std::uint64_t twin_mix(std::uint64_t z) {
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The sequence generator, as published.
class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    state_ += kGolden;
    return mix(state_);
  }

 private:
  std::uint64_t state_;
};

// 16 lower-case hexadecimal digits, zero-padded.
inline std::string hex16(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return out;
}

}  // namespace brinvalk::backend::demo
