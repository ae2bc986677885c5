#pragma once
// Ready-made texts that connect AI clients to the MCP server: terminal
// commands, configuration fragments, an install link and a test command.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/settings.hpp"

namespace brinvalk::mcp {

enum class ClientFamily : std::uint8_t { Claude, ChatGpt, OpenCode, Pi, DeepSeekHarness, GitHubCopilot, Cursor, Zed, Other };
enum class SnippetKind : std::uint8_t { Command, ConfigHttp, CommandStdio, ConfigStdio, Link, Check };

struct ClientSnippet {
  ClientFamily family;
  SnippetKind kind;
  std::optional<std::string> variant;
  std::optional<std::string> file;
  std::string text;
};

// The server's address: an IP address text (IPv4 or IPv6) and a port.
struct ServerAddress {
  std::string ip;
  std::uint16_t port = 0;
};

// "http://127.0.0.1:8765/mcp"; an unspecified address becomes loopback.
std::string mcp_url(const ServerAddress& address);

// The 28 snippets in their fixed order. Only the settings' token is read.
std::vector<ClientSnippet> client_config_snippets(const core::McpSettings& settings, const ServerAddress& address,
                                                  std::string_view program_path);

// The text as a JSON string literal.
std::string json_string(std::string_view text);
// One argument for a POSIX shell: bare when made only of safe characters, else single-quoted.
std::string shell_word(std::string_view text);

// Every way the snippets write a token: as is, inside a JSON string, inside
// single quotes for a shell or YAML. Distinct, longest first, so that hiding
// a token hides it in each snippet.
std::vector<std::string> token_spellings(std::string_view token);

std::string_view family_name(ClientFamily family);
std::string_view kind_name(SnippetKind kind);

// A one-line caption of a snippet for plain-text and JSON listings:
// "Claude (Claude Desktop): config, HTTP in ~/Library/…".
std::string snippet_label(const ClientSnippet& snippet);

}  // namespace brinvalk::mcp
