#pragma once
// Basic and Digest (RFC 7616) answers to 401 challenges.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brinvalk::fetch {

// "Basic " and the Base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::optional<std::string> opaque;
  std::string algorithm = "MD5";  // as offered, compared without case
  std::vector<std::string> qop;   // offered qop values, lower case
  bool userhash = false;
};

// Parses the parameters that follow the word "Digest"; nothing when realm or
// nonce is missing or the algorithm is unknown.
std::optional<DigestChallenge> parse_digest_challenge(std::string_view params);

// The Authorization value for one request; nc is the 1-based answer count.
// Nothing when the challenge offers only qop values other than auth/auth-int.
std::optional<std::string> digest_authorization(const DigestChallenge& ch, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::uint32_t nc, std::string_view cnonce);

// A fresh random client nonce.
std::string make_cnonce();

struct BasicChallenge {};
struct DigestState {
  DigestChallenge challenge;
  std::uint32_t answers = 0;
};
using AuthChallenge = std::variant<BasicChallenge, DigestState>;

}  // namespace brinvalk::fetch
