#pragma once
// A DevTools endpoint on 127.0.0.1 that misbehaves on purpose, and a fake
// browser script that announces it the way Chromium does (and refuses to
// run with its sandbox, as Chromium does for root).
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::render::test {

enum class FakeMode { Silent, TargetClosed, Garbage };

class FakeDevTools {
 public:
  explicit FakeDevTools(FakeMode mode) : mode_(mode), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDevTools() {
    stop_ = true;
    boost::system::error_code ec;
    // shutdown, not close: it wakes a thread blocked on the socket.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    {
      std::lock_guard lock(mu_);
      for (auto& s : sockets_) ::shutdown(s->native_handle(), SHUT_RDWR);
    }
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  std::string ws_url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/devtools/browser/fake"; }

  // A script that prints the address on stderr and waits; without
  // --no-sandbox it fails like Chromium run as root.
  std::filesystem::path browser_script(const std::filesystem::path& dir) const {
    auto path = dir / "fake-chrome";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "case \"$*\" in *--no-sandbox*) ;; *)\n"
                        << "  echo 'Running as root without --no-sandbox is not supported. See https://crbug.com/638180.' >&2\n"
                        << "  exit 1;;\nesac\n"
                        << "echo 'DevTools listening on " << ws_url() << "' >&2\n"
                        << "exec sleep 600\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

 private:
  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      acceptor_.accept(*socket, ec);
      if (ec || stop_) return;
      std::lock_guard lock(mu_);
      sockets_.push_back(socket);
      connections_.emplace_back([this, socket] { talk(*socket); });
    }
  }

  // One connection, on a thread of its own.
  void talk(boost::asio::ip::tcp::socket& socket) {
    namespace ws = boost::beast::websocket;
    boost::system::error_code ec;
    {
      ws::stream<boost::asio::ip::tcp::socket&> stream(socket);
      stream.accept(ec);
      if (ec) return;
      for (;;) {
        boost::beast::flat_buffer buffer;
        stream.read(buffer, ec);
        if (ec) break;
        auto message = core::json::parse(boost::beast::buffers_to_string(buffer.data()));
        if (!message) continue;
        const auto* id = message->find("id");
        const auto* method = message->find("method");
        std::string answer = "{\"id\":" + std::to_string(id ? id->as_uint() : 0);
        stream.text(true);
        // The launch's set-up is answered; the misbehaviour starts after it.
        if (method && method->is_string() &&
            (method->as_string() == "Target.setDiscoverTargets" || method->as_string() == "Browser.setDownloadBehavior")) {
          stream.write(boost::asio::buffer(answer + ",\"result\":{}}"), ec);
          continue;
        }
        if (method && method->is_string() && method->as_string() == "Fetch.enable") {
          stream.write(boost::asio::buffer(answer + ",\"result\":{}}"), ec);
          if (mode_ == FakeMode::Garbage)
            for (int i = 0; i < 101 && !ec; ++i) stream.write(boost::asio::buffer(std::string("not json")), ec);
          continue;
        }
        if (mode_ != FakeMode::TargetClosed) continue;
        stream.write(boost::asio::buffer(answer + ",\"error\":{\"code\":-32000,\"message\":\"Target closed\"}}"), ec);
      }
    }
  }

  FakeMode mode_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace brinvalk::render::test
