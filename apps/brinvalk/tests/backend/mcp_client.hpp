#pragma once
// A bare MCP client over loopback: one POST per request on a raw socket, as
// an agent's HTTP transport sends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace brinvalk::backend::testing {

// The whole answer, head and body, or nothing when the port does not answer.
inline std::string mcp_post(std::uint16_t port, const std::string& token, const std::string& session,
                            const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
                    (session.empty() ? "" : "Mcp-Session-Id: " + session + "\r\n") +
                    "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)!::write(fd, req.data(), req.size());
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, std::size_t(n));
  ::close(fd);
  return answer;
}

inline std::string header_value(const std::string& answer, const std::string& lower_name) {
  std::string lower = answer.substr(0, answer.find("\r\n\r\n"));
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto at = lower.find("\r\n" + lower_name + ":");
  if (at == std::string::npos) return {};
  at += lower_name.size() + 3;
  auto end = answer.find("\r\n", at);
  std::string value = answer.substr(at, end - at);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

// Initializes a session; its id, or nothing when the server did not answer.
inline std::string mcp_session(std::uint16_t port, const std::string& token) {
  auto init = mcp_post(port, token, "",
                       R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                       R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
  auto session = header_value(init, "mcp-session-id");
  if (!session.empty())
    (void)mcp_post(port, token, session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  return session;
}

// One tools/call with its arguments as a JSON object text.
inline std::string mcp_tool(std::uint16_t port, const std::string& token, const std::string& session,
                            const std::string& name, const std::string& arguments) {
  return mcp_post(port, token, session,
                  R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
                      arguments + "}}");
}

}  // namespace brinvalk::backend::testing
