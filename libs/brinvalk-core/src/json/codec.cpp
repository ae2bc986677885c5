#include "brinvalk/core/json/codec.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::json {

bool Codec<std::filesystem::path>::read(Source& s, std::filesystem::path& v) {
  std::string text;
  if (!s.read_string(text, "path string")) return false;
  v = std::filesystem::path(std::move(text));
  return true;
}

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& v) {
  const std::string& native = v.native();
  if (!is_valid_utf8(native)) {
    w.fail("path contains invalid UTF-8 characters");
    w.null();
    return;
  }
  w.string(native);
}

}  // namespace brinvalk::core::json
