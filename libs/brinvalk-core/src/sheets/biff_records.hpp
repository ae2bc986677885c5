#pragma once
// The records of a BIFF stream and the little-endian fields in them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brinvalk::core::sheets::biff {

struct Record {
  std::size_t at = 0;  // where its 4-byte head starts
  std::uint16_t type = 0;
  std::string_view body;
  std::size_t end() const { return at + 4 + body.size(); }
};

// Fields past the end of `body` read as 0.
inline unsigned byte(std::string_view body, std::size_t i) {
  return i < body.size() ? static_cast<unsigned char>(body[i]) : 0;
}
inline std::uint32_t word(std::string_view body, std::size_t i) { return byte(body, i) | byte(body, i + 1) << 8; }
inline std::uint32_t dword(std::string_view body, std::size_t i) { return word(body, i) | word(body, i + 2) << 16; }

// The record at `at`, or none when the stream ends or cuts it.
inline std::optional<Record> record_at(std::string_view stream, std::size_t at) {
  if (at + 4 > stream.size()) return std::nullopt;
  const std::size_t len = word(stream, at + 2);
  if (at + 4 + len > stream.size()) return std::nullopt;
  return Record{at, static_cast<std::uint16_t>(word(stream, at)), stream.substr(at + 4, len)};
}

}  // namespace brinvalk::core::sheets::biff
