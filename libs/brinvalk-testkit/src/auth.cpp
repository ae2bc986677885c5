/*
 * Checks the Basic or Digest credentials a request carries and wraps a ready response in a handler
 * that answers 401 until they match. Both handlers take the same path: read the Authorization
 * header, rebuild the value a client with the right password would send, and compare the strings.
 * The same DigestOptions feed the challenge and the check, so what the client was told is what it
 * is held to. No state is kept between requests.
 */
#include <map>
#include <stdexcept>

#include <openssl/evp.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::testkit {
namespace {

// EVP_EncodeBlock also writes a closing NUL, hence the extra byte, which the resize drops: 5 bytes
// in give a buffer of 4 * 2 + 1 = 9 and a result of 8.
std::string base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hex_digest(std::string_view algorithm, std::string_view data) {
  std::string alg = core::ascii_lowercase(algorithm);
  // A "-sess" suffix makes no difference here, and a name that does not start with sha-256 is
  // hashed as MD5.
  const EVP_MD* md = alg.starts_with("sha-256") ? EVP_sha256() : EVP_md5();
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[buf[i] >> 4];
    out += kHex[buf[i] & 15];
  }
  return out;
}

// Parameters of an "Authorization: Digest …" value.
std::map<std::string, std::string> digest_params(std::string_view v) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ',')) ++i;
  };
  skip();
  while (i < v.size()) {
    auto eq = v.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = core::ascii_lowercase(core::trim_ascii_ws(v.substr(i, eq - i)));
    i = eq + 1;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        // A backslash inside quotes is dropped and the character after it kept, so \" does not end
        // the value.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        value += v[i++];
      }
      ++i;
    } else {
      while (i < v.size() && v[i] != ',') value += v[i++];
      value = std::string(core::trim_ascii_ws(value));
    }
    // Keys are lowercased for lookup; a repeated parameter keeps its last value.
    out[key] = value;
    skip();
  }
  return out;
}

}  // namespace

bool basic_matches(const Request& req, std::string_view user, std::string_view password) {
  auto h = req.header("Authorization");
  if (!h) return false;
  std::string want = "Basic " + base64(std::string(user) + ":" + std::string(password));
  return *h == want;
}

std::string digest_challenge(const DigestOptions& o) {
  std::string v = "Digest realm=\"" + o.realm + "\"";
  if (!o.qop.empty()) v += ", qop=\"" + o.qop + "\"";
  v += ", nonce=\"" + o.nonce + "\", opaque=\"" + o.opaque + "\", algorithm=" + o.algorithm;
  return v;
}

bool digest_matches(const Request& req, std::string_view user, std::string_view password,
                    const DigestOptions& o) {
  auto h = req.header("Authorization");
  if (!h || !core::istarts_with_ascii(*h, "digest ")) return false;
  auto p = digest_params(std::string_view(*h).substr(7));
  // A parameter the client left out reads as an empty string. The uri must equal the target as
  // sent, query included.
  if (p["username"] != user || p["realm"] != o.realm || p["nonce"] != o.nonce || p["uri"] != req.target) {
    return false;
  }
  if (!o.opaque.empty() && p["opaque"] != o.opaque) return false;
  std::string ha1 = hex_digest(o.algorithm, std::string(user) + ":" + o.realm + ":" + std::string(password));
  // The session forms hash the first digest again with the nonce and the client's cnonce.
  if (core::ascii_lowercase(o.algorithm).ends_with("-sess")) {
    ha1 = hex_digest(o.algorithm, ha1 + ":" + o.nonce + ":" + p["cnonce"]);
  }
  std::string ha2 = hex_digest(o.algorithm, req.method + ":" + req.target);
  // Without qop the hash covers only ha1, nonce and ha2; with it, nc, cnonce and qop enter as the
  // client sent them.
  std::string want = o.qop.empty()
                         ? hex_digest(o.algorithm, ha1 + ":" + o.nonce + ":" + ha2)
                         : hex_digest(o.algorithm, ha1 + ":" + o.nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" +
                                                       p["qop"] + ":" + ha2);
  return p["response"] == want;
}

Handler require_basic(std::string user, std::string password, Response ok, std::string realm) {
  // Captures copies, so the handler outlives the arguments it was made from.
  return [=](const Request& req) {
    if (basic_matches(req, user, password)) return ok;
    return Response::text("unauthorised", 401).with_header("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
  };
}

Handler require_digest(std::string user, std::string password, Response ok, DigestOptions opts) {
  return [=](const Request& req) {
    if (digest_matches(req, user, password, opts)) return ok;
    return Response::text("unauthorised", 401).with_header("WWW-Authenticate", digest_challenge(opts));
  };
}

}  // namespace brinvalk::testkit
