#pragma once
#include "brinvalk/parse/encoding.hpp"

namespace brinvalk::parse {

// The row of encoding_index::kSingleByte of a single-byte encoding, else -1.
int single_byte_table(Encoding e);

}  // namespace brinvalk::parse
