// What the browser conformance data does not reach: the error of each kind of
// failure, byte input that is not UTF-8, and the record-level setters.
#include <gtest/gtest.h>

#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "url/url_parser.hpp"

namespace brinvalk::core {
namespace {

TEST(Url, NamesWhyParsingFailed) {
  // A mailto URL has an opaque path, so it can neither resolve a relative reference nor take a
  // host.
  const auto opaque_base = *Url::parse("mailto:someone@site.test");
  struct Case {
    const char* input;
    const Url* base;
    const char* message;
  };
  // 65536 is one past the largest port and 256 one past the largest IPv4 part; "8o" ends in the
  // letter o, not a zero.
  const Case cases[] = {
      {"http://", nullptr, "empty host"},
      {"http://user@/p", nullptr, "empty host"},
      {"https://a\u200Db/", nullptr, "invalid international domain name"},
      {"http://site.test:65536/", nullptr, "invalid port number"},
      {"http://site.test:8o/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"not a url", nullptr, "relative URL without a base"},
      {"page.html", &opaque_base, "relative URL with a cannot-be-a-base base"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input, c.base);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url_error_message(url.error()), c.message) << c.input;
  }
  auto opaque = opaque_base;
  auto refused = opaque.set_host("site.test");
  ASSERT_FALSE(refused);
  EXPECT_EQ(url_error_message(refused.error()), "a cannot-be-a-base URL doesn\u2019t have a host to set");
}

TEST(Url, ReadsInvalidUtf8AsReplacementCharacters) {
  // The literal is split because a hex escape swallows every hex digit after it, and "\xFFb" would
  // be a single escape. The lone 0xC3 starts a sequence that never ends; it becomes one U+FFFD,
  // written as its three UTF-8 bytes.
  auto url = Url::parse("http://site.test/a\xFF" "b?q=\xC3");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://site.test/a%EF%BF%BDb?q=%EF%BF%BD");
  EXPECT_FALSE(Url::parse("http://si\xFFte.test/"));  // U+FFFD is no domain character
}

TEST(Url, RecordSettersKeepLeadingDelimiters) {
  auto url = *Url::parse("http://site.test/p?old#frag");
  url.set_query("?a b");  // the text is the query itself, "?" included
  url.set_fragment(std::nullopt);
  EXPECT_EQ(url.href(), "http://site.test/p??a%20b");
  url.set_query(std::nullopt);
  url.set_fragment("#x");
  EXPECT_EQ(url.href(), "http://site.test/p##x");
  EXPECT_EQ(url.query(), std::nullopt);
  EXPECT_EQ(url.fragment(), "#x");
}

std::string describe(const tl::expected<Url, UrlError>& u) {
  if (!u) return "error: " + std::string(url_error_message(u.error()));
  return std::string(u->href()) + " host " + std::string(u->hostname()) + " type " +
         std::to_string(static_cast<int>(u->host_type())) + " port " + u->port_text() + " path " +
         std::string(u->pathname()) + " query " + std::string(u->query().value_or("<none>")) + " fragment " +
         std::string(u->fragment().value_or("<none>"));
}

// URLs already in canonical form take a shortcut; every URL one edit away
// from such a URL must parse exactly as the full parser parses it.
TEST(Url, CanonicalShortcutAgreesWithTheFullParser) {
  const std::string seeds[] = {"https://a.site.test/p/q.html?x=1&y#frag", "http://h/", "http://a-b.c/.x/..y?#"};
  const std::string alphabet[] = {"/", ".", "..", "%2e", "%", "?", "#", "\\", ":", "@", "A", "0", "1", "x",
                                  " ", "\t", "'", "\"", "^", "[", "]", "\u00e9", "-", "0x"};
  for (const auto& seed : seeds) {
    for (std::size_t at = 0; at <= seed.size(); ++at) {
      for (const auto& insert : alphabet) {
        for (int replace = 0; replace < 2; ++replace) {
          // Past the last character there is nothing to replace, and the call would only repeat
          // the insertion.
          if (replace && at == seed.size()) continue;
          std::string input = seed;
          input.replace(at, replace, insert);
          EXPECT_EQ(describe(Url::parse(input)), describe(url_detail::parse_general(input, nullptr))) << input;
        }
      }
    }
  }
}

TEST(FormUrlencoded, DecodesNamesAndValues) {
  // Malformed escapes, here "%zz" and the trailing "%", stay as they are.
  EXPECT_EQ(form_urldecode("a+b%2Bc%zz%"), "a b+c%zz%");
  EXPECT_EQ(form_urldecode("%FF%C3%A9"), "\uFFFD\u00E9");
  const std::vector<FormPair> want = {{"a", "1"}, {"b c", ""}, {"", "x=y"}};
  // Empty pieces between ampersands give no pair, and a name ends at the first "=", so "=x=y" has
  // an empty name. Serializing does not restore the input: "b+c" gains its "=" and the inner "="
  // becomes %3D.
  EXPECT_EQ(form_urlencoded_parse("a=1&&b+c&=x=y&"), want);
  EXPECT_EQ(form_urlencoded_serialize(want), "a=1&b+c=&=x%3Dy");
}

}  // namespace
}  // namespace brinvalk::core
