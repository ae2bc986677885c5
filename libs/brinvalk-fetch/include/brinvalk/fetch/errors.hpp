#pragma once
// Failure classes of requests that got no response.
#include <string>
#include <string_view>

#include "brinvalk/core/records/fetch_result.hpp"

namespace brinvalk::fetch {

struct ClassifiedError {
  std::string message;
  bool retriable = false;
  core::FetchErrorKind kind = core::FetchErrorKind::Other;
};

// What the transport knew besides the message text.
struct FailureFacts {
  bool timed_out = false;           // the client library reported a time-out
  bool os_timed_out = false;        // the OS error was ETIMEDOUT
  bool os_connection_refused = false;
};

// The text rules, in order: time-out, "timed out", name resolution texts,
// connection refused, TLS texts, else other (retriable).
ClassifiedError classify_error_text(std::string message, const FailureFacts& facts = {});

// libcurl's result code first (resolve, time-out, TLS codes; could-not-connect
// only with ECONNREFUSED), then the text rules.
ClassifiedError classify_curl_error(int curl_code, long os_errno, std::string message);

}  // namespace brinvalk::fetch
