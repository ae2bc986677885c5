/*
 * Inflates gzip data piece by piece under an output limit, and offers two whole-buffer helpers
 * built on that stream. A caller feeds input in order, receives output through a callback, and
 * calls finish once to learn whether the data ended at a member boundary. The zlib state and the
 * count of delivered bytes live on between feeds.
 */
#include "brinvalk/core/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace brinvalk::core {

bool has_gzip_magic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

struct GunzipStream::State {
  z_stream zs{};
  bool ready = false;            // inflateInit2 succeeded
  bool between_members = false;  // a member ended with the input
  bool failed = false;
  // Bytes handed to the callback so far, over all members; never goes above max_bytes.
  std::size_t produced = 0;
  std::size_t max_bytes;
};

GunzipStream::GunzipStream(std::size_t max_bytes) : st_(std::make_unique<State>()) {
  st_->max_bytes = max_bytes;
  // 15 is the largest window, and adding 16 makes zlib accept only the gzip wrapper.
  st_->ready = inflateInit2(&st_->zs, 15 + 16) == Z_OK;
}

GunzipStream::~GunzipStream() {
  if (st_->ready) inflateEnd(&st_->zs);
}

// True means more input is welcome, false that the output limit is reached, and an error that the
// stream is unusable. A data error is remembered, so later calls fail as well.
tl::expected<bool, std::string> GunzipStream::feed(std::string_view in,
                                                   const std::function<void(std::string_view)>& out) {
  State& s = *st_;
  if (!s.ready) return tl::unexpected(std::string("cannot start the decompressor"));
  if (s.failed) return tl::unexpected(std::string("corrupt deflate stream"));
  if (s.produced >= s.max_bytes) return false;
  if (in.empty()) return true;
  if (s.between_members) {
    // Concatenated members inflate one after the other.
    s.between_members = false;
    if (inflateReset(&s.zs) != Z_OK) return true;
  }
  s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.zs.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  for (;;) {
    s.zs.next_out = reinterpret_cast<Bytef*>(buf);
    s.zs.avail_out = sizeof buf;
    const int rc = inflate(&s.zs, Z_NO_FLUSH);
    // Cuts the last piece to the limit: with max_bytes 100 and 60 delivered, a full buffer passes
    // on only 40 bytes.
    const std::size_t produced = std::min<std::size_t>(sizeof buf - s.zs.avail_out, s.max_bytes - s.produced);
    // Output goes out before rc is examined, so bytes inflated ahead of damage still reach the
    // caller; gunzip_lenient depends on this.
    if (produced > 0) out(std::string_view(buf, produced));
    s.produced += produced;
    if (s.produced >= s.max_bytes) return false;
    if (rc == Z_STREAM_END) {
      // The next feed, if there is one, starts a new member; finish accepts this state as a clean
      // end.
      if (s.zs.avail_in == 0) {
        s.between_members = true;
        return true;
      }
      if (inflateReset(&s.zs) != Z_OK) return true;
      continue;
    }
    if (rc == Z_BUF_ERROR && s.zs.avail_in == 0) return true;  // wants more input
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      s.failed = true;
      return tl::unexpected(std::string(s.zs.msg ? s.zs.msg : "corrupt deflate stream"));
    }
  }
}

tl::expected<void, std::string> GunzipStream::finish() {
  if (!st_->ready) return tl::unexpected(std::string("cannot start the decompressor"));
  // Stopping at the limit counts as success, since the rest was never wanted. With a non-zero
  // limit, a stream that was never fed ends in the error below.
  if (st_->produced >= st_->max_bytes || st_->between_members) return {};
  return tl::unexpected(std::string("unexpected end of file"));
}

namespace {

// Inflates into `out`; the error text when the stream is damaged or cut.
std::optional<std::string> inflate_into(std::string_view bytes, std::size_t max_bytes, std::string& out) {
  GunzipStream stream(max_bytes);
  auto fed = stream.feed(bytes, [&out](std::string_view piece) { out.append(piece); });
  if (!fed) return fed.error();
  // Limit reached: the shortened output is a success, also for gunzip.
  if (!*fed) return std::nullopt;
  if (auto done = stream.finish(); !done) return done.error();
  return std::nullopt;
}

}  // namespace

tl::expected<std::string, std::string> gunzip(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  if (auto err = inflate_into(bytes, max_bytes, out)) return tl::unexpected(std::move(*err));
  return out;
}

// Keeps whatever was inflated before the damage or cut, possibly nothing, and drops the error
// text.
std::string gunzip_lenient(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  (void)inflate_into(bytes, max_bytes, out);
  return out;
}

}  // namespace brinvalk::core
