#pragma once
// Gzip data inflated in memory: every member of a multi-member stream, cut
// off at a size limit.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::core {

// Starts with the gzip magic bytes 0x1F 0x8B.
bool has_gzip_magic(std::string_view bytes);

// A gzip stream inflated as it comes, piece by piece: every member of a
// multi-member stream, at most `max_bytes` of output.
class GunzipStream {
 public:
  explicit GunzipStream(std::size_t max_bytes);
  ~GunzipStream();
  GunzipStream(const GunzipStream&) = delete;
  GunzipStream& operator=(const GunzipStream&) = delete;

  // Inflates the next input bytes, handing each output piece to `out`.
  // False once `max_bytes` were produced: the rest is cut off and need not
  // be read. The error (zlib's text) ends the stream.
  tl::expected<bool, std::string> feed(std::string_view in, const std::function<void(std::string_view)>& out);
  // After the last input: "unexpected end of file" when it stopped inside a member.
  tl::expected<void, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// The inflated bytes, at most `max_bytes` of them; the error is zlib's text
// ("unexpected end of file" for a cut stream).
tl::expected<std::string, std::string> gunzip(std::string_view bytes, std::size_t max_bytes);

// As gunzip, but a damaged or cut stream gives what was inflated before it.
std::string gunzip_lenient(std::string_view bytes, std::size_t max_bytes);

}  // namespace brinvalk::core
