/*
 * Reads XML one event at a time: next() passes a "<" to read_markup() and anything else to
 * read_text(). Both work on doc_ from pos_, and open_ holds the names of the elements still open,
 * against which end tags are matched. For input in pieces, next() answers NeedMore, the caller
 * supplies bytes through feed(), and reading resumes at the token that was cut. base_ counts the
 * bytes already dropped, so reported offsets refer to the whole input. The first error is kept and
 * returned from then on.
 */
#include "brinvalk/core/xml_pull.hpp"

#include <algorithm>
#include <charconv>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::xml {

namespace {

// Every byte from 0x80 up passes, so UTF-8 names are accepted without being decoded.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool valid_code_point(std::uint32_t cp) {
  return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// XML 1.0's Char production.
bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// BadNumber and Unknown have the shape of a reference but give no character, so a lenient reader
// can drop them whole; Malformed means the "&" starts no reference.
enum class Ref { Decoded, Malformed, BadNumber, Unknown };

// Reads the reference at raw[amp] ("&…;"), appending its character when it
// is one of the five predefined entities or a valid character reference.
// `after` is the position after the ";" unless the reference is malformed.
Ref read_reference(std::string_view raw, std::size_t amp, std::string& out, std::size_t& after, bool strict) {
  // A reference is short: look no further than 40 bytes for its end, so a
  // text full of bare "&" is still read in linear time.
  std::size_t semi = raw.substr(amp + 1, 40).find(';');
  if (semi == std::string_view::npos || semi == 0) return Ref::Malformed;
  semi += amp + 1;
  std::string_view body = raw.substr(amp + 1, semi - amp - 1);
  if (body[0] == '#') {
    std::string_view digits = body.substr(1);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return Ref::Malformed;
    std::uint32_t cp = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
    // from_chars stops at the first non-digit: "&#12z;" reads 12, stops at "z" and is Malformed. A
    // number too large for 32 bits sets ec instead and becomes BadNumber below.
    if (p != digits.data() + digits.size() && ec == std::errc()) return Ref::Malformed;
    after = semi + 1;
    // "&#1;" shows the difference: strict mode refuses it because 1 is no XML character, otherwise
    // the control character is appended.
    if (ec != std::errc() || !valid_code_point(cp) || (strict && !is_xml_char(cp))) return Ref::BadNumber;
    core::utf8_append(out, cp);
    return Ref::Decoded;
  }
  if (!is_name_start(body[0])) return Ref::Malformed;
  for (char c : body)
    if (!is_name_char(c)) return Ref::Malformed;
  after = semi + 1;
  if (body == "lt") out.push_back('<');
  else if (body == "gt") out.push_back('>');
  else if (body == "amp") out.push_back('&');
  else if (body == "quot") out.push_back('"');
  else if (body == "apos") out.push_back('\'');
  else return Ref::Unknown;
  return Ref::Decoded;
}

}  // namespace

XmlPull XmlPull::streamed(XmlPullOptions options) {
  return XmlPull(std::string_view(), options, false);
}

// Drops the bytes already read, then appends the piece. base_ grows by what is erased, so base_ +
// pos_ keeps its value: with 120 bytes held and pos_ at 100, 20 bytes stay and base_ rises by 100.
// Event names are views into doc_, so copy one that is needed after this call.
void XmlPull::feed(std::string_view piece) {
  buffer_.erase(0, pos_);
  base_ += pos_;
  pos_ = 0;
  buffer_.append(piece);
  // append() may move the storage, so the view is taken afresh.
  doc_ = buffer_;
}

XmlEvent XmlPull::error(XmlFault fault, std::size_t at, std::string message) {
  done_ = true;
  error_ = XmlEvent{XmlEventKind::Error, {}, std::move(message), fault, base_ + at};
  return error_;
}

// Handles markup whose end is not in doc_. Before the final input, pos_ goes back to the "<", so
// feed() keeps the whole token and it is read again from its start. The size limit stops an
// endless token from growing buffer_ without bound.
XmlEvent XmlPull::cut_off(std::size_t at, std::string message) {
  if (final_) return error(XmlFault::Unterminated, at, std::move(message));
  pos_ = at;
  if (doc_.size() - at > kMaxStreamedMarkup)
    return error(XmlFault::Syntax, at,
                       "markup longer than " + std::to_string(kMaxStreamedMarkup) + " bytes at byte " +
                           std::to_string(base_ + at));
  return XmlEvent{XmlEventKind::NeedMore, {}, {}, XmlFault::None, base_ + at};
}

