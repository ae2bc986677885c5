#include "guard_proxy.hpp"

#include <arpa/inet.h>

#include <array>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "brinvalk/core/async/runtime.hpp"

namespace brinvalk::render {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// SOCKS5 (RFC 1928) replies.
enum Reply : std::uint8_t {
  kSucceeded = 0,
  kGeneralFailure = 1,
  kNotAllowed = 2,
  kHostUnreachable = 4,
  kConnectionRefused = 5,
  kCommandNotSupported = 7,
  kAddressTypeNotSupported = 8,
};

// From the browser's greeting to the tunnel's start: a peer that says
// nothing, a name server that does not answer and an address that does not
// accept are given up on (the browser gives up on its proxy sooner).
constexpr auto kSetupLimit = std::chrono::seconds(30);

}  // namespace

struct GuardProxy::Tunnel {
  std::uint64_t id = 0;
  Strand strand;
  tcp::socket client;
  tcp::socket upstream;
  explicit Tunnel(Strand s) : strand(s), client(s), upstream(s) {}
  void close() {
    boost::system::error_code ec;
    client.close(ec);
    upstream.close(ec);
  }
};

GuardProxy::GuardProxy(asio::any_io_executor executor, std::shared_ptr<RequestGuard> guard)
    : executor_(executor), strand_(asio::make_strand(executor)), acceptor_(strand_), guard_(std::move(guard)) {}

GuardProxy::~GuardProxy() = default;

RenderResult<std::shared_ptr<GuardProxy>> GuardProxy::start(asio::any_io_executor executor,
                                                            std::shared_ptr<RequestGuard> guard) {
  std::shared_ptr<GuardProxy> proxy(new GuardProxy(executor, std::move(guard)));
  boost::system::error_code ec;
  tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  proxy->acceptor_.open(loopback.protocol(), ec);
  if (!ec) proxy->acceptor_.bind(loopback, ec);
  if (!ec) proxy->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return tl::unexpected(RenderError::launch("cannot open the browser's proxy: " + ec.message()));
  proxy->port_ = proxy->acceptor_.local_endpoint().port();
  asio::co_spawn(proxy->strand_, accept_loop(proxy), asio::detached);
  return proxy;
}

std::vector<std::string> GuardProxy::browser_args() const {
  // "<-loopback>" takes away the implicit way around a proxy for loopback
  // hosts; with every name unknown to the browser's own resolver nothing
  // can go around it. WebRTC keeps to proxied TCP, and QUIC is never used.
  return {"--proxy-server=socks5://127.0.0.1:" + std::to_string(port_), "--proxy-bypass-list=<-loopback>",
          "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--disable-quic",
          "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};
}

void GuardProxy::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_.exchange(true)) return;
  }
  asio::dispatch(strand_, [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
  });
  std::unordered_map<std::uint64_t, std::weak_ptr<Tunnel>> open;
  {
    std::lock_guard lock(mu_);
    open.swap(tunnels_);
  }
  for (auto& [id, weak] : open)
    if (auto t = weak.lock()) asio::dispatch(t->strand, [t] { t->close(); });
}

void GuardProxy::forget(std::uint64_t id) {
  std::lock_guard lock(mu_);
  tunnels_.erase(id);
}

asio::awaitable<void> GuardProxy::accept_loop(std::shared_ptr<GuardProxy> self) {
  for (;;) {
    auto tunnel = std::make_shared<Tunnel>(asio::make_strand(self->executor_));
    auto [ec] = co_await self->acceptor_.async_accept(tunnel->client, kTuple);
    if (self->stopped_) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      // A connection that went before it was taken, or no descriptor left
      // for now: a moment's pause rather than a loop that takes a core.
      asio::steady_timer pause(self->strand_, std::chrono::milliseconds(50));
      (void)co_await pause.async_wait(kTuple);
      continue;
    }
    {
      std::lock_guard lock(self->mu_);
      if (self->stopped_) {
        tunnel->close();
        co_return;
      }
      tunnel->id = self->next_id_++;
      self->tunnels_.emplace(tunnel->id, tunnel);
    }
    asio::co_spawn(tunnel->strand, serve(self, tunnel), asio::detached);
  }
}

