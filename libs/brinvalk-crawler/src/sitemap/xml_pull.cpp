/*
 * Turns a sitemap document held in memory into a sequence of events, one per next() call, by
 * moving a single cursor, pos_, forward through the text. next() hands the input at the cursor to
 * read_markup() when it sees "<" and to read_text() otherwise, and loops past whatever yields
 * empty text. Start tags push their name on open_ and end tags must match its top, so bad nesting
 * surfaces as an Error event. The first error or the end of input sets done_, after which the
 * cursor no longer moves. Event names and open_ are views into the document, so its buffer must
 * outlive both.
 */
#include "sitemap/xml_pull.hpp"

#include <charconv>

#include "brinvalk/core/text.hpp"

namespace brinvalk::crawler::sitemap::detail {

namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 names pass without being decoded.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool valid_code_point(std::uint32_t cp) {
  return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Decodes the reference at raw[amp] ("&…;"); returns the position after it,
// or npos when no well-formed reference starts there.
std::size_t decode_reference(std::string_view raw, std::size_t amp, std::string& out) {
  std::size_t semi = raw.find(';', amp + 1);
  // The search for ";" may run far into the text, so a distance over 40 bytes means the "&" is
  // taken as plain text.
  if (semi == std::string_view::npos || semi == amp + 1 || semi - amp > 40) return std::string_view::npos;
  std::string_view body = raw.substr(amp + 1, semi - amp - 1);
  if (body[0] == '#') {
    std::string_view digits = body.substr(1);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::string_view::npos;
    std::uint32_t cp = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
    // Trailing characters, as in "12z", make this no reference. A number too large for 32 bits
    // reports out of range instead, so it passes here, appends nothing and is dropped.
    if (p != digits.data() + digits.size() && ec == std::errc()) return std::string_view::npos;
    if (ec == std::errc() && valid_code_point(cp)) core::utf8_append(out, cp);
    return semi + 1;  // an invalid reference is left out
  }
  // This is what keeps query strings whole: in "&b=2;" the "=" is no name character, so the "&"
  // stays text.
  if (!is_name_start(body[0])) return std::string_view::npos;
  for (char c : body)
    if (!is_name_char(c)) return std::string_view::npos;
  if (body == "lt") out.push_back('<');
  else if (body == "gt") out.push_back('>');
  else if (body == "amp") out.push_back('&');
  else if (body == "quot") out.push_back('"');
  else if (body == "apos") out.push_back('\'');
  // any other entity is not defined here and is left out
  return semi + 1;
}

}  // namespace

// Decoded output is not scanned again, so "&amp;lt;" gives "&lt;". After a bare "&" the scan
// resumes one byte on: in "a&b&amp;c" the first try sees "b&amp" and fails, the second "&"
// decodes, and the result is "a&b&c".
void decode_text(std::string_view raw, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    std::size_t after = decode_reference(raw, amp, out);
    if (after == std::string_view::npos) {
      out.push_back('&');
      i = amp + 1;
    } else {
      i = after;
    }
  }
}

// The message must not be empty: next() tells a failed document from a finished one by error_
// alone.
XmlEvent XmlPull::error(std::string message) {
  done_ = true;
  error_ = std::move(message);
  return XmlEvent{XmlEventKind::Error, {}, error_};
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
  // Expects pos_ just after "<!". In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is ignored,
  // the next ">" falls at depth 1, and only the last one ends the declaration.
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
      if (!error_.empty()) return XmlEvent{XmlEventKind::Error, {}, error_};
      return XmlEvent{XmlEventKind::End, {}, {}};
    }
    if (pos_ >= doc_.size()) {
      done_ = true;
      if (!open_.empty())
        return error("unexpected end of document: <" + std::string(open_.back()) + "> is not closed");
      return XmlEvent{XmlEventKind::End, {}, {}};
    }
    // Either reader moves pos_ forward or fails, which is what lets this loop end.
    XmlEvent ev = doc_[pos_] == '<' ? read_markup() : read_text();
    // Skipped markup comes back as an empty text event.
    if (ev.kind == XmlEventKind::Text && ev.text.empty()) continue;
    return ev;
  }
}

XmlEvent XmlPull::read_text() {
  std::size_t end = doc_.find('<', pos_);
  if (end == std::string_view::npos) end = doc_.size();
  XmlEvent ev{XmlEventKind::Text, {}, {}};
  decode_text(doc_.substr(pos_, end - pos_), ev.text);
  pos_ = end;
  return ev;
}

XmlEvent XmlPull::read_markup() {
  std::string_view rest = doc_.substr(pos_);
  if (rest.starts_with("<!--")) {
    // Stepping over the opener first keeps its dashes from serving as the terminator, as they
    // would in "<!-->".
    pos_ += 4;
    if (!skip_until("-->")) return error("unterminated comment");
    return XmlEvent{XmlEventKind::Text, {}, {}};
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t start = pos_ + 9;
    std::size_t end = doc_.find("]]>", start);
    if (end == std::string_view::npos) return error("unterminated CDATA section");
    pos_ = end + 3;
    // CDATA content is passed on undecoded, so "&amp;" inside it stays as written.
    return XmlEvent{XmlEventKind::Text, {}, std::string(doc_.substr(start, end - start))};
  }
  if (rest.starts_with("<?")) {
    pos_ += 2;
    if (!skip_until("?>")) return error("unterminated processing instruction");
    return XmlEvent{XmlEventKind::Text, {}, {}};
  }
  if (rest.starts_with("<!")) {
    pos_ += 2;
    if (!skip_doctype()) return error("unterminated declaration");
    return XmlEvent{XmlEventKind::Text, {}, {}};
  }
  const std::size_t tag_at = pos_;
  if (rest.starts_with("</")) {
    std::size_t i = pos_ + 2;
    std::size_t name_begin = i;
    while (i < doc_.size() && is_name_char(doc_[i])) ++i;
    std::string_view name = doc_.substr(name_begin, i - name_begin);
    while (i < doc_.size() && is_space(doc_[i])) ++i;
    if (name.empty() || i >= doc_.size() || doc_[i] != '>')
      return error("malformed end tag at byte " + std::to_string(tag_at));
    pos_ = i + 1;
    // This check must come before open_.back(), which is undefined on an empty vector.
    if (open_.empty()) return error("unexpected end tag </" + std::string(name) + "> at byte " + std::to_string(tag_at));
    if (open_.back() != name)
      return error("expected </" + std::string(open_.back()) + ">, found </" + std::string(name) + "> at byte " +
                   std::to_string(tag_at));
    open_.pop_back();
    return XmlEvent{XmlEventKind::EndTag, name, {}};
  }
  std::size_t i = pos_ + 1;
  if (i >= doc_.size() || !is_name_start(doc_[i])) return error("invalid character after < at byte " + std::to_string(tag_at));
  std::size_t name_begin = i;
  while (i < doc_.size() && is_name_char(doc_[i])) ++i;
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
  if (i >= doc_.size()) return error("unterminated tag <" + std::string(name) + "> at byte " + std::to_string(tag_at));
  // In <a b="/"> the byte before ">" is the quote, so the tag counts as a start tag; in <a/> it is
  // the slash.
  bool empty = doc_[i - 1] == '/' && i - 1 >= name_begin + name.size();
  pos_ = i + 1;
  if (empty) return XmlEvent{XmlEventKind::EmptyTag, name, {}};
  // Reached only by tags that need a closing partner; an empty tag returns above and gets no
  // EndTag event.
  open_.push_back(name);
  return XmlEvent{XmlEventKind::StartTag, name, {}};
}

}  // namespace brinvalk::crawler::sitemap::detail
