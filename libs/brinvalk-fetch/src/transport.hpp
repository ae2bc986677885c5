#pragma once
// libcurl underneath the client: configured easy handles in a pool, each with
// its own connections (kept alive for its next transfers), one shared DNS and
// TLS-session cache, automatic redirects and the cookie engine off.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "brinvalk/core/error.hpp"
#include "brinvalk/fetch/address_guard.hpp"

namespace brinvalk::fetch {

class Transport {
 public:
  struct Settings {
    std::string proxy;  // empty: no proxy, environment ignored
    std::uint64_t timeout_secs = 0;
    long max_connects = 1;  // connections one pooled handle keeps open (at most 4)
    std::vector<std::string> resolve;
    std::optional<std::string> extra_ca_pem;
    SocketOpener open_socket;  // socket() when empty
  };

  struct Reply {
    bool head_done = false;  // a final response head arrived
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, received order
    std::string body;
    bool refused_by_length = false;
    std::uint64_t announced_length = 0;
    bool too_large = false;
    int curl_code = 0;
    long os_errno = 0;
    std::string message;  // of a failure
    std::string blocked_address;  // a link-local address no connection was opened to
  };

  static core::Result<std::unique_ptr<Transport>> create(Settings settings);
  ~Transport();

  // One GET without redirects; `limit` bounds the decoded body (0: none).
  // `pin` ("host:port:address,…") gives the host's addresses looked up beforehand.
  // Link-local addresses get no connection unless `allow_link_local`.
  Reply perform(const std::string& url, const std::vector<std::string>& header_lines, std::uint64_t limit,
                const std::string& pin = {}, bool allow_link_local = false);

 private:
  explicit Transport(Settings s) : settings_(std::move(s)) {}
  CURL* acquire();
  void release(CURL* h);

  Settings settings_;
  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex pool_mu_;
  std::vector<CURL*> idle_;
};

}  // namespace brinvalk::fetch
