#pragma once
// libcurl underneath the client: configured easy handles in a pool, each with
// its own connections (kept alive for its next transfers), one shared DNS and
// TLS-session cache, automatic redirects and the cookie engine off.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    bool verify_tls = true;
    SocketOpener open_socket;  // socket() when empty
  };

  struct Reply {
    bool head_done = false;  // a final response head arrived
    std::uint16_t status = 0;
    std::string version = "HTTP/1.1";  // of the status line, as "HTTP/<major>.<minor>"
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, received order
    std::string body;
    bool refused_by_length = false;
    std::uint64_t announced_length = 0;
    bool too_large = false;
    int curl_code = 0;
    long os_errno = 0;
    std::string message;  // of a failure
    bool stopped_by_hook = false;  // a stream callback ended the transfer
    bool cancelled = false;
    std::uint64_t streamed_bytes = 0;
    std::string blocked_address;  // a link-local address no connection was opened to
  };

  // A streamed transfer: the final head and each body piece go to the
  // callbacks (false ends the transfer), nothing is decoded, and instead of a
  // total time-out there are a connect and a stall limit.
  struct StreamHooks {
    std::function<bool(const Reply& head)> on_head;
    std::function<bool(std::string_view chunk)> on_body;
    std::function<bool()> cancelled;  // polled about once a second
    long connect_timeout_secs = 30;
    long stall_timeout_secs = 60;
  };

  struct Call;  // one transfer's callback state
  struct Sockets;  // the connections one pooled handle keeps

  static core::Result<std::unique_ptr<Transport>> create(Settings settings);
  ~Transport();

  // One GET without redirects; `limit` bounds the decoded body (0: none).
  // A plain body announced longer is refused unread, unless
  // `keep_first_part`: then its first `limit` bytes are kept.
  // `pin` ("host:port:address,…") gives the host's addresses looked up beforehand.
  // Link-local addresses get no connection unless `allow_link_local`.
  // `before_again` runs before the URL is asked a second time (for a body
  // in a coding libcurl cannot undo, taken as sent).
  Reply perform(const std::string& url, const std::vector<std::string>& header_lines, std::uint64_t limit,
                const std::string& pin = {}, bool allow_link_local = false,
                const std::function<void()>& before_again = {}, bool keep_first_part = false);
  // The same GET streamed into `hooks`; the reply holds no body.
  Reply stream(const std::string& url, const std::vector<std::string>& header_lines, const StreamHooks& hooks);
  // One POST of `body` without redirects; the same limits as perform.
  Reply post(const std::string& url, const std::vector<std::string>& header_lines, const std::string& body,
             std::uint64_t limit);

 private:
  explicit Transport(Settings s) : settings_(std::move(s)) {}
  // An idle handle whose connections hold no unread bytes (a fresh one else).
  CURL* acquire();
  // One transfer on a handle the caller holds; the outcome goes into call.reply.
  void run(CURL* h, const std::string& url, const std::vector<std::string>& header_lines, const std::string& pin,
           Call& call);
  // Back to the pool, or closed with its connections when the last response's
  // end was in doubt.
  void release(CURL* h, const Call& call);

  Settings settings_;
  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex pool_mu_;
  std::vector<CURL*> idle_;
};

}  // namespace brinvalk::fetch
