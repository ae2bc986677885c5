#pragma once
// Gzip data inflated in memory: every member of a multi-member stream, cut
// off at a size limit.
#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::core {

// Starts with the gzip magic bytes 0x1F 0x8B.
bool has_gzip_magic(std::string_view bytes);

// The inflated bytes, at most `max_bytes` of them; the error is zlib's text
// ("unexpected end of file" for a cut stream).
tl::expected<std::string, std::string> gunzip(std::string_view bytes, std::size_t max_bytes);

// As gunzip, but a damaged or cut stream gives what was inflated before it.
std::string gunzip_lenient(std::string_view bytes, std::size_t max_bytes);

}  // namespace brinvalk::core
