#pragma once
// A streaming GET for downloads of whole files (mirror copies, browser
// archives): no redirects followed, no content decoding ("Accept-Encoding:
// identity"), an optional Range with If-Range, a connect time-out and a read
// stall time-out instead of a total one, and the body handed to a sink chunk
// by chunk as it arrives. The sink may pause (a rate limit) or stop the
// transfer. Blocking: call it from a blocking thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/fetch/address_guard.hpp"

namespace brinvalk::fetch {

class Transport;

struct StreamSettings {
  std::string proxy;  // empty: no proxy, environment ignored
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};  // no body byte for this long ends the transfer
  bool verify_tls = true;
  long max_connects = 4;  // connections kept alive per pooled handle
  // Test-only: libcurl RESOLVE entries ("host:port:127.0.0.1") and a CA
  // trusted besides the system's.
  std::vector<std::string> resolve;
  std::optional<std::string> extra_ca_pem;
  SocketOpener open_socket;  // test-only: socket() when empty
};

struct StreamRequest {
  std::string url;
  // Sent as given, after the built-in ones; a name given here replaces the
  // built-in header of that name (Accept-Encoding, Range, If-Range).
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t range_from = 0;  // above 0: "Range: bytes=N-"
  std::string if_range;          // with range_from: an ETag or HTTP date for If-Range
};

struct StreamHead {
  std::uint16_t status = 0;
  std::string version = "HTTP/1.1";  // "HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2.0" or "HTTP/3.0"
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, received order

  // The first value of a header, any case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
  // Content-Length when it is one plain decimal number.
  std::optional<std::uint64_t> content_length() const;
};

class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // The final response head (after any 1xx); false ends the transfer before the body.
  virtual bool on_head(const StreamHead& head) = 0;
  // One piece of the body as received; false ends the transfer. May block
  // (a rate limit), though not longer than the stall time-out.
  virtual bool on_body(std::string_view chunk) = 0;
};

// Ends a running transfer from another thread within about a second.
class StreamCancel {
 public:
  void cancel() { flag_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

enum class StreamEnd {
  Complete,       // the whole body arrived
  StoppedBySink,  // on_head or on_body answered false
  Cancelled,      // the StreamCancel was set
  Failed,         // connection, TLS, time-out or a cut body: see `error`
};

struct StreamResult {
  StreamEnd end = StreamEnd::Failed;
  bool head_done = false;  // `head` holds a final response head
  StreamHead head;
  std::uint64_t body_bytes = 0;
  bool timed_out = false;  // connect or stall time-out
  // The address guard refused every address of the host: no connection was
  // opened, and trying again cannot change that.
  bool refused = false;
  // The class of a failure without a response head, as a page fetch gives
  // it (name lookup, refused connection, TLS, time-out, other).
  core::FetchErrorKind kind = core::FetchErrorKind::Other;
  std::string error;  // of a failure, libcurl's text or the refusal's
};

// Shares connections, DNS and TLS sessions between its transfers; one per
// job, used from many threads at once.
class StreamClient {
 public:
  static core::Result<std::unique_ptr<StreamClient>> create(StreamSettings settings);
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  StreamResult get(const StreamRequest& request, StreamSink& sink, const StreamCancel* cancel = nullptr);

  const StreamSettings& settings() const { return settings_; }

 private:
  StreamClient(StreamSettings settings, std::unique_ptr<Transport> transport);
  StreamSettings settings_;
  std::unique_ptr<Transport> transport_;
};

}  // namespace brinvalk::fetch
