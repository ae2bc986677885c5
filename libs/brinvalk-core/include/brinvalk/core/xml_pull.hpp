#pragma once
// The one XML reader of sitemaps: a pull tokenizer over UTF-8 text giving
// start and end tags (with a stack that catches mismatched nesting), text,
// CDATA and character references. Comments, processing instructions and the
// doctype (internal subset included) are skipped; nothing is loaded and no
// entity is defined, so no entity ever expands. Lax by default: a bare "&"
// that starts no reference is kept as text, as sitemaps in the wild often
// hold unescaped query strings, and an undefined or invalid reference is
// left out. Strict references make each of those an error instead.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core::xml {

enum class XmlEventKind : std::uint8_t { StartTag, EndTag, EmptyTag, Text, End, Error };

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
  std::string_view name;  // tags: the full name as written, prefix included
  std::string text;       // Text: decoded characters; Error: the message
  XmlFault fault = XmlFault::None;
  std::size_t at = 0;  // byte offset of the markup, the text or the fault
};

struct XmlPullOptions {
  bool strict_references = false;
};

class XmlPull {
 public:
  explicit XmlPull(std::string_view doc, XmlPullOptions options = {}) : doc_(doc), options_(options) {}
  // The next event; after End or Error, the same again.
  XmlEvent next();

 private:
  XmlEvent error(XmlFault fault, std::size_t at, std::string message);
  XmlEvent read_markup();
  XmlEvent read_text();
  bool skip_until(std::string_view terminator);
  bool skip_doctype();

  std::string_view doc_;
  XmlPullOptions options_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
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