namespace {

// Bytes one way until that side is done: a browser that closes ends the
// tunnel; a server that closes is passed on as the end of what it sent.
// The tunnel is held until then.
asio::awaitable<void> relay([[maybe_unused]] std::shared_ptr<void> tunnel, tcp::socket& from, tcp::socket& to,
                            bool from_browser) {
  std::array<char, 32768> buf;
  for (;;) {
    auto chunk = asio::buffer(buf);
    auto [read_ec, n] = co_await from.async_read_some(chunk, kTuple);
    if (read_ec) {
      boost::system::error_code ec;
      if (read_ec == asio::error::eof && !from_browser) {
        to.shutdown(tcp::socket::shutdown_send, ec);
      } else {
        from.close(ec);
        to.close(ec);
      }
      co_return;
    }
    auto out = asio::buffer(buf.data(), n);
    auto [write_ec, written] = co_await asio::async_write(to, out, kTuple);
    if (write_ec) {
      boost::system::error_code ec;
      from.close(ec);
      to.close(ec);
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> GuardProxy::serve(std::shared_ptr<GuardProxy> self, std::shared_ptr<Tunnel> t) {
  struct Forget {
    GuardProxy& proxy;
    std::uint64_t id;
    ~Forget() { proxy.forget(id); }
  } forget{*self, t->id};
  asio::steady_timer limit(t->strand, kSetupLimit);
  limit.async_wait([t](boost::system::error_code ec) {
    if (!ec) t->close();
  });
  boost::system::error_code ignored;
  t->client.set_option(tcp::no_delay(true), ignored);
  auto reply = [&](Reply code) -> asio::awaitable<bool> {
    // BND.ADDR 0.0.0.0:0: the browser makes no use of it.
    std::array<std::uint8_t, 10> answer{5, code, 0, 1, 0, 0, 0, 0, 0, 0};
    auto out = asio::buffer(answer);
    auto [ec, n] = co_await asio::async_write(t->client, out, kTuple);
    co_return !ec && code == kSucceeded;
  };

  // Greeting: version 5 and the methods offered; only "no authentication".
  std::array<std::uint8_t, 262> buf{};
  auto head = asio::buffer(buf.data(), 2);
  if (auto [ec, n] = co_await asio::async_read(t->client, head, kTuple); ec || buf[0] != 5) co_return;
  std::size_t methods = buf[1];
  auto offered = asio::buffer(buf.data() + 2, methods);
  if (auto [ec, n] = co_await asio::async_read(t->client, offered, kTuple); ec) co_return;
  bool open = false;
  for (std::size_t i = 0; i < methods; ++i) open |= buf[2 + i] == 0;
  std::array<std::uint8_t, 2> choice{5, std::uint8_t(open ? 0 : 0xff)};
  auto chosen = asio::buffer(choice);
  if (auto [ec, n] = co_await asio::async_write(t->client, chosen, kTuple); ec || !open) co_return;

  // Request: version, command, reserved, address type, address, port.
  auto request = asio::buffer(buf.data(), 4);
  if (auto [ec, n] = co_await asio::async_read(t->client, request, kTuple); ec || buf[0] != 5) co_return;
  std::uint8_t command = buf[1], type = buf[3];
  std::string host;
  if (type == 1 || type == 4) {
    std::size_t len = type == 1 ? 4 : 16;
    auto raw = asio::buffer(buf.data(), len);
    if (auto [ec, n] = co_await asio::async_read(t->client, raw, kTuple); ec) co_return;
    char text[INET6_ADDRSTRLEN] = {0};
    ::inet_ntop(type == 1 ? AF_INET : AF_INET6, buf.data(), text, sizeof text);
    host = text;
  } else if (type == 3) {
    auto size = asio::buffer(buf.data(), 1);
    if (auto [ec, n] = co_await asio::async_read(t->client, size, kTuple); ec) co_return;
    std::size_t len = buf[0];
    auto name = asio::buffer(buf.data(), len);
    if (auto [ec, n] = co_await asio::async_read(t->client, name, kTuple); ec) co_return;
    host.assign(reinterpret_cast<const char*>(buf.data()), len);
  } else {
    (void)co_await reply(kAddressTypeNotSupported);
    co_return;
  }
  auto port_bytes = asio::buffer(buf.data(), 2);
  if (auto [ec, n] = co_await asio::async_read(t->client, port_bytes, kTuple); ec) co_return;
  std::uint16_t port = std::uint16_t(buf[0] << 8 | buf[1]);
  if (command != 1) {  // CONNECT only: no BIND, no UDP
    (void)co_await reply(kCommandNotSupported);
    co_return;
  }
  if (host.empty() || host.find('\0') != std::string::npos) {
    (void)co_await reply(kHostUnreachable);
    co_return;
  }

  // A lookup waits on the blocking pool; an address or a name known already
  // does not.
  auto routed = self->guard_->known_route(host);
  if (!routed) {
    auto guard = self->guard_;
    auto job = [guard, host] { return guard->route(host); };
    auto looked_up = co_await core::async::run_blocking(job);
    if (!looked_up) {
      (void)co_await reply(kGeneralFailure);
      co_return;
    }
    routed = std::move(*looked_up);
  }
  if (routed->verdict.refused) {
    (void)co_await reply(routed->verdict.reason == "NameNotResolved" ? kHostUnreachable : kNotAllowed);
    co_return;
  }
  bool connected = false;
  for (const auto& text : routed->addresses) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    if (ec) continue;
    // Not back into this proxy: that would only make a loop.
    if (address.is_loopback() && port == self->port_) continue;
    tcp::endpoint to(address, port);
    t->upstream.close(ec);
    auto [connect_ec] = co_await t->upstream.async_connect(to, kTuple);
    if (!connect_ec) {
      connected = true;
      break;
    }
    if (!t->client.is_open()) co_return;  // the set-up limit passed
  }
  if (!connected) {
    (void)co_await reply(kConnectionRefused);
    co_return;
  }
  limit.cancel();
  t->upstream.set_option(tcp::no_delay(true), ignored);
  if (!co_await reply(kSucceeded)) co_return;
  asio::co_spawn(t->strand, relay(t, t->client, t->upstream, true), asio::detached);
  co_await relay(t, t->upstream, t->client, false);
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::render
