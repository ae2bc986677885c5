#pragma once
// The update feed: `latest.json`, its detached Ed25519 signature, the
// version rule and the digest text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/json/error.hpp"
#include "brinvalk/core/json/record.hpp"

namespace brinvalk::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Three dot-separated runs of ASCII digits (leading zeros allowed), after
// Unicode white space is trimmed; nothing else.
std::optional<Version> parse_version(std::string_view text);

struct Asset {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;  // 0: not given
};

struct Platforms {
  std::optional<Asset> macos;
  std::optional<Asset> windows;
  std::optional<Asset> linux;
};

struct Manifest {
  std::string version;
  std::string notes;
  Platforms platforms;
};

// Strict: duplicate keys, wrong types and trailing text are errors; unknown
// keys are skipped.
core::json::Result<Manifest> parse_manifest(std::string_view bytes);

using PublicKey = std::array<unsigned char, 32>;

// Base64 (padded, nothing inside) of 32 bytes that form a valid key point.
std::optional<PublicKey> decode_public_key(std::string_view text);
// The signature text (base64 of 64 bytes, white space trimmed at both ends)
// over the document bytes exactly as received; strict RFC 8032 verification.
bool verify_signature(const PublicKey& key, std::string_view document, std::string_view signature_text);

// Lower-case hexadecimal, two digits a byte.
std::string hex_digest(std::string_view bytes);

}  // namespace brinvalk::updater

BRINVALK_JSON_RECORD(brinvalk::updater::Asset)
BRINVALK_JSON_RECORD(brinvalk::updater::Platforms)
BRINVALK_JSON_RECORD(brinvalk::updater::Manifest)
