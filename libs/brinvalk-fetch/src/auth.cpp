/*
 * Builds the values of Authorization headers for Basic and Digest. For Digest, a challenge is
 * parsed into its fields, and digest_authorization hashes these with the credentials, the
 * request's method and URI, and a client nonce such as make_cnonce gives. Nothing is remembered
 * between calls, so the caller keeps the challenge and counts the uses of its nonce. Challenges
 * that cannot be answered give nothing instead of a header.
 */
#include "brinvalk/fetch/auth.hpp"

#include <chrono>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "brinvalk/core/http_token.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {
namespace {

std::string to_hex(const unsigned char* p, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

// The hash of an algorithm name without its "-sess" suffix.
const EVP_MD* digest_md(std::string_view algorithm) {
  std::string a = core::ascii_lowercase(algorithm);
  // Both forms of an algorithm use the same hash: "SHA-256-sess" is looked up as "sha-256". The
  // suffix matters only in digest_authorization, which tests for it again.
  if (a.ends_with("-sess")) a.resize(a.size() - 5);
  if (a == "md5") return EVP_md5();
  if (a == "sha-256") return EVP_sha256();
  if (a == "sha-512-256") return EVP_sha512_256();
  return nullptr;
}

std::string hash_hex(const EVP_MD* md, std::string_view data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr);
  return to_hex(buf, len);
}

// A quote or backslash inside the text would end or alter the quoted string, so each gets a
// backslash before it: a"b becomes "a\"b".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string plain = std::string(user) + ":" + std::string(password);
  // Base64 writes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a NUL: 10 bytes
  // need 4 * 4 + 1 = 17. The returned length, 16 here, leaves the NUL out, and the resize below
  // cuts it off.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  out.resize(static_cast<std::size_t>(n));
  return "Basic " + out;
}

// Expects the parameters alone, without the word "Digest" before them, which would become part of
// the first name. Unknown parameters are skipped, and of a repeated realm or nonce the last one
// counts.
std::optional<DigestChallenge> parse_digest_challenge(std::string_view v) {
  DigestChallenge ch;
  bool have_realm = false, have_nonce = false;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ',')) ++i;
  };
  skip();
  while (i < v.size()) {
    auto eq = v.find('=', i);
    // A rest without "=" makes the whole challenge unusable, not just that parameter.
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key = core::ascii_lowercase(core::trim_ascii_ws(v.substr(i, eq - i)));
    i = eq + 1;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      bool closed = false;
      while (i < v.size()) {
        // A backslash stands for the character after it, so an escaped quote does not end the
        // value.
        if (v[i] == '\\' && i + 1 < v.size()) {
          value += v[i + 1];
          i += 2;
        } else if (v[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          value += v[i++];
        }
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < v.size() && v[i] != ',') value += v[i++];
      value = std::string(core::trim_ascii_ws(value));
    }
    if (key == "realm") {
      ch.realm = value;
      have_realm = true;
    } else if (key == "nonce") {
      ch.nonce = value;
      have_nonce = true;
    } else if (key == "opaque") {
      ch.opaque = value;
    } else if (key == "algorithm") {
      ch.algorithm = value;
    } else if (key == "qop") {
      std::size_t p = 0;
      // The last token ends at value.size(), which puts p one past it and ends the loop. "auth,
      // auth-int" gives two tokens, and empty ones between commas are dropped.
      while (p <= value.size()) {
        auto c = value.find(',', p);
        if (c == std::string::npos) c = value.size();
        std::string tok = core::ascii_lowercase(core::trim_ascii_ws(std::string_view(value).substr(p, c - p)));
        if (!tok.empty()) ch.qop.push_back(tok);
        p = c + 1;
      }
    } else if (key == "userhash") {
      ch.userhash = core::iequals_ascii(value, "true");
    }
    skip();
  }
  // Realm and nonce may be empty but must be present, as both enter the hashes. Checking the
  // algorithm here means that digest_authorization finds a hash for each challenge parsed.
  if (!have_realm || !have_nonce || digest_md(ch.algorithm) == nullptr) return std::nullopt;
  // Realm, nonce and opaque go back in the answer: with a control byte the
  // answer is no header value, and remembered for the origin it would fail
  // every later request there.
  if (!core::is_http_field_value(ch.realm) || !core::is_http_field_value(ch.nonce) ||
      (ch.opaque && !core::is_http_field_value(*ch.opaque)))
    return std::nullopt;
  return ch;
}

std::optional<std::string> digest_authorization(const DigestChallenge& ch, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::uint32_t nc, std::string_view cnonce) {
  const EVP_MD* md = digest_md(ch.algorithm);
  if (md == nullptr) return std::nullopt;
  std::string qop;
  // "auth" is preferred wherever it stands in the list, and "auth-int" is taken only without it. A
  // list with neither gets no answer, while a challenge without qop leaves the string empty and
  // gets the older form of response.
  if (!ch.qop.empty()) {
    for (const auto& q : ch.qop) {
      if (q == "auth") qop = "auth";
    }
    if (qop.empty()) {
      for (const auto& q : ch.qop) {
        if (q == "auth-int") qop = "auth-int";
      }
    }
    if (qop.empty()) return std::nullopt;
  }
  // The count is sent and hashed as exactly eight hex digits, 1 as "00000001", and the ninth byte
  // holds the NUL.
  char nc_text[9];
  std::snprintf(nc_text, sizeof nc_text, "%08x", nc);
  std::string ha1 = hash_hex(md, std::string(user) + ":" + ch.realm + ":" + std::string(password));
  // A session algorithm hashes the first result again with the nonce and client nonce.
  if (core::ascii_lowercase(ch.algorithm).ends_with("-sess")) {
    ha1 = hash_hex(md, ha1 + ":" + ch.nonce + ":" + std::string(cnonce));
  }
  std::string a2 = std::string(method) + ":" + std::string(uri);
  if (qop == "auth-int") a2 += ":" + hash_hex(md, "");  // GET has no body
  std::string ha2 = hash_hex(md, a2);
  // With a qop, the count and client nonce are part of the hash, so the header below must carry
  // the very same texts for the server to reach the same result.
  std::string response =
      qop.empty() ? hash_hex(md, ha1 + ":" + ch.nonce + ":" + ha2)
                  : hash_hex(md, ha1 + ":" + ch.nonce + ":" + nc_text + ":" + std::string(cnonce) + ":" + qop + ":" + ha2);

  // With userhash the name is sent only as a hash of name and realm. The first hash above still
  // uses the plain name.
  std::string name = ch.userhash ? hash_hex(md, std::string(user) + ":" + ch.realm) : std::string(user);
  std::string out = "Digest username=" + quoted(name) + ", realm=" + quoted(ch.realm) + ", nonce=" + quoted(ch.nonce) +
                    ", uri=" + quoted(uri) + ", algorithm=" + ch.algorithm + ", response=" + quoted(response);
  if (ch.opaque) out += ", opaque=" + quoted(*ch.opaque);
  if (!qop.empty()) out += ", qop=" + qop + ", nc=" + nc_text + ", cnonce=" + quoted(cnonce);
  if (ch.userhash) out += ", userhash=true";
  return out;
}

// Sixteen bytes, returned as 32 hex digits.
std::string make_cnonce() {
  unsigned char buf[16];
  if (RAND_bytes(buf, sizeof buf) != 1) {
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    for (unsigned i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(t >> (i % 8 * 8));
  }
  return to_hex(buf, sizeof buf);
}

}  // namespace brinvalk::fetch