bool XmlPull::skip_until(std::string_view terminator) {
  std::size_t end = doc_.find(terminator, pos_);
  if (end == std::string_view::npos) return false;
  pos_ = end + terminator.size();
  return true;
}

// "<!DOCTYPE …>" with an optional internal subset in brackets; quoted texts
// may hold brackets and ">".
bool XmlPull::skip_doctype() {
  // Above depth 0 a ">" closes a declaration inside the brackets: in "<!DOCTYPE a [<!ELEMENT a
  // ANY>]>" only the last one ends the skip.
  int depth = 0;
  char quote = 0;
  for (; pos_ < doc_.size(); ++pos_) {
    char c = doc_[pos_];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      ++pos_;
      return true;
    }
  }
  return false;
}

XmlEvent XmlPull::next() {
  while (true) {
    if (done_) {
      if (error_.kind == XmlEventKind::Error) return error_;
      return XmlEvent{XmlEventKind::End, {}, {}, XmlFault::None, base_ + doc_.size()};
    }
    if (pos_ >= doc_.size()) {
      if (!final_) return XmlEvent{XmlEventKind::NeedMore, {}, {}, XmlFault::None, base_ + pos_};
      if (!open_.empty())
        return error(XmlFault::Unclosed, doc_.size(), "unexpected end of document: <" + open_.back() + "> is not closed");
      done_ = true;
      return XmlEvent{XmlEventKind::End, {}, {}, XmlFault::None, base_ + doc_.size()};
    }
    XmlEvent ev = doc_[pos_] == '<' ? read_markup() : read_text();
    // Skipped markup comes back as an empty text event.
    if (ev.kind == XmlEventKind::Text && ev.text.empty()) continue;
    // The read functions give offsets within doc_, but Error and NeedMore events already include
    // base_ and must not get it twice.
    if (ev.kind != XmlEventKind::Error && ev.kind != XmlEventKind::NeedMore) ev.at += base_;
    return ev;
  }
}

XmlEvent XmlPull::read_text() {
  const std::size_t start = pos_;
  std::size_t end = doc_.find('<', pos_);
  // Text that runs to the end of a piece is given up to its last 40 bytes'
  // first reference, whose end the next piece may hold.
  std::size_t hold_from = std::string_view::npos;
  if (end == std::string_view::npos) {
    end = doc_.size();
    // With 100 bytes of text in hand hold_from is 59: an "&" at 58 is decided now, as the 40 bytes
    // after it are all there, while one at 59 or later waits.
    if (!final_) hold_from = end - start > 41 ? end - start - 41 : 0;
  }
  const std::string_view raw = doc_.substr(start, end - start);
  // A literal NUL is refused in lenient mode too.
  if (const auto nul = raw.find('\0'); nul != std::string_view::npos)
    return error(XmlFault::Syntax, start + nul, "not well-formed (invalid token)");
  XmlEvent ev{XmlEventKind::Text, {}, {}, XmlFault::None, start};
  const bool strict = options_.strict_references;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      ev.text.append(raw.substr(i));
      break;
    }
    ev.text.append(raw.substr(i, amp - i));
    if (amp >= hold_from) {
      pos_ = start + amp;
      // An empty Text here would make next() loop forever, since it skips empty texts and pos_
      // would stay on this "&". Text before the "&" is returned first, so one run of text may
      // arrive as several events.
      if (ev.text.empty()) return XmlEvent{XmlEventKind::NeedMore, {}, {}, XmlFault::None, base_ + pos_};
      return ev;
    }
    std::size_t after = 0;
    const Ref ref = read_reference(raw, amp, ev.text, after, strict);
    if (ref == Ref::Malformed) {
      if (strict) return error(XmlFault::BadReference, start + amp, "not well-formed (invalid token)");
      // Only the "&" is consumed, so what follows can still be a reference: "&&lt;" becomes "&<".
      ev.text.push_back('&');
      i = amp + 1;
      continue;
    }
    if (strict && ref == Ref::BadNumber)
      return error(XmlFault::BadReference, start + amp, "reference to invalid character number");
    if (strict && ref == Ref::Unknown)
      return error(XmlFault::UnknownEntity, start + amp,
                   "unknown entity " + std::string(raw.substr(amp, after - amp)));
    i = after;  // any other entity and an invalid number are left out
  }
  pos_ = end;
  return ev;
}

