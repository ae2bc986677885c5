/*
 * Packs bytes into a tagged blob, one codec byte followed by a raw deflate stream, and unpacks it
 * under a size limit. Encoding uses libdeflate. Decoding first tries libdeflate in a single buffer
 * and, if that fails for whatever reason, starts again with a streaming zlib pass, whose result or
 * error text is the one the caller gets. Output is empty after a failed decode.
 */
#include "brinvalk/store/codec/blob.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace brinvalk::store::codec {

namespace {

using core::CoreError;
using core::unexpected;

// zlib counts in uInt; larger inputs are fed in pieces.
constexpr std::size_t kZChunk = std::size_t{1} << 30;

CoreError blob_error(const char* text) { return CoreError::storage(text); }

// Ends the stream only if its setup succeeded. Copying is barred because zlib's internal state
// points back to its z_stream, and two copies would both free it.
struct Inflater {
  z_stream zs{};
  int init_result;
  // Negative window bits select raw deflate, with no zlib header or checksum, and a 32 KiB window.
  Inflater() { init_result = inflateInit2(&zs, -15); }
  ~Inflater() {
    if (init_result == Z_OK) inflateEnd(&zs);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

// libdeflate writes the same raw deflate format as zlib, about three times
// faster at level 1; zlib still reads every blob.
core::Result<std::string> encode_blob(std::string_view bytes) {
  // A compressor must not be used by two threads at once, so each thread allocates its own on
  // first use and keeps it for later blobs.
  thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(1), libdeflate_free_compressor);
  if (!compressor) return unexpected(blob_error("deflate compression error"));
  std::string out;
  try {
    // The bound covers the worst case, so the compressor can't run out of room; the extra byte is
    // for the tag. Empty input still yields a non-empty stream.
    out.resize(1 + libdeflate_deflate_compress_bound(compressor.get(), bytes.size()));
  } catch (const std::bad_alloc&) {
    return unexpected(blob_error("out of memory"));
  }
  out[0] = static_cast<char>(kBlobTagDeflate);
  std::size_t n = libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), out.data() + 1,
                                              out.size() - 1);
  if (n == 0) return unexpected(blob_error("deflate compression error"));
  out.resize(1 + n);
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
    // The first guess is four times the input, at least 64 bytes, then doubling: 10 bytes of input
    // try 64, 128, 256 and so on up to max_bytes.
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
          // One spare byte tells a full buffer from an oversized stream. With max_bytes 100, a
          // stream of 100 bytes ends with the probe untouched and succeeds; one of 101 fills the
          // probe and is refused, even if it ends there.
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

// The whole stream into one buffer, grown while it is too small. False when
// the stream is faulty: zlib then tells how.
bool fast_inflate(std::string_view in, std::string& out, std::size_t max_bytes) {
  thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!d) return false;
  std::size_t room = std::min(max_bytes, std::max<std::size_t>(in.size() * 6, 256));
  for (;;) {
    try {
      out.resize(room);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::size_t used_in = 0, produced = 0;
    // Asking for the produced size lets output shorter than the buffer count as success.
    // libdeflate can't resume, so each larger buffer decodes from the start.
    auto rc = libdeflate_deflate_decompress_ex(d.get(), in.data(), in.size(), out.data(), out.size(), &used_in,
                                               &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      out.resize(produced);
      return true;
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || room >= max_bytes) return false;
    // Comparing with half the limit avoids overflow in the doubling: with a limit of 1000, room
    // goes 600, then 1000, and a further shortage gives up.
    room = room > max_bytes / 2 ? max_bytes : room * 2;
  }
}

}  // namespace

core::Status decode_blob_into(std::string_view blob, std::string& out, std::size_t max_bytes) {
  out.clear();
  if (!blob.empty() && static_cast<std::uint8_t>(blob[0]) == kBlobTagDeflate && fast_inflate(blob.substr(1), out, max_bytes))
    return {};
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
