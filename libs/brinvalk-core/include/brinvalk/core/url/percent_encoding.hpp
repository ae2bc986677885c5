#pragma once
// Percent-encoding and application/x-www-form-urlencoded, as browsers apply
// them to URLs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::core {

// The byte sets that URL components percent-encode. Every set contains the
// C0 controls and all bytes above 0x7E; each later set adds to the one before.
enum class PercentEncodeSet : unsigned char {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends `input` to `out`, writing every byte of `set` as %XX (upper-case hex).
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set);
std::string percent_encode(std::string_view input, PercentEncodeSet set);

// A URL written in a legacy encoding (a Location header holding an ISO-8859-1
// file name) with its bytes above ASCII percent-encoded, as browsers send
// them; UTF-8 text comes back unchanged, for the URL parser to encode.
std::string escape_legacy_url_bytes(std::string_view input);

// Replaces each %XY with byte 0xXY; a `%` not followed by two hex digits stays.
std::string percent_decode(std::string_view input);

// One name or value of a form body: `+` becomes a space, then percent-decoding;
// invalid UTF-8 becomes U+FFFD.
std::string form_urldecode(std::string_view input);

using FormPair = std::pair<std::string, std::string>;
// Splits at `&` (empty pieces are dropped) and each piece at its first `=`.
std::vector<FormPair> form_urlencoded_parse(std::string_view input);
// Joins the pairs with `&`, encoding names and values (space as `+`).
std::string form_urlencoded_serialize(const std::vector<FormPair>& pairs);

}  // namespace brinvalk::core