XmlEvent XmlPull::read_markup() {
  const std::size_t tag_at = pos_;
  const std::string byte_text = " at byte " + std::to_string(base_ + tag_at);
  std::string_view rest = doc_.substr(pos_);
  if (rest.starts_with("<!--")) {
    // Stepping past all four characters keeps the opening dashes from also closing the comment, as
    // in "<!-->".
    pos_ += 4;
    if (!skip_until("-->")) return cut_off(tag_at, "unterminated comment");
    return XmlEvent{XmlEventKind::Text, {}, {}, XmlFault::None, tag_at};
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t start = pos_ + 9;
    std::size_t end = doc_.find("]]>", start);
    if (end == std::string_view::npos)
      return cut_off(tag_at, "unterminated CDATA section");
    pos_ = end + 3;
    // References are not decoded here: "&amp;" stays five characters.
    return XmlEvent{XmlEventKind::Text, {}, std::string(doc_.substr(start, end - start)), XmlFault::None, tag_at};
  }
  if (rest.starts_with("<?")) {
    pos_ += 2;
    if (!skip_until("?>"))
      return cut_off(tag_at, "unterminated processing instruction");
    return XmlEvent{XmlEventKind::Text, {}, {}, XmlFault::None, tag_at};
  }
  // A piece that ends inside "<!--" or "<![CDATA[" also lands here. Such a prefix holds no ">", so
  // it is cut off and recognised properly once more bytes arrive.
  if (rest.starts_with("<!")) {
    pos_ += 2;
    if (!skip_doctype()) return cut_off(tag_at, "unterminated declaration");
    return XmlEvent{XmlEventKind::Text, {}, {}, XmlFault::None, tag_at};
  }
  if (rest.starts_with("</")) {
    std::size_t i = pos_ + 2;
    std::size_t name_begin = i;
    while (i < doc_.size() && is_name_char(doc_[i])) ++i;
    std::string_view name = doc_.substr(name_begin, i - name_begin);
    while (i < doc_.size() && is_space(doc_[i])) ++i;
    // Running out of bytes is tested first, because doc_[i] needs a byte and a tag split between
    // pieces may still be completed.
    if (i >= doc_.size()) return cut_off(tag_at, "malformed end tag" + byte_text);
    if (name.empty() || doc_[i] != '>') return error(XmlFault::Syntax, i, "malformed end tag" + byte_text);
    pos_ = i + 1;
    if (open_.empty())
      return error(XmlFault::Syntax, tag_at, "unexpected end tag </" + std::string(name) + ">" + byte_text);
    if (open_.back() != name)
      return error(XmlFault::MismatchedTag, name_begin,
                   "expected </" + open_.back() + ">, found </" + std::string(name) + ">" + byte_text);
    open_.pop_back();
    return XmlEvent{XmlEventKind::EndTag, name, {}, XmlFault::None, tag_at};
  }
  std::size_t i = pos_ + 1;
  if (i >= doc_.size())
    return cut_off(tag_at, "invalid character after <" + byte_text);
  if (!is_name_start(doc_[i])) return error(XmlFault::Syntax, i, "invalid character after <" + byte_text);
  std::size_t name_begin = i;
  while (i < doc_.size() && is_name_char(doc_[i])) ++i;
  // A name cut short by the end of a piece is never reported, as i then reaches doc_.size() and
  // the tag is cut off below.
  std::string_view name = doc_.substr(name_begin, i - name_begin);
  // Attributes are skipped; quoted values may hold ">".
  char quote = 0;
  for (; i < doc_.size(); ++i) {
    char c = doc_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= doc_.size())
    return cut_off(tag_at, "unterminated tag <" + std::string(name) + ">" + byte_text);
  // For "<a/>" the name ends at 2 and i is 3, so the "/" at 2 makes an EmptyTag, which never
  // enters open_ and gets no EndTag.
  bool empty = doc_[i - 1] == '/' && i - 1 >= name_begin + name.size();
  pos_ = i + 1;
  if (empty) return XmlEvent{XmlEventKind::EmptyTag, name, {}, XmlFault::None, tag_at};
  // open_ keeps its own copy, since feed() rewrites the bytes behind the view.
  open_.emplace_back(name);
  return XmlEvent{XmlEventKind::StartTag, name, {}, XmlFault::None, tag_at};
}

// Turns a byte offset in the whole document into a line and column. CR LF counts as one line end,
// at the LF, and a lone CR counts too. UTF-8 continuation bytes are passed over, so a two-byte
// letter moves the column by one.
TextPosition position_of(std::string_view doc, std::size_t at) {
  TextPosition p;
  at = std::min(at, doc.size());
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(doc[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= doc.size() || doc[i + 1] != '\n'))) {
      ++p.line;
      p.column = 1;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

}  // namespace brinvalk::core::xml
