#pragma once
// The encodings of the WHATWG Encoding Standard: label lookup and decoders
// that turn bytes into UTF-8 text exactly as that Standard's decoders do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::parse {

enum class Encoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The encoding a label names (ASCII white space trimmed, any ASCII case).
std::optional<Encoding> encoding_for_label(std::string_view label);
// The encoding a charset label of a meta element stands for, as browsers read
// it: a declaration for UTF-16 cannot be true of the bytes it was read from
// (UTF-8), and x-user-defined there means windows-1252 (its own decoder would
// turn every letter beyond ASCII into a private-use character).
std::optional<Encoding> encoding_for_meta_label(std::string_view label);

// A URL query (UTF-8) as the URL Standard writes it for a document in `e`:
// each code point in that encoding's bytes, one it cannot hold as "&#N;"
// percent-encoded ("%26%23N%3B"). UTF-16 and replacement documents write UTF-8.
std::string encode_url_query(Encoding e, std::string_view text);
// The query encoder of a document in `e` for the URL parser: none for a
// document whose queries are UTF-8.
core::Url::QueryEncoder url_query_encoder(Encoding e);

// The canonical name, such as "UTF-8", "windows-1252" or "Shift_JIS".
std::string_view encoding_name(Encoding e);

// Decodes the bytes without byte-order-mark handling; malformed input
// becomes U+FFFD.
std::string decode_bytes(Encoding e, std::string_view bytes);

// How many leading bytes are valid UTF-8, as decode_bytes reads UTF-8: all
// of them when it would return the bytes unchanged.
std::size_t valid_utf8_prefix(std::string_view bytes);

}  // namespace brinvalk::parse
