#pragma once
// FreeXL reads a shared string that runs on over one CONTINUE record at
// most, and refuses (or over-reads) a longer one: a cell of some thousands
// of characters. Such strings are taken out of the table it reads and kept
// here, to be put back into their cells.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::core::sheets {

struct SharedStringSplit {
  std::string stream;                           // the BIFF8 stream FreeXL reads instead
  std::map<std::uint32_t, std::string> texts;   // by shared string index, as UTF-8
};

// None when no shared string is longer than one record holds (the stream is
// read as it is), or when the table is not sound (left to the checks).
// Otherwise the stream with a rebuilt table in which every string fits its
// record, the long ones left empty, and sheet positions moved to match.
std::optional<SharedStringSplit> split_long_shared_strings(std::string_view stream);

}  // namespace brinvalk::core::sheets
