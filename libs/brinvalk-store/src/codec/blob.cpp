#include "brinvalk/store/codec/blob.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace brinvalk::store::codec {

namespace {

using core::CoreError;
using core::unexpected;

// zlib counts in uInt; larger inputs are fed in pieces.
constexpr std::size_t kZChunk = std::size_t{1} << 30;

struct Compressor {
  z_stream zs{};
  int init_result = Z_STREAM_ERROR;

  Compressor() { init(); }
  ~Compressor() {
    if (init_result == Z_OK) deflateEnd(&zs);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void init() {
    zs = z_stream{};
    init_result = deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  }
};

Compressor& thread_compressor() {
  thread_local Compressor c;
  if (c.init_result != Z_OK) c.init();
  return c;
}

CoreError compression_error(const z_stream& zs) {
  if (zs.msg != nullptr && *zs.msg != '\0')
    return CoreError::storage(std::string("deflate compression error: ") + zs.msg);
  return CoreError::storage("deflate compression error");
}

CoreError blob_error(const char* text) { return CoreError::storage(text); }

struct Inflater {
  z_stream zs{};
  int init_result;
  Inflater() { init_result = inflateInit2(&zs, -15); }
  ~Inflater() {
    if (init_result == Z_OK) inflateEnd(&zs);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

core::Result<std::string> encode_blob(std::string_view bytes) {
  Compressor& c = thread_compressor();
  if (c.init_result != Z_OK) return unexpected(compression_error(c.zs));
  z_stream& zs = c.zs;
  if (deflateReset(&zs) != Z_OK) return unexpected(compression_error(zs));

  std::string out;
  std::size_t len = 1;
  try {
    out.resize(bytes.size() / 2 + 64);
  } catch (const std::bad_alloc&) {
    return unexpected(blob_error("out of memory"));
  }
  out[0] = static_cast<char>(kBlobTagDeflate);

  std::size_t fed = 0;
  for (;;) {
    if (out.size() - len < 64) {
      try {
        out.resize(len + std::max<std::size_t>(out.size(), 256));
      } catch (const std::bad_alloc&) {
        return unexpected(blob_error("out of memory"));
      }
    }
    if (zs.avail_in == 0 && fed < bytes.size()) {
      std::size_t n = std::min(kZChunk, bytes.size() - fed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    std::size_t room = std::min(kZChunk, out.size() - len);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + len);
    zs.avail_out = static_cast<uInt>(room);
    int flush = fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    int rc = deflate(&zs, flush);
    len += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return unexpected(compression_error(zs));
  }
  out.resize(len);
  return out;
}

namespace {

core::Status inflate_blob(std::string_view blob, std::string& out, std::size_t max_bytes) {
  if (blob.empty() || static_cast<std::uint8_t>(blob[0]) != kBlobTagDeflate)
    return unexpected(blob_error("unknown blob codec"));
  std::string_view in = blob.substr(1);

  Inflater inf;
  if (inf.init_result == Z_MEM_ERROR) return unexpected(blob_error("out of memory"));
  if (inf.init_result != Z_OK) return unexpected(blob_error("corrupt deflate stream"));
  z_stream& zs = inf.zs;

  std::size_t len = 0;
  std::size_t fed = 0;
  try {
    out.resize(std::min(max_bytes, std::max<std::size_t>(in.size() * 4, 64)));
    for (;;) {
      if (zs.avail_in == 0 && fed < in.size()) {
        std::size_t n = std::min(kZChunk, in.size() - fed);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
        zs.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      if (len == out.size()) {
        if (out.size() >= max_bytes) {
          // Full at the limit: the stream may still end without more output.
          unsigned char probe;
          zs.next_out = &probe;
          zs.avail_out = 1;
          int rc = inflate(&zs, Z_NO_FLUSH);
          if (rc == Z_STREAM_END && zs.avail_out == 1) break;
          if (rc == Z_DATA_ERROR) return unexpected(blob_error("corrupt deflate stream"));
          if (zs.avail_out == 0) return unexpected(blob_error("out of memory"));
          if (rc == Z_MEM_ERROR) return unexpected(blob_error("out of memory"));
          if (zs.avail_in == 0 && fed == in.size())
            return unexpected(blob_error("incomplete deflate stream"));
          continue;
        }
        out.resize(std::min(max_bytes, out.size() * 2));
      }
      std::size_t room = std::min(kZChunk, out.size() - len);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + len);
      zs.avail_out = static_cast<uInt>(room);
      int rc = inflate(&zs, Z_NO_FLUSH);
      len += room - zs.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
        return unexpected(blob_error("corrupt deflate stream"));
      if (rc == Z_MEM_ERROR) return unexpected(blob_error("out of memory"));
      // Z_OK or Z_BUF_ERROR: no progress possible once input is exhausted
      // while output room remains.
      if (zs.avail_out != 0 && zs.avail_in == 0 && fed == in.size())
        return unexpected(blob_error("incomplete deflate stream"));
    }
    out.resize(len);
  } catch (const std::bad_alloc&) {
    return unexpected(blob_error("out of memory"));
  }
  return {};
}

}  // namespace

core::Status decode_blob_into(std::string_view blob, std::string& out, std::size_t max_bytes) {
  out.clear();
  auto st = inflate_blob(blob, out, max_bytes);
  if (!st) out.clear();
  return st;
}

core::Result<std::string> decode_blob(std::string_view blob) {
  std::string out;
  if (auto st = decode_blob_into(blob, out); !st) return unexpected(std::move(st.error()));
  return out;
}

}  // namespace brinvalk::store::codec
