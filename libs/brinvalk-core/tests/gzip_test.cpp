/*
 * Checks that gzip bytes fed to GunzipStream in pieces give the same text, or the same error, as
 * gunzip gives for the whole. in_pieces brings a stream run into the result type of gunzip, so a
 * single comparison covers both outcomes.
 */
#include "brinvalk/core/gzip.hpp"

#include <gtest/gtest.h>

#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::core {
namespace {

std::string gzip_of(const std::string& text) { return testkit::encode_body(text, testkit::Encoding::Gzip); }

// The stream fed in pieces of `piece` bytes: what it gave and how it ended.
tl::expected<std::string, std::string> in_pieces(std::string_view bytes, std::size_t piece, std::size_t max) {
  GunzipStream stream(max);
  std::string out;
  // substr shortens the last piece. Empty input skips the loop and goes straight to finish.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    auto fed = stream.feed(bytes.substr(at, piece), [&](std::string_view p) { out.append(p); });
    if (!fed) return tl::unexpected(fed.error());
    // A false value means the stream takes no more input: the text so far is the result, and
    // finish is not called.
    if (!*fed) return out;
  }
  if (auto done = stream.finish(); !done) return tl::unexpected(done.error());
  return out;
}

TEST(GunzipStream, PiecesInflateAsTheWholeStream) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<url><loc>https://site.test/" + std::to_string(i) + "</loc></url>";
  const std::string two = gzip_of("first ") + gzip_of("second");
  const std::string one = gzip_of(big);
  struct Case {
    std::string bytes;
    std::size_t max;
  };
  const std::vector<Case> cases = {
      {one, 1 << 30},
      {one, 1000},                         // cut at the limit, no error
      {two, 1 << 30},                      // members one after the other
      {one.substr(0, one.size() / 2), 1 << 30},  // cut stream
      {two + "junk", 1 << 30},             // not a member
      {"", 1 << 30},
  };
  for (const auto& c : cases) {
    const auto whole = gunzip(c.bytes, c.max);
    // One-byte pieces split headers and trailers at each possible place; size + 1 hands over
    // everything in one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{4096}, c.bytes.size() + 1}) {
      EXPECT_EQ(in_pieces(c.bytes, piece, c.max), whole) << c.bytes.size() << " bytes in pieces of " << piece;
    }
  }
  EXPECT_EQ(gunzip(two, 1 << 30), "first second");
  // The limit counts inflated bytes, not compressed ones.
  EXPECT_EQ(gunzip(one, 1000)->size(), 1000u);
  EXPECT_EQ(gunzip(one.substr(0, one.size() / 2), 1 << 30).error(), "unexpected end of file");
}

}  // namespace
}  // namespace brinvalk::core
