/*
 * Chooses the encoding of a page and turns its bytes into text. A byte order mark comes first,
 * then the charset of the content type, then a meta tag near the start, and last a test for valid
 * UTF-8; a label that names no known encoding falls through to the next step. The decoding
 * functions build on that choice, and the same sniffing tells whether a saved page needs a mark
 * and whether a browser would have to guess.
 */
#include "brinvalk/parse/decode.hpp"

#include <re2/re2.h>

#include "brinvalk/core/text.hpp"
#include "patterns.hpp"
#include "util.hpp"

namespace brinvalk::parse {

namespace {
// Counted in bytes of the undecoded body; a meta tag that starts beyond them is not seen.
constexpr std::size_t kSniffWindow = 4096;

const re2::RE2& meta_charset_re() {
  // [^>]*? keeps the match within one tag and takes the nearest label. The label is read from the
  // first group.
  static const re2::RE2& re = static_regex("(?is)<meta" WS "[^>]*?" CHARSET_LABEL);
  return re;
}
}  // namespace

// Gives the label in lower case: text/html; charset="UTF-8" gives utf-8. The label is not checked
// against known encodings; that is left to the caller.
std::optional<std::string> charset_from_content_type(std::string_view content_type) {
  std::string v = core::ascii_lowercase(content_type);
  auto pos = v.find("charset");
  if (pos == std::string::npos) return std::nullopt;
  // 7 is the length of "charset".
  std::size_t i = pos + 7;
  auto skip_ws = [&] {
    while (i < v.size()) {
      std::size_t j = i;
      // utf8_next moves j past the character read, and i follows only if that was white space, so
      // i stops on the first other character.
      if (!core::is_unicode_whitespace(core::utf8_next(v, j))) break;
      i = j;
    }
  };
  skip_ws();
  if (i >= v.size() || v[i] != '=') return std::nullopt;
  ++i;
  skip_ws();
  while (i < v.size() && (v[i] == '"' || v[i] == '\'')) ++i;
  std::size_t start = i;
  while (i < v.size() && v[i] != ' ' && v[i] != '"' && v[i] != '\'' && v[i] != ',' && v[i] != ';') ++i;
  // "charset=;" has an empty label and counts as no charset, which lets the caller try the next
  // source.
  if (i == start) return std::nullopt;
  return v.substr(start, i - start);
}

namespace {

// Whether the text at `at` lies inside a comment that opens before it.
bool inside_comment(std::string_view s, std::size_t at) {
  // The nearest opener before the tag decides: the tag is inside if that comment ends after it.
  const auto open = s.rfind("<!--", at);
  if (open == std::string_view::npos) return false;
  return core::html_comment_end(s, open) > at;
}

// Whether a meta tag's "charset" at `keyword` declares the page's encoding
// as browsers read one: as the charset attribute, or within the content of
// an http-equiv meta. A description that mentions "charset=big5" declares
// nothing.
bool declares_charset(std::string_view tag, std::size_t keyword) {
  // The last character that is not white space, outside quoted values. A quote opens a value only
  // after "=", so a stray quote elsewhere is passed over.
  char last = 0;
  for (std::size_t i = 0; i < keyword; ++i) {
    const char c = tag[i];
    if ((c == '"' || c == '\'') && last == '=') {
      const auto close = tag.find(c, i + 1);
      if (close == std::string_view::npos || close > keyword)
        return core::ascii_lowercase(tag).find("http-equiv") != std::string::npos;
      // Jumps over a value that closes before the keyword. In <meta name="description"
      // content="charset=big5"> the name's value is skipped, then the content's value is found to
      // hold the keyword, and without http-equiv the answer is false.
      i = close;
      last = c;
      continue;
    }
    if (!is_ascii_ws(c)) last = c;
  }
  // No quoted value holds the keyword, as in <meta charset="utf-8">.
  return true;
}

}  // namespace

std::optional<std::string> sniff_meta_charset(std::string_view body) {
  std::string_view window = body.substr(0, kSniffWindow);
  std::string decoded;
  if (ascii_run_end(window, 0) != window.size()) {  // decoding leaves ASCII as it is
    // The window becomes a view of `decoded`, which is therefore declared outside this block and
    // must outlive the loop below.
    decoded = decode_bytes(Encoding::Utf8, window);
    window = decoded;
  }
  const re2::StringPiece text(window.data(), window.size());
  re2::StringPiece m[2];
  std::size_t from = 0;
  while (from < window.size() && meta_charset_re().Match(text, from, window.size(), re2::RE2::UNANCHORED, m, 2)) {
    const std::size_t at = std::size_t(m[0].data() - window.data());
    // The next search starts after this match, so a rejected meta tag does not hide a real
    // declaration further on.
    from = at + m[0].size();
    if (inside_comment(window, at)) continue;
    // The tag up to its ">", and its first "charset", where the match found it.
    const std::string_view tag = window.substr(at, window.find('>', at) - at);
    if (!declares_charset(tag, core::ascii_lowercase(tag).find("charset"))) continue;
    return core::ascii_lowercase(std::string_view(m[1].data(), m[1].size()));
  }
  return std::nullopt;
}

// Takes UTF-8 text and puts a byte order mark in front unless it would be read as UTF-8 anyway: it
// has a mark, is pure ASCII or declares UTF-8 in a meta tag. The mark outranks any other label
// left in the page, as in body_encoding.
std::string rendered_html_file(std::string_view html) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (html.starts_with(kBom) || ascii_run_end(html, 0) == html.size()) return std::string(html);
  if (auto label = sniff_meta_charset(html); label && encoding_for_label(*label) == Encoding::Utf8)
    return std::string(html);
  std::string out(kBom);
  out += html;
  return out;
}

