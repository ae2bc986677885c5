/*
 * Exercises the parsing and checking side of the updater on strings in memory: version text, the
 * manifest, public keys, signatures and digest text. Tables pair an input with the result it must
 * give, where refusal is an empty optional or false. The signature tests push keys and signatures
 * through their base64 text form, using the helpers of signing.hpp, fixed vectors or the openssl
 * command, so libsodium's results are also held against an independent signer. The tests share no
 * state and may run in any order.
 */
#include "brinvalk/updater/feed.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "signing.hpp"

namespace brinvalk::updater {
namespace {

// A version is exactly three decimal numbers of up to 64 bits. White space around it and leading
// zeros do not count, so "01.002.3" equals 1.2.3. The largest part allowed is
// 18446744073709551615; one more is refused instead of wrapping to 0, which would make a huge
// version look old.
TEST(Version, Rule) {
  struct Case {
    const char* text;
    std::optional<Version> want;
  };
  const Case cases[] = {
      {" 1.2.3\n", Version{1, 2, 3}},
      {"01.002.3", Version{1, 2, 3}},
      {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"1..3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
  };
  // The quotes make white space and the empty text visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << '"' << c.text << '"';
}

// Parts compare as numbers, from left to right: 1.0.10 is newer than 1.0.2 because 10 > 2, though
// as plain text "1.0.10" would sort first. An equal version must not count as newer, or the
// running build would be offered again.
TEST(Version, ComparedWithTheRunningOne) {
  Version running{1, 0, 2};
  EXPECT_GT(*parse_version("1.0.10"), running);
  EXPECT_GT(*parse_version("2.0.0"), running);
  EXPECT_FALSE(*parse_version("1.0.2") > running);
  EXPECT_FALSE(*parse_version("0.9.9") > running);
}

// The manifest is read from an object or from an array that gives the same fields by position:
// version, notes, platforms. Missing object keys are fine and unknown ones are skipped whatever
// their type, as "beos":1 shows, but a known key given twice or with the wrong type refuses the
// whole document. Null is accepted for a platform and nowhere else among the known fields tried
// here. A size must be written as a plain whole number from 0 to 18446744073709551615, so 5.0 and
// 1e3 fail too.
TEST(Manifest, ReadingRules) {
  const std::string asset = R"({"url":"https://x/b","sha256":"ab"})";
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"{}", true},
      {R"({"platforms":{"linux":null}})", true},
      {R"({"version":"1.0.3","extra":{"deep":[1,2]},"platforms":{"linux":)" + asset + R"(,"beos":1}})", true},
      {R"({"platforms":{"windows":{"url":"u"},"linux":)" + asset + "}}", false},  // windows without sha256
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":-1}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":12.5}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":"5"}}})", false},
      {R"({"version":"1","version":"2"})", false},
      {R"({"version":null})", false},
      {R"({"extra":[1,}})", false},  // skipped values must still be JSON
      {"{} {}", false},
      {"{} x", false},
      {"{} \r\n\t", true},
      {"\xEF\xBB\xBF{}", false},
      {R"(["1.0.3","notes",[null,null,["u","s",5]]])", true},
      {R"(["1.0.3"])", true},
      {R"(["1.0.3","n",[null,null]])", false},  // platforms need all three
      {R"(["1.0.3","n",[null,null,["u"]]])", false},  // an asset needs url and sha256
      {R"(["1.0.3","n",{},1])", false},
      {R"({"platforms":null})", false},
      {R"({"notes":null})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":null}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":1e3}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":5.0}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":18446744073709551616}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","size":18446744073709551615}}})", true},
      {R"({"platforms":{"linux":{"url":null,"sha256":"s"}}})", false},
      {R"({"platforms":{"linux":{"url":"u","sha256":"s","sha256":"t"}}})", false},
      {R"({"platforms":{"linux":null,"linux":null}})", false},
      {R"({"platforms":[]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text).has_value(), c.valid) << c.text;

  // In the array form the third platform slot is linux, and the asset's third element is its size.
  auto m = parse_manifest(R"(["1.0.3","notes",[null,null,["https://x/b","AB",5]]])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, "1.0.3");
  ASSERT_TRUE(m->platforms.linux);
  EXPECT_EQ(m->platforms.linux->size, 5u);
  // Absent fields read as empty values rather than as errors, so the caller has to notice for
  // itself that nothing is offered.
  auto empty = parse_manifest("{}");
  EXPECT_EQ(empty->version, "");
  EXPECT_FALSE(empty->platforms.linux);
  // An absent size comes out as 0, the same as a written 0.
  EXPECT_EQ(parse_manifest(R"({"platforms":{"linux":{"url":"u","sha256":"s"}}})")->platforms.linux->size, 0u);
}

// Turns two hex digits into one byte at a time, so "af82" gives the bytes 0xaf and 0x82. A last
// odd digit is ignored, and an empty string gives an empty result, which the first vector's
// message relies on.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The input may hold at most as many bytes as the key, because the copy takes its length from the
// input. Fewer bytes leave zeros at the end.
PublicKey key_of(std::string_view hex) {
  PublicKey k{};
  auto bytes = unhex(hex);
  std::copy(bytes.begin(), bytes.end(), k.begin());
  return k;
}

TEST(Signature, Rfc8032Vectors) {
  struct Vector {
    const char* key;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
       "e24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb43"
       "02aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
       "28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    // The key goes in as base64 and must come out as the same raw bytes, so the decoding is tested
    // along with the vectors.
    auto key = decode_public_key(testing::base64(unhex(v.key)));
    ASSERT_TRUE(key) << v.key;
    EXPECT_EQ(*key, key_of(v.key));
    auto sig = testing::base64(unhex(v.signature));
    EXPECT_TRUE(verify_signature(*key, unhex(v.message), sig)) << v.key;
    // One byte more in the message must break an otherwise correct signature.
    EXPECT_FALSE(verify_signature(*key, unhex(v.message) + "x", sig)) << v.key;
  }
}

TEST(Signature, TextFormAndTampering) {
  testing::Signer signer;
  const std::string doc = "{\"version\": \"1.0.3\"}\n";
  auto sig = signer.sign(doc);
  // 64 bytes are 21 groups of three and one byte over, which makes 22 groups of four characters,
  // the last of them ending in "==".
  ASSERT_EQ(sig.size(), 88u);
  ASSERT_EQ(sig.substr(86), "==");
  EXPECT_TRUE(verify_signature(signer.key(), doc, sig));
  EXPECT_TRUE(verify_signature(signer.key(), doc, sig + "\n"));
  // U+3000 is the ideographic space: Unicode white space is trimmed at the ends, not just the
  // ASCII kind.
  EXPECT_TRUE(verify_signature(signer.key(), doc, " \t" + sig + "\r\n\u3000"));
  EXPECT_FALSE(verify_signature(signer.key(), doc, sig.substr(0, 86)));  // padding missing
  // Only the ends are trimmed; a line break inside the text refuses the signature.
  EXPECT_FALSE(verify_signature(signer.key(), doc, sig.substr(0, 40) + "\n" + sig.substr(40)));
  EXPECT_FALSE(verify_signature(signer.key(), doc, "\xEF\xBB\xBF" + sig));  // a BOM is no white space
  auto raw = testing::unbase64(sig);
  // The text may be good base64 and still be refused: it must decode to exactly 64 bytes, and here
  // it gives 63, then 65.
  EXPECT_FALSE(verify_signature(signer.key(), doc, testing::base64(raw.substr(0, 63))));
  EXPECT_FALSE(verify_signature(signer.key(), doc, testing::base64(raw + "x")));
  // Any changed byte of the document, white space included.
  for (std::size_t i = 0; i < doc.size(); ++i) {
    auto changed = doc;
    // Flipping one bit guarantees a different byte. A letter changes case, a space becomes NUL and
    // the line feed 0x0a becomes 0x2a.
    changed[i] = static_cast<char>(changed[i] ^ 0x20);
    EXPECT_FALSE(verify_signature(signer.key(), changed, sig)) << i;
  }
}

TEST(Signature, MalleabilityAndForgeriesRefused) {
  testing::Signer signer;
  const std::string doc = "latest";
  auto raw = testing::unbase64(signer.sign(doc));
  // S + L: the same point equation, a non-canonical scalar.
  static const unsigned char kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // The signature is R in bytes 0 to 31, then S in bytes 32 to 63 with its lowest byte first, so
  // the sum runs upwards from byte 32.
  std::string bumped = raw;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Without the cast a byte above 0x7f would be negative where char is signed and spoil the sum.
    // For example 0xf0 + 0xed is 0x1dd: 0xdd is stored and 1 carried.
    unsigned sum = static_cast<unsigned char>(bumped[32 + i]) + kL[i] + carry;
    bumped[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  EXPECT_FALSE(verify_signature(signer.key(), doc, testing::base64(bumped)));
  // R = identity, S = 0 under the identity key verifies any message in a
  // cofactor-blind or lax implementation.
  PublicKey identity{};
  // A point is encoded as its y coordinate, lowest byte first; the identity has y = 1, hence a
  // single 1 followed by zeros.
  identity[0] = 1;
  std::string forged(64, '\0');
  forged[0] = 1;
  // The check is S*B = R + h*A. With S = 0 and both R and A the identity, the two sides are equal
  // for every hash h, so the message would not matter.
  EXPECT_FALSE(verify_signature(identity, "anything", testing::base64(forged)));
  // Decoding refuses this key as well, so it cannot get into use as a configured key.
  EXPECT_FALSE(decode_public_key(testing::base64(std::string(reinterpret_cast<const char*>(identity.data()), 32))));
}

TEST(Signature, DocumentsSignedByOpenSsl) {
  // The process id keeps two runs of this program at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("brinvalk-sig-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto run = [&](const std::string& cmd) { return std::system(("cd " + dir.string() + " && " + cmd).c_str()); };
  ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out k.pem 2>/dev/null"), 0);
  // The DER form of an Ed25519 public key ends with the 32 raw key bytes, which tail cuts out. The
  // base64 command adds a line feed, so decode_public_key has to cope with one.
  ASSERT_EQ(run("openssl pkey -in k.pem -pubout -outform DER 2>/dev/null | tail -c 32 | base64 > k.pub"), 0);
  {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before openssl reads it.
    std::ofstream(dir / "latest.json", std::ios::binary) << R"({"version":"1.0.3","notes":"Fixes"})" << "\n";
  }
  // With -rawin openssl takes the document itself as input, not a digest made beforehand. -w0
  // keeps the 88 characters on one line: base64 would otherwise wrap at 76, and a break inside the
  // signature is refused.
  ASSERT_EQ(run("openssl pkeyutl -sign -rawin -inkey k.pem -in latest.json | base64 -w0 > latest.json.sig"), 0);
  auto slurp = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto key = decode_public_key(slurp("k.pub"));
  ASSERT_TRUE(key);
  EXPECT_TRUE(verify_signature(*key, slurp("latest.json"), slurp("latest.json.sig")));
  EXPECT_FALSE(verify_signature(*key, slurp("latest.json") + " ", slurp("latest.json.sig")));
  std::filesystem::remove_all(dir);
}

TEST(Digest, LowerCaseHex) {
  // The length is given because the bytes begin with NUL, where a C string would end. Each byte
  // gives two digits, so 0x0f becomes "0f" and not "f".
  EXPECT_EQ(hex_digest(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(hex_digest(""), "");
}

}  // namespace
}  // namespace brinvalk::updater
