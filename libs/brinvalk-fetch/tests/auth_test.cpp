/*
 * Checks the text of HTTP Basic and Digest credentials against known answers, and that unusable
 * challenges are turned down. A Digest case runs in two stages: parse_digest_challenge reads what
 * follows the scheme word, then digest_authorization builds the header value from the parsed
 * result. The nonce count and client nonce are passed in, so the hash comes out the same on every
 * run.
 */
#include "brinvalk/fetch/auth.hpp"

#include <gtest/gtest.h>

namespace brinvalk::fetch {
namespace {

TEST(BasicAuth, Base64WithPadding) {
  EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // With both parts empty only the colon between them is encoded; one byte takes two padding
  // characters.
  EXPECT_EQ(basic_authorization("", ""), "Basic Og==");
}

// Gives one parameter's value without its quotes, or an empty string when the name is not found.
std::string param(const std::string& header, const std::string& name) {
  auto p = header.find(name + "=");
  if (p == std::string::npos) return "";
  p += name.size() + 1;
  if (header[p] == '"') return header.substr(p + 1, header.find('"', p + 1) - p - 1);
  // After the last parameter there is no comma: find gives npos, and substr then stops at the end
  // of the header.
  return header.substr(p, header.find(',', p) - p);
}

TEST(DigestAuth, PublishedExamples) {
  // The worked examples of RFC 7616 (MD5 and SHA-256) and RFC 2617.
  struct Case {
    const char* challenge;
    const char* cnonce;
    const char* realm_user;
    const char* password;
    const char* response;
  } cases[] = {
      {R"( realm="http-auth@example.org", qop="auth, auth-int", algorithm=MD5,
          nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "Mufasa", "Circle of Life", "8ca523f5e9506fed4657c9700eebdbec"},
      {R"( realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256,
          nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "Mufasa", "Circle of Life",
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
      {R"(realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093",
          opaque="5ccc069c403ebaf9f0171e9517f40e41")",
       "0a4f113b", "Mufasa", "Circle Of Life", "6629fae49393a05397450978507c4ef1"},
  };
  for (const auto& c : cases) {
    auto ch = parse_digest_challenge(c.challenge);
    ASSERT_TRUE(ch.has_value()) << c.challenge;
    auto h = digest_authorization(*ch, c.realm_user, c.password, "GET", "/dir/index.html", 1, c.cnonce);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(param(*h, "response"), c.response) << *h;
    EXPECT_EQ(param(*h, "nc"), "00000001");
    // The challenges offer auth and auth-int; the answer must name the one it was computed with.
    EXPECT_EQ(param(*h, "qop"), "auth");
    EXPECT_EQ(param(*h, "opaque"), ch->opaque.value());
    EXPECT_EQ(param(*h, "uri"), "/dir/index.html");
  }
}

TEST(DigestAuth, RefusesWhatItCannotAnswer) {
  EXPECT_FALSE(parse_digest_challenge(R"(realm="r")").has_value());  // no nonce
  EXPECT_FALSE(parse_digest_challenge(R"(realm="r", nonce="n", algorithm=SHA-1)").has_value());
  EXPECT_FALSE(parse_digest_challenge(R"(realm="r, nonce="n)").has_value());  // unclosed quote
  EXPECT_FALSE(parse_digest_challenge("realm=\"r\", nonce=\"a\1b\"").has_value());  // no header value holds it
  // This challenge parses. It is refused only when an answer is built, because its one qop is not
  // auth.
  auto only_int = parse_digest_challenge(R"(realm="r", nonce="n", qop="auth-conf")");
  ASSERT_TRUE(only_int.has_value());
  EXPECT_FALSE(digest_authorization(*only_int, "u", "p", "GET", "/", 1, "c").has_value());
  // Without qop the old form: no nc, no cnonce.
  auto old = parse_digest_challenge(R"(realm="r", nonce="n")");
  auto h = digest_authorization(*old, "u", "p", "GET", "/", 1, "c");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->find("nc="), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::fetch
