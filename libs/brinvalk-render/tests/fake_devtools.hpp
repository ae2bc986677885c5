#pragma once
// A DevTools peer that misbehaves on purpose, on a Unix socket of its own,
// and a fake browser script that relays its DevTools channel (fds 3 and 4)
// to it (and refuses to run with its sandbox, as Chromium does for root).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::render::test {

// HangUp: the peer ends the channel after the launch's set-up, and the
// script lives on without it.
enum class FakeMode { Silent, TargetClosed, Garbage, HangUp };

class FakeDevTools {
 public:
  using Local = boost::asio::local::stream_protocol;
  explicit FakeDevTools(FakeMode mode) : mode_(mode), dir_(make_dir()), acceptor_(io_, Local::endpoint(socket_path())) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDevTools() {
    stop_ = true;
    // shutdown, not close: it wakes a thread blocked on the socket.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    {
      std::lock_guard lock(mu_);
      for (auto& s : sockets_) ::shutdown(s->native_handle(), SHUT_RDWR);
    }
    thread_.join();
    for (auto& t : connections_) t.join();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A script that relays the channel and waits; without --no-sandbox it
  // fails like Chromium run as root.
  std::filesystem::path browser_script(const std::filesystem::path& dir) const {
    auto path = dir / "fake-chrome";
    std::ofstream(path) << "#!/usr/bin/python3\n"
                        << "import os, select, socket, sys\n"
                        << "if '--no-sandbox' not in sys.argv[1:]:\n"
                        << "    sys.stderr.write('Running as root without --no-sandbox is not supported. "
                           "See https://crbug.com/638180.\\n')\n"
                        << "    sys.exit(1)\n"
                        << "peer = socket.socket(socket.AF_UNIX)\n"
                        << "peer.connect('" << socket_path() << "')\n"
                        << "while True:\n"
                        << "    ready = select.select([3, peer], [], [])[0]\n"
                        << "    data = os.read(3, 65536) if 3 in ready else peer.recv(65536)\n"
                        << "    if not data:\n"
                        << "        break\n"
                        << "    if 3 in ready:\n"
                        << "        peer.sendall(data)\n"
                        << "    else:\n"
                        << "        while data:\n"
                        << "            data = data[os.write(4, data):]\n";
    if (mode_ == FakeMode::HangUp)
      std::ofstream(path, std::ios::app) << "os.close(3)\n"
                                         << "os.close(4)\n"
                                         << "import time\n"
                                         << "time.sleep(300)\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

 private:
  static std::filesystem::path make_dir() {
    std::string dir = (std::filesystem::temp_directory_path() / "fake-devtools-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
    return dir;
  }
  std::string socket_path() const { return (dir_ / "devtools").string(); }

  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      auto socket = std::make_shared<Local::socket>(io_);
      acceptor_.accept(*socket, ec);
      if (ec || stop_) return;
      std::lock_guard lock(mu_);
      sockets_.push_back(socket);
      connections_.emplace_back([this, socket] { talk(*socket); });
    }
  }

  // One browser, on a thread of its own.
  void talk(Local::socket& socket) {
    boost::system::error_code ec;
    std::string buffer;
    auto send = [&](const std::string& text) { boost::asio::write(socket, boost::asio::buffer(text + '\0'), ec); };
    while (!ec) {
      char chunk[65536];
      std::size_t got = socket.read_some(boost::asio::buffer(chunk), ec);
      if (ec) break;
      buffer.append(chunk, got);
      for (auto end = buffer.find('\0'); end != std::string::npos && !ec; end = buffer.find('\0')) {
        auto message = core::json::parse(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (!message) continue;
        const auto* id = message->find("id");
        const auto* method = message->find("method");
        const std::string name = method && method->is_string() ? method->as_string() : std::string();
        std::string answer = "{\"id\":" + std::to_string(id ? id->as_uint() : 0);
        // The launch's set-up is answered; the misbehaviour starts after it.
        if ((name == "Browser.getVersion" && id && id->as_uint() == 0) || name == "Target.setDiscoverTargets" ||
            name == "Browser.setDownloadBehavior") {
          send(answer + ",\"result\":{}}");
          continue;
        }
        if (name == "Fetch.enable") {
          send(answer + ",\"result\":{}}");
          if (mode_ == FakeMode::Garbage)
            for (int i = 0; i < 101 && !ec; ++i) send("not json");
          continue;
        }
        if (mode_ == FakeMode::HangUp) {
          ::shutdown(socket.native_handle(), SHUT_RDWR);
          return;
        }
        if (mode_ != FakeMode::TargetClosed) continue;
        send(answer + ",\"error\":{\"code\":-32000,\"message\":\"Target closed\"}}");
      }
    }
  }

  FakeMode mode_;
  std::filesystem::path dir_;
  boost::asio::io_context io_;
  Local::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::shared_ptr<Local::socket>> sockets_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace brinvalk::render::test
