// The download server's header readers and the digests of a file.
#include <gtest/gtest.h>

#include <fstream>

#include "brinvalk/render/chromium/verify.hpp"
#include "support.hpp"

namespace brinvalk::render::chromium {
namespace {

TEST(ContentRangeTotal, Table) {
  struct Case {
    std::string text;
    // nullopt means the header is refused as a whole. A "*" for the total is no refusal: it gives
    // a range whose total is unknown.
    std::optional<ContentRange> want;
  };
  const std::uint64_t max = UINT64_MAX;
  // Blanks around the numbers and a leading plus are accepted, a minus or hex is not, and the unit
  // must be lower-case "bytes". 18446744073709551616 is one more than 64 bits hold and must be
  // refused, not wrapped to 0.
  std::vector<Case> cases = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {"bytes 100-199/*", ContentRange{100, 199, std::nullopt}},
      {"  bytes 5 - 9 / 10 ", ContentRange{5, 9, 10}},
      {"bytes +5-9/10", ContentRange{5, 9, 10}},
      {"bytes 0-18446744073709551615/18446744073709551615", ContentRange{0, max, max}},
      {"bytes 0-1/18446744073709551616", std::nullopt},
      {"bytes */100", std::nullopt},
      {"items 0-1/2", std::nullopt},
      {"Bytes 0-1/2", std::nullopt},
      {"bytes 0-99", std::nullopt},
      {"bytes 0-99/", std::nullopt},
      {"bytes -5-9/10", std::nullopt},
      {"bytes +-9/10", std::nullopt},
      {"bytes 0x1-9/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(content_range_total(c.text), c.want) << c.text;
}

TEST(ServerMd5, PicksTheFirstMd5PartAndStopsAtABadOne) {
  using H = std::vector<std::pair<std::string, std::string>>;
  // md5 of "hello": 5d41402abc4b2a76b9719d911017c592
  const std::string b64 = "XUFAKrxLKna5cZ2REBfFkg==";
  // The header's name is matched in any case, and the md5 part may follow others after a comma.
  // The 24 base64 characters stand for 16 bytes, returned as 32 hex digits.
  EXPECT_EQ(server_md5(H{{"x-goog-hash", "crc32c=AAAAAA=="}, {"X-Goog-Hash", "crc32c=AAAAAA==, md5=" + b64}}),
            "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(server_md5(H{{"x-goog-hash", "md5=XUFAKrxLKna5cZ2REBfFkg"}, {"x-goog-hash", "md5=" + b64}}),
            std::nullopt);  // unpadded, and no second look
  EXPECT_EQ(server_md5(H{{"x-goog-hash", "MD5=" + b64}}), std::nullopt);
  // A control character makes the first value unreadable, which ends the search although the
  // second header holds a good digest.
  EXPECT_EQ(server_md5(H{{"x-goog-hash", "crc32c=\x01"}, {"x-goog-hash", "md5=" + b64}}), std::nullopt);
  EXPECT_EQ(server_md5(H{{"content-type", "md5=" + b64}}), std::nullopt);
  EXPECT_EQ(server_md5(H{{"x-goog-hash", "\tmd5=" + b64 + " "}}), "5d41402abc4b2a76b9719d911017c592");
}

TEST(Base64Strict, RefusesWhatLenientReadersAccept) {
  EXPECT_EQ(base64_decode_strict(""), "");
  EXPECT_EQ(base64_decode_strict("aGk="), "hi");
  EXPECT_EQ(base64_decode_strict("aGVsbG8="), "hello");
  // "aGk=" and "aGl=" differ only in the two spare bits of the last character, so a lenient reader
  // takes both for "hi"; here the spare bits must be zero. The others have missing, extra or
  // misplaced padding, a line break, or characters of the URL-safe alphabet.
  for (std::string bad : {"aGk", "aGl=", "aG==x===", "aG=k", "a\nGk=", "aGk=aGk=", "a-_k", "====", "aGk=="})
    EXPECT_EQ(base64_decode_strict(bad), std::nullopt) << bad;
}

TEST(FileDigests, EmptyAndSmallFilesAndMissing) {
  test::TempDir tmp;
  auto empty = tmp.path / "empty";
  std::ofstream(empty).close();
  auto d = *file_digests(empty);
  EXPECT_EQ(d.size, 0u);
  // These are the well-known digests of empty input: an empty file is a valid one, not an error.
  EXPECT_EQ(d.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(d.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto big = tmp.path / "big";
  // 1048581 bytes, five more than 1 MiB: read in blocks of 1 MiB or a smaller power of two, the
  // file ends in a short block that has to be counted too.
  std::ofstream(big, std::ios::binary) << std::string((1 << 20) + 5, 'a');
  EXPECT_EQ(file_digests(big)->size, (1u << 20) + 5);
  auto missing = file_digests(tmp.path / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "io: No such file or directory");
}

TEST(VerifyArchive, OrderAndCase) {
  ChromiumManager m;
  EXPECT_TRUE(verify_archive(m, 5, "x", "y"));  // nothing expected
  m.expected_size = 10;
  m.expected_md5 = "5D41402ABC4B2A76B9719D911017C592";
  m.expected_sha256 = "aa";
  // Size and both digests are wrong here, and the size is the one reported, so it is compared
  // first.
  auto size = verify_archive(m, 5, "00", "00");
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().display(), "integrity check failed for size: expected 10, got 5");
  // With the size right, the MD5 is reported ahead of the equally wrong SHA-256.
  auto md5 = verify_archive(m, 10, "00", "00");
  EXPECT_EQ(md5.error().display(),
            "integrity check failed for md5: expected 5D41402ABC4B2A76B9719D911017C592, got 00");
  // The lower-case MD5 matches the upper-case pin, so the check gets as far as the SHA-256.
  // Messages show both values in the case they were given.
  auto sha = verify_archive(m, 10, "5d41402abc4b2a76b9719d911017c592", "AB");
  EXPECT_EQ(sha.error().display(), "integrity check failed for sha256: expected aa, got AB");
  EXPECT_TRUE(verify_archive(m, 10, "5d41402abc4b2a76b9719d911017c592", "AA"));
}

}  // namespace
}  // namespace brinvalk::render::chromium
