/*
 * Compresses a whole body in one call per coding, into a buffer sized by the library's own upper
 * bound and then trimmed to the length written.
 */
#include <stdexcept>

#include <brotli/encode.h>
#include <zlib.h>

#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::testkit {
namespace {

// The window bits also choose the wrapper: 15 gives a zlib stream, and adding 16 a gzip one.
std::string zlib_compress(std::string_view body, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, body.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // One call suffices because the output holds deflateBound's worst case; anything but
  // Z_STREAM_END means an incomplete stream. The state is freed before that check so that the
  // throw does not leak it.
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

}  // namespace

std::string encode_body(std::string_view body, Encoding encoding) {
  switch (encoding) {
    case Encoding::Identity:
      return std::string(body);
    case Encoding::Gzip:
      return zlib_compress(body, 15 + 16);
    case Encoding::Deflate:
      return zlib_compress(body, 15);
    case Encoding::Brotli: {
      std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 64, '\0');
      // Goes in as the buffer's capacity and comes back as the compressed length.
      std::size_t n = out.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                 reinterpret_cast<const uint8_t*>(body.data()), &n,
                                 reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed");
      }
      out.resize(n);
      return out;
    }
  }
  return std::string(body);
}

}  // namespace brinvalk::testkit
