/*
 * Reads the update feed: version numbers, the manifest's JSON, the public key and the detached
 * Ed25519 signature. The key and the signature pass through one strict base64 decoder that accepts
 * a single exact length. verify_signature works on the raw bytes of the document, so a caller can
 * settle whether the feed is genuine before parse_manifest looks at it. The descriptions at the
 * end map JSON names to the fields of the manifest types.
 */
#include "brinvalk/updater/feed.hpp"

#include <charconv>

#include <sodium.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::updater {

namespace json = core::json;

std::optional<Version> parse_version(std::string_view text) {
  text = core::trim_unicode_ws(text);
  std::array<std::uint64_t, 3> parts{};
  std::size_t n = 0;
  for (;;) {
    auto dot = text.find('.');
    auto part = text.substr(0, dot);
    // With three numbers already stored, a further part is refused here, before parts[n] could be
    // indexed past its end.
    if (n == 3 || part.empty()) return std::nullopt;
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    // The digits are already checked, so what can still fail is a number too large for 64 bits,
    // which is refused instead of wrapped.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[n]);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    ++n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (n != 3) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

core::json::Result<Manifest> parse_manifest(std::string_view bytes) { return json::from_text<Manifest>(bytes); }

namespace {

// Padded standard base64 with nothing before, inside or after it.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> strict_base64(std::string_view text) {
  text = core::trim_unicode_ws(text);
  // sodium_init answers 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return std::nullopt;
  // Three spare bytes let a slightly long value decode and be refused by the length test below; a
  // longer one makes the decoder itself fail.
  std::array<unsigned char, N + 3> out{};
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Because an end pointer is passed, the decoder stops at the first foreign character and still
  // reports success. Comparing that pointer with the end of the text is what refuses trailing
  // characters.
  if (end != text.data() + text.size() || len != N) return std::nullopt;
  std::array<unsigned char, N> result{};
  std::copy_n(out.begin(), N, result.begin());
  return result;
}

}  // namespace

// Thirty-two decoded bytes need not be a usable curve point. Refusing such a key here makes
// start_updater return null, instead of leaving an updater whose checks could not succeed.
std::optional<PublicKey> decode_public_key(std::string_view text) {
  auto key = strict_base64<32>(text);
  if (!key || !crypto_core_ed25519_is_valid_point(key->data())) return std::nullopt;
  return key;
}

bool verify_signature(const PublicKey& key, std::string_view document, std::string_view signature_text) {
  auto sig = strict_base64<64>(signature_text);
  if (!sig) return false;
  // libsodium refuses a non-canonical S and small-order R or A and checks
  // without the cofactor.
  return crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(document.data()),
                                     document.size(), key.data()) == 0;
}

std::string hex_digest(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace brinvalk::updater

using brinvalk::core::json::field;
using brinvalk::updater::Asset;
using brinvalk::updater::Manifest;
using brinvalk::updater::Platforms;

BRINVALK_JSON_DESCRIBE(Asset) {
  return brinvalk::core::json::record<Asset>("Asset", {
                                                          field<&Asset::url>("url"),
                                                          field<&Asset::sha256>("sha256"),
                                                          field<&Asset::size>("size").with_default(),
                                                      });
}

BRINVALK_JSON_DESCRIBE(Platforms) {
  return brinvalk::core::json::record<Platforms>("Platforms", {
                                                                  field<&Platforms::macos>("macos"),
                                                                  field<&Platforms::windows>("windows"),
                                                                  field<&Platforms::linux>("linux"),
                                                              });
}

// The version text is not judged here: run_check parses it later and answers InvalidFeed when it
// is not three numbers.
BRINVALK_JSON_DESCRIBE(Manifest) {
  return brinvalk::core::json::record<Manifest>("Manifest", {
                                                                field<&Manifest::version>("version").with_default(),
                                                                field<&Manifest::notes>("notes").with_default(),
                                                                field<&Manifest::platforms>("platforms").with_default(),
                                                            });
}
