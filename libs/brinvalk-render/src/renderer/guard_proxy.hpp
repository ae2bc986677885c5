#pragma once
// The browser's one way out: a SOCKS5 proxy on 127.0.0.1 that Chromium is
// told to use for every connection (loopback included, its own name lookups
// and UDP off), whatever makes it: a page, a frame, a worker, a WebSocket, a
// preconnect. A name is looked up here, through the address guard, and only
// the addresses the guard approved are connected to: a name that answers
// the guard one address cannot send the browser to another.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "brinvalk/render/error.hpp"
#include "request_guard.hpp"

namespace brinvalk::render {

class GuardProxy : public std::enable_shared_from_this<GuardProxy> {
 public:
  // Listens on a free port of 127.0.0.1 and serves on `executor`'s threads.
  static RenderResult<std::shared_ptr<GuardProxy>> start(boost::asio::any_io_executor executor,
                                                         std::shared_ptr<RequestGuard> guard);
  ~GuardProxy();
  GuardProxy(const GuardProxy&) = delete;
  GuardProxy& operator=(const GuardProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // Chromium's flags that send every connection it makes here.
  std::vector<std::string> browser_args() const;
  // Closes the listener and every tunnel; idempotent.
  void stop();

 private:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  struct Tunnel;
  GuardProxy(boost::asio::any_io_executor executor, std::shared_ptr<RequestGuard> guard);
  static boost::asio::awaitable<void> accept_loop(std::shared_ptr<GuardProxy> self);
  static boost::asio::awaitable<void> serve(std::shared_ptr<GuardProxy> self, std::shared_ptr<Tunnel> tunnel);
  void forget(std::uint64_t id);

  boost::asio::any_io_executor executor_;
  Strand strand_;  // the listener's
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<RequestGuard> guard_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, std::weak_ptr<Tunnel>> tunnels_;
};

}  // namespace brinvalk::render
