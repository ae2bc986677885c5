#include "brinvalk/core/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace brinvalk::core {

bool has_gzip_magic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

namespace {

// Inflates into `out`; the error text when the stream is damaged or cut.
std::optional<std::string> inflate_into(std::string_view bytes, std::size_t max_bytes, std::string& out) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::string("cannot start the decompressor");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  char buf[65536];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = sizeof buf - zs.avail_out;
    out.append(buf, std::min(produced, max_bytes - out.size()));
    if (out.size() >= max_bytes) break;
    if (rc == Z_STREAM_END) {
      // Concatenated members inflate one after the other.
      if (zs.avail_in == 0) break;
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return std::string("unexpected end of file");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string msg = zs.msg ? zs.msg : "corrupt deflate stream";
      inflateEnd(&zs);
      return msg;
    }
  }
  inflateEnd(&zs);
  return std::nullopt;
}

}  // namespace

tl::expected<std::string, std::string> gunzip(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  if (auto err = inflate_into(bytes, max_bytes, out)) return tl::unexpected(std::move(*err));
  return out;
}

std::string gunzip_lenient(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  (void)inflate_into(bytes, max_bytes, out);
  return out;
}

}  // namespace brinvalk::core
