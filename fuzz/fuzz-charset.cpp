// brinvalk::parse brinvalk::core
// Response bodies turned into text: the charset sniffing (byte order mark,
// Content-Type, meta declaration) and every decoder, on any bytes. Decoders
// must give valid UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/decode.hpp"
#include "brinvalk/parse/encoding.hpp"

namespace parse = brinvalk::parse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto which = in.ConsumeIntegralInRange<int>(0, static_cast<int>(parse::Encoding::XUserDefined));
  const bool with_type = in.ConsumeBool();
  const std::string content_type = in.ConsumeRandomLengthString(128);
  const std::string body = in.ConsumeRemainingBytesAsString();
  const auto decoded =
      parse::decode_body(body, with_type ? std::optional<std::string_view>(content_type) : std::nullopt);
  if (!brinvalk::core::is_valid_utf8(decoded.text)) std::abort();
  (void)parse::charset_from_content_type(content_type);
  (void)parse::sniff_meta_charset(body);
  if (auto e = parse::encoding_for_label(content_type)) (void)parse::encoding_name(*e);
  const auto text = parse::decode_bytes(static_cast<parse::Encoding>(which), body);
  if (!brinvalk::core::is_valid_utf8(text)) std::abort();
  return 0;
}
