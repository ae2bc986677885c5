#include "brinvalk/testkit/name_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brinvalk::testkit {

NameServer::NameServer(std::map<std::string, std::string> addresses) : addresses_(std::move(addresses)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

NameServer::~NameServer() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

void NameServer::set_rule(Rule rule) {
  std::lock_guard lock(mu_);
  rule_ = std::move(rule);
}

int NameServer::asked(const std::string& name, std::uint16_t type) {
  std::lock_guard lock(mu_);
  return asked_[{name, type}];
}

void NameServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    unsigned char msg[512];
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const auto n = ::recvfrom(fd_, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&peer), &len);
    if (n < 17) continue;
    std::string name;
    std::size_t i = 12;
    while (i < static_cast<std::size_t>(n) && msg[i] != 0) {
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(msg + i + 1), msg[i]);
      i += msg[i] + 1;
    }
    const std::size_t end = i + 5;  // the zero, type and class
    if (end > static_cast<std::size_t>(n)) continue;
    const std::uint16_t type = static_cast<std::uint16_t>(msg[i + 1] << 8 | msg[i + 2]);
    auto known = addresses_.find(name);
    Reply reply = known != addresses_.end() ? Reply::Answer : Reply::NoSuchName;
    {
      std::lock_guard lock(mu_);
      const int times = ++asked_[{name, type}];
      if (rule_) reply = rule_(name, type, times);
    }
    if (reply == Reply::Silent) continue;
    const bool answer = reply == Reply::Answer && known != addresses_.end();
    std::string out(reinterpret_cast<const char*>(msg), end);
    out[2] = static_cast<char>(0x81);
    out[3] = static_cast<char>(answer ? 0x80 : 0x83);  // no error, or no such name
    out[6] = out[7] = out[8] = out[9] = out[10] = out[11] = 0;
    in_addr v4{};
    if (answer && type == kTypeA && ::inet_pton(AF_INET, known->second.c_str(), &v4) == 1) {
      out[7] = 1;
      const unsigned char head[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
      out.append(reinterpret_cast<const char*>(head), sizeof head);
      out.append(reinterpret_cast<const char*>(&v4), 4);
    }
    ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
  }
}

}  // namespace brinvalk::testkit
