// `mcp` over the program's own stdin and stdout.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

struct Session {
  int code = -1;
  std::string out, err;
};

// Runs `mcp` with `input` on stdin (closed after it).
Session run_mcp(const DataDir& data, const std::string& input) {
  auto in = data.root() / "mcp-in.txt";
  auto out = data.root() / "mcp-out.txt";
  auto err = data.root() / "mcp-err.txt";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd;
  for (const auto& a : data.argv({"mcp"})) cmd += "'" + a + "' ";
  cmd += "< '" + in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  Session s;
  int rc = std::system(cmd.c_str());
  s.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  s.out = slurp(out);
  s.err = slurp(err);
  return s;
}

TEST(McpCommand, ServesOneClientOverStdio) {
  DataDir data;
  auto s = run_mcp(data,
                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
                   "\n"
                   R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                   "\n"
                   R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_crawls","arguments":{}}})"
                   "\n");
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_NE(s.out.find(R"("serverInfo":{"name":"brinvalk","version":"1.0.2")"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find(R"("protocolVersion":"2025-11-25")"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find(R"("id":2)"), std::string::npos) << s.out;
  // Every line on stdout is a protocol message.
  std::size_t start = 0;
  while (start < s.out.size()) {
    auto end = s.out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(s.out.substr(start, 16), R"({"jsonrpc":"2.0")") << s.out.substr(start, end - start);
    start = end + 1;
  }
}

TEST(McpCommand, InputEndingBeforeInitializeFails) {
  DataDir data;
  auto s = run_mcp(data, "");
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_NE(s.err.find("error: MCP initialisation failed: "), std::string::npos) << s.err;
}

}  // namespace
}  // namespace brinvalk::cli::test
