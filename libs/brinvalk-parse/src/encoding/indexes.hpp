#pragma once
// Index tables of the legacy encodings (generated at build time). A 0 entry
// means "no mapping"; single-byte tables hold U+FFFD there instead.
#include <cstdint>

namespace brinvalk::parse::encoding_index {

struct LabelEntry {
  const char* label;
  const char* name;
};

extern const char16_t kSingleByte[27][128];
extern const char16_t kJis0208[11280];
extern const char16_t kJis0212[8836];
extern const char16_t kEucKr[23940];
extern const char16_t kGb18030[23940];
extern const char32_t kBig5[19782];
extern const std::uint32_t kGb18030RangePointers[207];
extern const std::uint32_t kGb18030RangeCodePoints[207];
extern const LabelEntry kLabels[227];

}  // namespace brinvalk::parse::encoding_index
