#pragma once
// Loopback ports that refuse connections, for tests of connection failures.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace brinvalk::testkit {

// Ports bound but not listening: a connection is refused, and while the
// sockets stay open no other test's server can take the port.
class ClosedPorts {
 public:
  explicit ClosedPorts(int n) {
    for (int i = 0; i < n; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      fds_.push_back(fd);
      ports.push_back(ntohs(a.sin_port));
    }
  }
  ~ClosedPorts() {
    for (int fd : fds_) ::close(fd);
  }
  ClosedPorts(const ClosedPorts&) = delete;
  ClosedPorts& operator=(const ClosedPorts&) = delete;

  std::vector<std::uint16_t> ports;

 private:
  std::vector<int> fds_;
};

}  // namespace brinvalk::testkit