// bom_bytes is the length of the mark, which the caller has to cut off before decoding, as
// decode_body does.
BodyEncoding body_encoding(std::string_view body, std::optional<std::string_view> content_type) {
  BodyEncoding out;
  std::optional<Encoding> chosen;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    chosen = Encoding::Utf8;
    out.bom_bytes = 3;
  } else if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE") {
    chosen = Encoding::Utf16Le;
    out.bom_bytes = 2;
  } else if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF") {
    chosen = Encoding::Utf16Be;
    out.bom_bytes = 2;
  }
  body.remove_prefix(out.bom_bytes);
  if (!chosen && content_type) {
    if (auto label = charset_from_content_type(*content_type)) chosen = encoding_for_label(*label);
  }
  if (!chosen)
    if (auto label = sniff_meta_charset(body)) chosen = encoding_for_meta_label(*label);
  // Checks the whole body. A lone byte E9 before a space is not valid UTF-8, so such a page is
  // read as Windows-1252, where it is "é".
  if (!chosen) chosen = core::is_valid_utf8(body) ? Encoding::Utf8 : Encoding::Windows1252;
  out.encoding = *chosen;
  return out;
}

DecodedBody decode_body(std::string_view body, std::optional<std::string_view> content_type) {
  const BodyEncoding e = body_encoding(body, content_type);
  DecodedBody out;
  out.encoding = e.encoding;
  out.from_bom = e.bom_bytes > 0;
  out.text = decode_bytes(e.encoding, body.substr(e.bom_bytes));
  return out;
}

// The view points into `fetch` and must not outlive it. The content_type field wins over the
// headers whenever it is set, even if empty; among the headers the first match counts.
std::optional<std::string_view> response_content_type(const core::FetchResult& fetch) {
  if (fetch.content_type) return std::string_view(*fetch.content_type);
  for (const auto& [name, value] : fetch.headers)
    if (core::iequals_ascii(name, "content-type")) return std::string_view(value);
  return std::nullopt;
}

DecodedBody decode_fetched_body(const core::FetchResult& fetch) {
  return decode_body(fetch.body, response_content_type(fetch));
}

// True if the body has bytes beyond ASCII and neither a mark, the content type nor a meta tag
// names a known encoding.
bool browser_guesses_encoding(const core::FetchResult& fetch) {
  const std::string_view body = fetch.body;
  if (ascii_run_end(body, 0) == body.size()) return false;  // read alike in every guess
  if (body.starts_with("\xEF\xBB\xBF") || body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) return false;
  // A label that names no encoding is ignored by the browser as by decode_body.
  auto names_encoding = [](const std::optional<std::string>& label) { return label && encoding_for_label(*label); };
  if (const auto type = response_content_type(fetch); type && names_encoding(charset_from_content_type(*type)))
    return false;
  return !names_encoding(sniff_meta_charset(body));
}

}  // namespace brinvalk::parse
