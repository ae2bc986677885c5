#pragma once
// The one XML reader of sitemaps: a pull tokenizer over UTF-8 text giving
// start and end tags (with a stack that catches mismatched nesting), text,
// CDATA and character references. Comments, processing instructions and the
// doctype (internal subset included) are skipped; nothing is loaded and no
// entity is defined, so no entity ever expands. Lax by default: a bare "&"
// that starts no reference is kept as text, as sitemaps in the wild often
// hold unescaped query strings, and an undefined or invalid reference is
// left out. Strict references make each of those an error instead. A NUL
// byte, which no XML document holds, is a syntax error.
//
// A streamed document is fed in pieces: next() answers NeedMore until the
// piece that completes the next event comes, or finish() says there is no
// more. Text comes as it arrives, possibly in several events; one piece of
// markup may not be longer than kMaxStreamedMarkup, so that reading holds
// no more than that besides the pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core::xml {

enum class XmlEventKind : std::uint8_t { StartTag, EndTag, EmptyTag, Text, End, Error, NeedMore };

// What an Error event is about.
enum class XmlFault : std::uint8_t {
  None,
  Syntax,         // malformed markup
  BadReference,   // strict references only: a malformed one or one to no XML character
  MismatchedTag,  // an end tag that closes another element (`at`: its name)
  Unterminated,   // the document ends inside markup
  Unclosed,       // the document ends with elements still open
  UnknownEntity,  // strict references only: a named entity other than the five
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  // Tags: the full name as written, prefix included; in a streamed
  // document, valid until the next feed().
  std::string_view name;
  std::string text;       // Text: decoded characters; Error: the message
  XmlFault fault = XmlFault::None;
  std::size_t at = 0;  // byte offset of the markup, the text or the fault
};

struct XmlPullOptions {
  bool strict_references = false;
};

inline constexpr std::size_t kMaxStreamedMarkup = std::size_t{4} << 20;

class XmlPull {
 public:
  // A whole document.
  explicit XmlPull(std::string_view doc, XmlPullOptions options = {}) : XmlPull(doc, options, true) {}
  // A document to be fed in pieces.
  static XmlPull streamed(XmlPullOptions options = {});
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  // The next piece of a streamed document.
  void feed(std::string_view piece);
  // A streamed document has no more pieces.
  void finish() { final_ = true; }

  // The next event; after End or Error, the same again.
  XmlEvent next();

 private:
  XmlPull(std::string_view doc, XmlPullOptions options, bool final) : doc_(doc), options_(options), final_(final) {}
  XmlEvent error(XmlFault fault, std::size_t at, std::string message);
  // Markup from `at` that the input ends inside: NeedMore while more may
  // come, else the error "unterminated …".
  XmlEvent cut_off(std::size_t at, std::string message);
  XmlEvent read_markup();
  XmlEvent read_text();
  bool skip_until(std::string_view terminator);
  bool skip_doctype();

  std::string buffer_;  // a streamed document's unread input
  std::string_view doc_;
  XmlPullOptions options_;
  bool final_ = true;
  std::size_t base_ = 0;  // offset in the document of doc_[0]
  std::size_t pos_ = 0;
  std::vector<std::string> open_;
  bool done_ = false;
  XmlEvent error_;
};

// 1-based line and column of a byte offset; a line ends at LF, CR LF or a
// lone CR, and columns count code points.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition position_of(std::string_view doc, std::size_t at);

}  // namespace brinvalk::core::xml
