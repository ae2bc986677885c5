#pragma once
// The stored blob: one codec tag byte (1 = raw deflate) and the compressed
// payload. Holds page records and the raw and rendered HTML of pages.
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::store::codec {

inline constexpr std::uint8_t kBlobTagDeflate = 1;

// Decoding refuses to inflate past this many bytes: far above any body a
// crawl keeps, it stops a hostile file from exhausting memory.
inline constexpr std::size_t kMaxInflatedBlobBytes = std::size_t{2} << 30;

// Byte strings are held in std::string. Encoding uses one compressor per
// thread (libdeflate at level 1: raw deflate as zlib reads it, with the
// 32 KiB window) and never blocks other threads.
core::Result<std::string> encode_blob(std::string_view bytes);

// Errors (Storage): "unknown blob codec", "incomplete deflate stream",
// "corrupt deflate stream", "out of memory". Bytes after the end of the
// deflate stream are ignored.
core::Result<std::string> decode_blob(std::string_view blob);

// As decode_blob, writing the payload into `out` (replaced), so that a caller
// decoding many blobs can reuse one buffer. A payload longer than
// `max_bytes` fails with "out of memory".
core::Status decode_blob_into(std::string_view blob, std::string& out,
                              std::size_t max_bytes = kMaxInflatedBlobBytes);

}  // namespace brinvalk::store::codec
