/*
 * Exercises the XML pull parser, which hands out one event per call to next until End or Error. A
 * document is given either whole or in pieces; in the second case next answers NeedMore until the
 * caller feeds more or calls finish. The tests pin down the events, the byte offsets of faults and
 * their messages, and require both ways of reading to agree.
 */
#include "brinvalk/core/xml_pull.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace brinvalk::core::xml {
namespace {

// The text of every event up to the first error or the end; the last event.
std::pair<std::string, XmlEvent> read_all(std::string_view doc, XmlPullOptions options) {
  XmlPull pull(doc, options);
  std::string text;
  // Handles no NeedMore, so it is meant for documents given whole.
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
  // Lax reading keeps a malformed reference as text and drops an unknown entity or an impossible
  // character such as U+0000 or a surrogate. Strict reading stops at the ampersand: in
  // "<a>q?a=1&b=2</a>" that is byte 8.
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
    // Lax reading must reach the end in all of these cases, whatever the reference looks like.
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
  // The offset of a fault and the one in its message may differ: in the first case the end tag
  // opens at byte 13, which the message names, while the fault lies at its name, byte 15.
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

// Every event, texts in a row merged (a streamed document may give a text
// in several events), up to the end or the error. Text right before an
// error is left out: a streamed document may have given it already.
std::vector<std::string> events_of(XmlPull& pull, const std::function<bool()>& more) {
  std::vector<std::string> out;
  std::string text;
  std::size_t text_at = 0;
  for (;;) {
    XmlEvent ev = pull.next();
    if (ev.kind == XmlEventKind::NeedMore) {
      if (!more()) ADD_FAILURE() << "NeedMore after finish";
      continue;
    }
    if (ev.kind == XmlEventKind::Text) {
      // The merged text takes the offset of its first piece, so the result does not depend on
      // where the document was cut.
      if (text.empty()) text_at = ev.at;
      text += ev.text;
      continue;
    }
    if (!text.empty() && ev.kind != XmlEventKind::Error) out.push_back("text@" + std::to_string(text_at) + " " + text);
    text.clear();
    out.push_back(std::to_string(static_cast<int>(ev.kind)) + "@" + std::to_string(ev.at) + " " + std::string(ev.name) +
                  " " + ev.text + " " + std::to_string(static_cast<int>(ev.fault)));
    if (ev.kind == XmlEventKind::End || ev.kind == XmlEventKind::Error) return out;
  }
}

TEST(XmlPull, AStreamedDocumentReadsAsTheWholeWhereverItIsCut) {
  // Several documents hold a ">" that ends nothing, in a comment or an attribute value, or break
  // off inside markup, where a cut could be mistaken for the end.
  const std::vector<std::string> docs = {
      "<?xml version=\"1.0\"?><!DOCTYPE u [<!ENTITY x \"y\">]><urlset><!-- a > b --><url><loc><![CDATA[s?a=1&b=2]]>"
      "</loc><lastmod>x&amp;y&#x41;&#66;&nbsp;q?a=1&b</lastmod></url><x:y a='>'/></urlset>\n",
      "<urlset>\xC3\xA9 &" + std::string(60, 'a') + "; &lt</urlset>",
      "<urlset><url></urlset>",
      "<urlset><url><loc>x",
      "<urlset><!-- x",
      "<urlset><url",
      "<a>< b</a>",
      "<urlset><url><loc>x</loc></url>\0\0\0",
  };
  for (const bool strict : {false, true}) {
    for (const auto& doc : docs) {
      // The whole document sets the standard; it must never ask for more, hence the callback that
      // returns false.
      XmlPull whole(doc, {.strict_references = strict});
      const auto want = events_of(whole, [] { return false; });
      // Pieces of one byte cut at every possible place, even inside a two-byte character.
      for (std::size_t piece : {1, 2, 3, 7, 41, 64}) {
        auto pull = XmlPull::streamed({.strict_references = strict});
        std::size_t at = 0;
        auto more = [&] {
          // The offset may have stepped past the end, as substr shortens the last piece but the
          // offset grows by the full size. Only the request after the last piece calls finish.
          if (at >= doc.size()) {
            pull.finish();
          } else {
            pull.feed(std::string_view(doc).substr(at, piece));
            at += piece;
          }
          return true;
        };
        EXPECT_EQ(events_of(pull, more), want) << doc << " in pieces of " << piece << (strict ? ", strict" : "");
      }
    }
  }
}

TEST(XmlPull, AStreamedDocumentHoldsNoMarkupLongerThanItsBound) {
  auto pull = XmlPull::streamed();
  pull.feed("<urlset><!--");
  EXPECT_EQ(pull.next().kind, XmlEventKind::StartTag);
  const std::string piece(1 << 16, 'x');
  XmlEvent ev = pull.next();
  // The comment never closes, so the parser must give up by itself. The 4194304 bytes of the
  // message are 64 pieces of 65536; the limit on fed ends the loop should no error come.
  for (std::size_t fed = 0; ev.kind == XmlEventKind::NeedMore && fed <= 2 * kMaxStreamedMarkup; fed += piece.size()) {
    pull.feed(piece);
    ev = pull.next();
  }
  ASSERT_EQ(ev.kind, XmlEventKind::Error);
  EXPECT_EQ(ev.fault, XmlFault::Syntax);
  // Byte 8 is where the comment opens, right after "<urlset>".
  EXPECT_EQ(ev.text, "markup longer than 4194304 bytes at byte 8");
}

}  // namespace
}  // namespace brinvalk::core::xml
