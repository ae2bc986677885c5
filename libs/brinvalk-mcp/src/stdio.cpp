#include "brinvalk/mcp/stdio.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

namespace brinvalk::mcp {

namespace json = core::json;

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

tl::expected<void, std::string> serve_stdio(const McpServer& server, int in_fd, int out_fd) {
  McpSession session;
  std::string line;
  bool oversized = false;  // dropping the rest of a line that is too long
  char buf[65536];
  auto handle = [&](std::string_view text) -> bool {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return true;
    auto message = json::parse(text);
    if (!message) {
      spdlog::warn("MCP: dropped a line that is not JSON: {}", message.error().display());
      return true;
    }
    auto response = server.handle_message(session, *message);
    if (!response) return true;
    std::string out = json::to_compact_text(*response);
    out += '\n';
    return write_all(out_fd, out);
  };
  for (;;) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected("cannot read standard input: " + std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto lf = chunk.find('\n');
      std::string_view part = chunk.substr(0, lf);
      if (!oversized) {
        if (line.size() + part.size() > kMaxStdioLine) {
          oversized = true;
          line.clear();
          spdlog::warn("MCP: dropped a message longer than {} bytes", kMaxStdioLine);
        } else {
          line.append(part);
        }
      }
      if (lf == std::string_view::npos) break;
      if (!oversized && !handle(line)) return {};  // the client closed its end
      line.clear();
      oversized = false;
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!oversized && !line.empty()) handle(line);
  if (!session.client_info) return tl::unexpected(std::string("the input ended before the client sent initialize"));
  return {};
}

}  // namespace brinvalk::mcp
