#pragma once
// Turning a response body into text: byte order mark, then the Content-Type
// charset, then a meta declaration in the first 4096 bytes, then UTF-8 when
// valid, else windows-1252.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/parse/encoding.hpp"

namespace brinvalk::parse {

struct DecodedBody {
  std::string text;
  Encoding encoding = Encoding::Utf8;
  bool from_bom = false;  // a byte order mark decided the encoding
};

DecodedBody decode_body(std::string_view body, std::optional<std::string_view> content_type);

// The Content-Type a response's body is read with: the fetch's own, else the
// first header of that name.
std::optional<std::string_view> response_content_type(const core::FetchResult& fetch);
// A fetched body as the page parser reads it.
DecodedBody decode_fetched_body(const core::FetchResult& fetch);

// Whether a browser reads the fetched body in an encoding of its own guess:
// a body with bytes above 0x7F and no byte order mark, charset parameter or
// meta declaration. Chromium never guesses UTF-8 for a web page, so a UTF-8
// "Café" renders as "CafÃ©" (or "CafĆ©"): only the ascii_skeleton of such a
// page's texts is the same served and rendered.
bool browser_guesses_encoding(const core::FetchResult& fetch);

// The encoding decode_body reads the body in, and the length of the byte
// order mark it skips (0 without one).
struct BodyEncoding {
  Encoding encoding = Encoding::Utf8;
  std::size_t bom_bytes = 0;
};
BodyEncoding body_encoding(std::string_view body, std::optional<std::string_view> content_type);

// The charset label of a Content-Type value, lower case.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

// The charset a meta element declares within the first 4096 bytes, lower case.
std::optional<std::string> sniff_meta_charset(std::string_view body);

// A rendered DOM as the bytes of a file. The DOM is UTF-8 text whatever
// charset its markup still names ("<meta charset=shift_jis>"), and a file is
// read in the charset it names, or in a guessed one without any: the UTF-8
// byte order mark, which a browser reads first, goes in front unless the
// text is ASCII or already names UTF-8.
std::string rendered_html_file(std::string_view html);

}  // namespace brinvalk::parse
