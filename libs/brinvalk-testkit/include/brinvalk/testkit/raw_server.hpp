#pragma once
// A loopback server that writes exactly the bytes a test gives it, for
// answers no well-behaved server sends: wrong lengths, broken chunks, bytes
// after a response's end, a close at the worst moment. Each request head read
// (and a body by its Content-Length) goes to the handler; the steps it
// returns run in order on that connection's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::testkit {

struct RawStep {
  std::function<void()> before;  // runs first (a latch the test releases); may be empty
  std::string bytes;             // then written as they are
  bool close = false;            // then the connection ends
};

struct RawRequest {
  std::string head;  // request line and header lines, up to the blank line
  std::string target;
  std::uint64_t connection = 0;   // 1, 2, … per accepted connection
  std::size_t on_connection = 0;  // 1, 2, … per request read on that connection
};

using RawHandler = std::function<std::vector<RawStep>(const RawRequest&)>;

inline RawStep send_bytes(std::string bytes) { return RawStep{{}, std::move(bytes), false}; }
inline RawStep send_and_close(std::string bytes = {}) { return RawStep{{}, std::move(bytes), true}; }

class RawServer {
 public:
  explicit RawServer(RawHandler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const;
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::vector<RawRequest> requests() const;
  std::size_t connection_count() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brinvalk::testkit
