#pragma once
// A lax XML pull tokenizer for sitemaps: start and end tags (with a stack
// that catches mismatched nesting), text, CDATA and character references.
// Comments, processing instructions and the doctype (internal subset
// included) are skipped; nothing is loaded and no entity is defined. A bare
// "&" that starts no reference is kept as text, as sitemaps in the wild
// often hold unescaped query strings.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::crawler::sitemap::detail {

enum class XmlEventKind { StartTag, EndTag, EmptyTag, Text, End, Error };

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::string_view name;  // tags: the full name as written, prefix included
  std::string text;       // Text: decoded characters; Error: the message
};

class XmlPull {
 public:
  explicit XmlPull(std::string_view doc) : doc_(doc) {}
  // The next event; after End or Error, the same again.
  XmlEvent next();

 private:
  XmlEvent error(std::string message);
  XmlEvent read_markup();
  XmlEvent read_text();
  bool skip_until(std::string_view terminator);
  bool skip_doctype();

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool done_ = false;
  std::string error_;
};

// Appends `raw` (character data between markup) to `out` with the five
// predefined entities and numeric references decoded; other named
// references are left out, an invalid numeric one too.
void decode_text(std::string_view raw, std::string& out);

}  // namespace brinvalk::crawler::sitemap::detail
