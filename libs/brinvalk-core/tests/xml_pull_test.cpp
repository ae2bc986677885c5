#include "brinvalk/core/xml_pull.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core::xml {
namespace {

// The text of every event up to the first error or the end; the last event.
std::pair<std::string, XmlEvent> read_all(std::string_view doc, XmlPullOptions options) {
  XmlPull pull(doc, options);
  std::string text;
  for (;;) {
    XmlEvent ev = pull.next();
    if (ev.kind == XmlEventKind::Text) text += ev.text;
    if (ev.kind == XmlEventKind::End || ev.kind == XmlEventKind::Error) return {text, ev};
  }
}

TEST(XmlPull, ReferencesLaxAndStrict) {
  struct Case {
    std::string doc;
    std::string lax_text;
    XmlFault strict_fault;
    std::size_t strict_at;
    std::string strict_message;
  };
  const std::vector<Case> cases = {
      {"<a>x&amp;y&#x41;&#66;</a>", "x&yAB", XmlFault::None, 0, ""},
      {"<a>q?a=1&b=2</a>", "q?a=1&b=2", XmlFault::BadReference, 8, "not well-formed (invalid token)"},
      {"<a>&nbsp;x</a>", "x", XmlFault::UnknownEntity, 3, "unknown entity &nbsp;"},
      {"<a>&#0;&#xD800;x</a>", "x", XmlFault::BadReference, 3, "reference to invalid character number"},
      {"<a>&#1;x</a>", "\x01x", XmlFault::BadReference, 3, "reference to invalid character number"},
      {"<a>&#x;</a>", "&#x;", XmlFault::BadReference, 3, "not well-formed (invalid token)"},
      {"<a>&" + std::string(60, 'a') + ";</a>", "&" + std::string(60, 'a') + ";", XmlFault::BadReference, 3,
       "not well-formed (invalid token)"},
  };
  for (const auto& c : cases) {
    auto [lax_text, lax_last] = read_all(c.doc, {});
    EXPECT_EQ(lax_last.kind, XmlEventKind::End) << c.doc;
    EXPECT_EQ(lax_text, c.lax_text) << c.doc;

    auto [strict_text, strict_last] = read_all(c.doc, {.strict_references = true});
    EXPECT_EQ(strict_last.fault, c.strict_fault) << c.doc;
    if (c.strict_fault == XmlFault::None) {
      EXPECT_EQ(strict_text, c.lax_text) << c.doc;
    } else {
      EXPECT_EQ(strict_last.at, c.strict_at) << c.doc;
      EXPECT_EQ(strict_last.text, c.strict_message) << c.doc;
    }
  }
}

TEST(XmlPull, FaultsAndTheirPlaces) {
  struct Case {
    std::string doc;
    XmlFault fault;
    std::size_t at;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"<urlset><url></urlset>", XmlFault::MismatchedTag, 15, "expected </url>, found </urlset> at byte 13"},
      {"<urlset><url><loc>x", XmlFault::Unclosed, 19, "unexpected end of document: <loc> is not closed"},
      {"<urlset><!-- x", XmlFault::Unterminated, 8, "unterminated comment"},
      {"<urlset><url", XmlFault::Unterminated, 8, "unterminated tag <url> at byte 8"},
      {"<a></a></b>", XmlFault::Syntax, 7, "unexpected end tag </b> at byte 7"},
      {"<a>< b</a>", XmlFault::Syntax, 4, "invalid character after < at byte 3"},
  };
  for (const auto& c : cases) {
    auto [text, last] = read_all(c.doc, {});
    ASSERT_EQ(last.kind, XmlEventKind::Error) << c.doc;
    EXPECT_EQ(last.fault, c.fault) << c.doc;
    EXPECT_EQ(last.at, c.at) << c.doc;
    EXPECT_EQ(last.text, c.message) << c.doc;
  }
}

TEST(XmlPull, PositionsCountLinesAndCodePoints) {
  struct Case {
    std::string doc;
    std::size_t at;
    TextPosition want;
  };
  const std::vector<Case> cases = {
      {"<urlset><url></urlset>", 15, {1, 16}},
      {"<urlset>\n  <\xC3\xA9><url></urlset>", 22, {2, 13}},
      {"<urlset>\r\n<url>\r\n</urlset>", 19, {3, 3}},
      {"a\rb", 2, {2, 1}},
      {"ab", 99, {1, 3}},
  };
  for (const auto& c : cases) {
    const TextPosition got = position_of(c.doc, c.at);
    EXPECT_EQ(got.line, c.want.line) << c.doc;
    EXPECT_EQ(got.column, c.want.column) << c.doc;
  }
}

}  // namespace
}  // namespace brinvalk::core::xml
