/*
 * Sorts a failed transfer into a kind and says whether trying again may help. Curl's code and the
 * system error decide where they are specific; otherwise the message text is searched for known
 * phrases. Time-outs, name failures and TLS failures are final, while refused connections and
 * unrecognised failures may be retried.
 */
#include "brinvalk/fetch/errors.hpp"

#include <cerrno>

#include <curl/curl.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {

using core::FetchErrorKind;

// The order of the tests decides a message that fits several: "SSL connection timed out" is a
// time-out, not a TLS failure. The search runs on a lowered copy, so the original can be moved
// into the result.
ClassifiedError classify_error_text(std::string message, const FailureFacts& facts) {
  std::string lower = core::ascii_lowercase(message);
  auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
  auto make = [&](FetchErrorKind k, bool retriable) { return ClassifiedError{std::move(message), retriable, k}; };
  if (facts.timed_out || facts.os_timed_out || has("timed out")) return make(FetchErrorKind::Timeout, false);
  for (auto s : {"dns error", "failed to lookup address", "name or service not known", "nodename nor servname",
                 "no address associated", "name resolution"}) {
    if (has(s)) return make(FetchErrorKind::Dns, false);
  }
  // Tested before the TLS words, so a refusal whose message also mentions "ssl" remains retriable.
  if (facts.os_connection_refused || has("connection refused")) return make(FetchErrorKind::ConnectionRefused, true);
  for (auto s : {"tls", "ssl", "certificate", "handshake", "openssl", "invalidmessage", "corrupt message"}) {
    if (has(s)) return make(FetchErrorKind::Tls, false);
  }
  return make(FetchErrorKind::Other, true);
}

ClassifiedError classify_curl_error(int code, long os_errno, std::string message) {
  auto make = [&](FetchErrorKind k, bool retriable) { return ClassifiedError{std::move(message), retriable, k}; };
  // Time-outs first, as for any failure: a handshake that timed out is a
  // time-out whatever code the transfer ended with.
  if (code == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT ||
      core::ascii_lowercase(message).find("timed out") != std::string::npos)
    return make(FetchErrorKind::Timeout, false);
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return make(FetchErrorKind::Dns, false);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return make(FetchErrorKind::Tls, false);
    case CURLE_COULDNT_CONNECT:
      // The same code covers unreachable hosts; only ECONNREFUSED is a refusal.
      if (os_errno == ECONNREFUSED) return make(FetchErrorKind::ConnectionRefused, true);
      // Falls through to the text search: "No route to host" matches no phrase there and ends as
      // Other, retriable.
      break;
    default:
      break;
  }
  FailureFacts facts;
  facts.os_timed_out = os_errno == ETIMEDOUT;
  return classify_error_text(std::move(message), facts);
}

}  // namespace brinvalk::fetch
