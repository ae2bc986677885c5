// A link's query is written in its document's encoding, as browsers write
// it: the web-platform-tests percent-encoding data, run for every encoding
// it lists, and a windows-1252 page's links.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/parse/encoding.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

TEST(QueryEncoding, WptPercentEncodingData) {
  const std::string path = std::string(BRINVALK_SHARED_DATA) + "/wpt-url/percent-encoding.json";
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  auto data = core::json::parse(text.str());
  ASSERT_TRUE(f && data && data->is_array()) << path;
  int checked = 0;
  for (const auto& t : data->as_array()) {
    if (!t.is_object()) continue;
    const std::string& input = t.find("input")->as_string();
    for (const auto& [label, want] : t.find("output")->as_object()) {
      auto e = encoding_for_label(label);
      ASSERT_TRUE(e) << label;
      const core::Url::QueryEncoder encoder = [e](std::string_view s) { return encode_url_query(*e, s); };
      auto url = core::Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input, nullptr, &encoder);
      ASSERT_TRUE(url) << input;
      EXPECT_EQ(url->query().value_or(""), want.as_string()) << label << ": " << input;
      // The fragment is UTF-8 whatever the document's encoding.
      EXPECT_EQ(url->fragment(), core::Url::parse("https://x.invalid/#" + input)->fragment()) << label;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

// What an encoder writes, its decoder reads back: a sample of the code
// points of every encoding but those it writes as another character.
TEST(QueryEncoding, DecodersReadTheEncodedBytesBack) {
  for (const char* label : {"windows-1252", "koi8-r", "iso-8859-8", "gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp",
                            "shift_jis", "euc-kr", "x-user-defined"}) {
    const Encoding e = *encoding_for_label(label);
    int written = 0;
    for (char32_t cp = 0x80; cp < 0x30000; cp += cp < 0x10000 ? 7 : 997) {
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xA5 || cp == 0x203E || cp == 0x2212 ||
          (cp >= 0xFF61 && cp <= 0xFF9F && e == Encoding::Iso2022Jp) ||
          // gb18030's index and ranges disagree on a few private-use code points
          (cp >= 0xE000 && cp <= 0xF8FF && e == Encoding::Gb18030))
        continue;
      std::string text;
      core::utf8_append(text, cp);
      const std::string bytes = encode_url_query(e, text);
      if (bytes.starts_with("%26%23")) continue;  // not in the encoding
      ++written;
      std::string raw = bytes;
      if (e == Encoding::Iso2022Jp)  // its escapes are written percent-encoded
        for (std::size_t at; (at = raw.find("%1B")) != std::string::npos;) raw.replace(at, 3, "\x1B");
      EXPECT_EQ(decode_bytes(e, raw), text) << label << " U+" << std::hex << std::uint32_t(cp);
    }
    EXPECT_GT(written, 10) << label;
  }
}

TEST(QueryEncoding, LinksOfALegacyPage) {
  struct Case {
    const char* body;
    const char* content_type;
    std::vector<std::string> want;
  } cases[] = {
      // The path is UTF-8, the query the page's encoding; a character it
      // cannot hold is written as a character reference.
      {"<a href='caf\xE9.html?q=caf\xE9&amp;d=&#x2020;&amp;z=&#x416;'>x</a>", "text/html; charset=windows-1252",
       {"https://site.test/dir/caf%C3%A9.html?q=caf%E9&d=%86&z=%26%231046%3B"}},
      {"<a href='?q=\xC3\xA9'>x</a>", "text/html; charset=utf-8", {"https://site.test/dir/page.html?q=%C3%A9"}},
      {"<a href='?q=\x82\xA0'>x</a>", "text/html; charset=shift_jis", {"https://site.test/dir/page.html?q=%82%A0"}},
  };
  for (const auto& c : cases) {
    auto f = testing::html_response(c.body);
    f.content_type = c.content_type;
    EXPECT_EQ(testing::targets(parse_page(f, testing::plain_config()), core::LinkKind::Hyperlink), c.want) << c.body;
  }
  // A response header's URL is the response's: UTF-8.
  auto f = testing::html_response("<p>x</p>");
  f.content_type = "text/html; charset=windows-1252";
  f.headers = {{"link", "<?q=caf\xC3\xA9>; rel=next"}};
  EXPECT_EQ(testing::targets(parse_page(f, testing::plain_config()), core::LinkKind::Next),
            std::vector<std::string>{"https://site.test/dir/page.html?q=caf%C3%A9"});
}

}  // namespace
}  // namespace brinvalk::parse
