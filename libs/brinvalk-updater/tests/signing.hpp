/*
 * Plays the publisher's part in the tests: Signer turns a document into the base64 signature text
 * that verify_signature reads, and the two free functions let a test take such text apart, change
 * its bytes and encode it again.
 */
#pragma once
// Test signing: an Ed25519 key pair from a fixed seed, and base64 both ways.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brinvalk/updater/feed.hpp"

namespace brinvalk::updater::testing {

inline std::string base64(std::string_view bytes) {
  // ENCODED_LEN counts the terminating NUL that libsodium writes: 64 bytes need 89 characters here
  // and leave 88 after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Expects text made by base64. Four characters hold at most three bytes, so a buffer as long as
// the text is large enough.
inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

class Signer {
 public:
  // Equal seed bytes give equal key pairs, so runs repeat exactly, and Signer(9) differs from the
  // default signer. sodium_init returns 1 when it has already run, hence only a negative result
  // aborts.
  explicit Signer(unsigned char seed_byte = 7) {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(pk_.data(), sk_.data(), seed.data());
  }
  const PublicKey& key() const { return pk_; }
  std::string key_text() const { return base64(std::string_view(reinterpret_cast<const char*>(pk_.data()), 32)) + "\n"; }
  std::string sign(std::string_view doc) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(doc.data()), doc.size(), sk_.data());
    return base64(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
  }

 private:
  PublicKey pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
};

}  // namespace brinvalk::updater::testing
