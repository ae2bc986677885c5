/*
 * Builds the texts a user pastes to connect an MCP client to this server: shell commands, JSON,
 * TOML and YAML configs, a deep link and a curl check. client_config_snippets turns the address,
 * token and program path into strings escaped for each syntax, joins them into templates and
 * returns them grouped by client family. The helpers in the unnamed namespace hold the quoting
 * rules, and a value must pass through the one that fits the place it lands in. The name and label
 * functions word the resulting records, while token_spellings lists the forms those escapers give
 * a token. No function here keeps mutable state.
 */
#include "brinvalk/mcp/snippets.hpp"

#include <algorithm>

#include "brinvalk/core/json/writer.hpp"

namespace brinvalk::mcp {

namespace {

// Names published by the clients themselves.
constexpr std::string_view kOpenCodeSchema = "https://opencode.ai/config.json";
// YAML reserves "@" at the start of an unquoted scalar, so both templates that use this name wrap
// it in single quotes.
constexpr std::string_view kDeepSeekModule = "@deepseek-ai/dsh-mcp-client";
constexpr std::string_view kCursorHost = "anysphere.cursor-deeplink";

// Standard alphabet with "=" padding: "Man" gives "TWFu". Empty input matches neither the loop nor
// a tail branch and gives an empty string.
std::string base64(std::string_view in) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound adds to i instead of subtracting from size(), which is unsigned and would wrap for
  // inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter where char is signed: a byte above 0x7F would sign-extend and set bits that
    // belong to its neighbours.
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += abc[n >> 18 & 63];
    out += abc[n >> 12 & 63];
    out += abc[n >> 6 & 63];
    out += abc[n & 63];
  }
  // One byte left over: its 8 bits fill two characters, the low four bits of the second being
  // zero, so "M" gives "TQ==".
  if (i + 1 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16;
    out += abc[n >> 18 & 63];
    out += abc[n >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left over: 16 bits fill three characters, so "Ma" gives "TWE=".
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += abc[n >> 18 & 63];
    out += abc[n >> 12 & 63];
    out += abc[n >> 6 & 63];
    out += '=';
  }
  return out;
}

// In a POSIX shell nothing is special between single quotes except the quote itself, so that is
// the one character rewritten: it's becomes 'it'\''s'. Empty text becomes '', which is still an
// argument.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Inside a single-quoted shell word, a quote closes, escapes and reopens.
std::string inside_single_quotes(std::string_view text) {
  // Leaves out the outer quotes, for a template that writes them itself (t13) and for
  // token_spellings, which wants the bare form.
  std::string out;
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

// YAML escapes a quote by doubling it, it's becoming 'it''s', and takes a backslash literally in
// this style. The shell form would therefore be wrong here, and this one wrong in a shell.
std::string yaml_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

// True for an empty token as well, since all_of holds on an empty range; the "<token>" placeholder
// then keeps the template's own quotes. The accepted characters are those of an HTTP bearer token,
// none of which is special inside double quotes.
bool is_plain_token(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._~+/=-").find(c) != std::string_view::npos;
  });
}

// Stepping over the inserted text keeps a replacement that contains `from` from being replaced
// again. `from` must not be empty: it would match at each position and the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  core::json::append_escaped(out, text);  // quotes included
  return out;
}

// Quotes just when needed, so that ordinary paths stay readable: /usr/bin/x stays as it is,
// /opt/my app/x becomes '/opt/my app/x'. The test for empty text is needed because all_of accepts
// it, and an unquoted empty word would vanish from the command.
std::string shell_word(std::string_view text) {
  bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-:\\~+").find(c) != std::string_view::npos;
  });
  return plain ? std::string(text) : single_quoted(text);
}

// For the token a'b this yields a'\''b, a''b and a'b, of 6, 4 and 3 characters. Longest first lets
// a caller that searches in order meet a long spelling before a shorter one contained in it. A new
// escaping style in the templates needs its form added here.
std::vector<std::string> token_spellings(std::string_view token) {
  // An empty spelling would be found at each position of a text, so there is none.
  if (token.empty()) return {};
  std::string json = json_string(token);
  // Drops the quotes that json_string adds; the templates put the token after "Bearer ", so it
  // never directly follows the opening quote.
  json = json.substr(1, json.size() - 2);
  std::string yaml = yaml_single_quoted(token);
  yaml = yaml.substr(1, yaml.size() - 2);
  std::vector<std::string> out;
  // The fourth form, JSON inside shell quotes, is the one the VS Code command (t13) produces.
  // Forms that come out equal are kept once, so a token without special characters has a single
  // spelling.
  for (auto& form : {std::string(token), json, inside_single_quotes(token), inside_single_quotes(json), yaml})
    if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(form);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

std::string mcp_url(const ServerAddress& address) {
  std::string ip = address.ip;
  if (auto pct = ip.find('%'); pct != std::string::npos) ip.resize(pct);  // no zone suffix
  bool v6 = ip.find(':') != std::string::npos;
  if (ip == "0.0.0.0") ip = "127.0.0.1";
  if (v6 && (ip == "::" || ip == "0:0:0:0:0:0:0:0")) ip = "::1";
  // Without brackets the colons of an IPv6 address would run into the one before the port.
  std::string host = v6 ? "[" + ip + "]" : ip;
  return "http://" + host + ":" + std::to_string(address.port) + "/mcp";
}

// Indexed by the enumerator's value without a range check, so the names must stay in the order of
// ClientFamily and grow with it. The view points to static text and stays valid.
std::string_view family_name(ClientFamily family) {
  static constexpr std::string_view names[] = {"Claude", "ChatGPT", "OpenCode", "Pi", "DeepSeek Harness",
                                               "GitHub Copilot", "Cursor", "Zed", "Other"};
  return names[static_cast<std::size_t>(family)];
}

// The same rule of order holds for SnippetKind, here and in the `kinds` table of snippet_label.
std::string_view kind_name(SnippetKind kind) {
  static constexpr std::string_view names[] = {"command", "config_http", "command_stdio",
                                               "config_stdio", "link", "check"};
  return names[static_cast<std::size_t>(kind)];
}

// Reads for example "Claude (Claude Desktop): config, HTTP in
// ~/.config/Claude/claude_desktop_config.json"; without variant and file, "Cursor: install link".
std::string snippet_label(const ClientSnippet& snippet) {
  static constexpr std::string_view kinds[] = {"command",
                                               "config, HTTP",
                                               "command, stdio: brinvalk-cli mcp, no server needed",
                                               "config, stdio: brinvalk-cli mcp, no server needed",
                                               "install link",
                                               "check with curl (initialize)"};
  // Standing alone in a caption, "Other" needs its noun.
  std::string label = snippet.family == ClientFamily::Other ? "Other clients" : std::string(family_name(snippet.family));
  if (snippet.variant) label += " (" + *snippet.variant + ")";
  label += ": ";
  label += kinds[static_cast<std::size_t>(snippet.kind)];
  if (snippet.file) label += " in " + *snippet.file;
  return label;
}

std::vector<ClientSnippet> client_config_snippets(const core::McpSettings& settings, const ServerAddress& address,
                                                  std::string_view program_path) {
  // An absent token and an empty one are treated alike: the snippets then show "<token>" for the
  // user to fill in.
  const std::string token = settings.token.value_or("");
  const std::string url = mcp_url(address);
  const std::string bearer = "Bearer " + (token.empty() ? std::string("<token>") : token);
  // These are complete literals with their quotes, so templates paste them bare. The TOML
  // templates use them too, as double-quoted strings.
  const std::string jurl = json_string(url), jbearer = json_string(bearer), jpath = json_string(program_path);
  const std::string spath = shell_word(program_path);
  const std::string ypath = yaml_single_quoted(program_path);
  // A header argument of a shell command: as the template writes it while the
  // token holds only token characters; any other token is single-quoted, so
  // that a quote, "$" or a backquote cannot break out of the command.
  const bool plain = is_plain_token(token);
  // `sep` follows the client's syntax, ": " or "=". With the token a$b the argument becomes
  // 'Authorization: Bearer a$b', whichever quote the template asked for.
  auto header = [&](std::string_view sep, char quote) {
    std::string arg = "Authorization" + std::string(sep) + bearer;
    if (!plain) return single_quoted(arg);
    return std::string(1, quote) + arg + std::string(1, quote);
  };
  const std::string cursor_json = "{\"url\":" + jurl + ",\"headers\":{\"Authorization\":" + jbearer + "}}";
  std::string config = base64(cursor_json);
  // In a query string "+" may be read as a space, and "/" and "=" have roles of their own. The
  // replacements contain none of the three characters, so the order of the calls does not matter.
  config = replace_all(replace_all(replace_all(config, "+", "%2B"), "/", "%2F"), "=", "%3D");

  // "--" ends the client's own options; the program path and "mcp" after it are the command to
  // launch.
  auto stdio_cmd = [&](std::string_view client) { return std::string(client) + " mcp add brinvalk -- " + spath + " mcp"; };
  const std::string t1 = "claude mcp add --transport http brinvalk " + url + " --header " + header(": ", '"');
  // npx runs mcp-remote, which bridges a stdio client to the HTTP server. The header argument
  // holds no space; the value, which has one after "Bearer", travels through the environment. The
  // ${...} is literal text here, expanded later.
  const std::string t3 =
      "{\n  \"mcpServers\": {\n    \"brinvalk\": {\n      \"command\": \"npx\",\n      \"args\": [\"-y\", \"mcp-remote\", " +
      jurl + ", \"--header\", \"Authorization:${BRINVALK_MCP_AUTH}\"],\n      \"env\": { \"BRINVALK_MCP_AUTH\": " + jbearer +
      " }\n    }\n  }\n}";
  const std::string t4 = "{\n  \"mcpServers\": {\n    \"brinvalk\": {\n      \"command\": " + jpath +
                         ",\n      \"args\": [\"mcp\"]\n    }\n  }\n}";
  const std::string t5 = "[mcp_servers.brinvalk]\nurl = " + jurl + "\nhttp_headers = { \"Authorization\" = " + jbearer + " }";
  const std::string t6 = "[mcp_servers.brinvalk]\ncommand = " + jpath + "\nargs = [\"mcp\"]";
  const std::string t7 = "opencode mcp add brinvalk --url " + url + " --header " + header("=", '\'');
  const std::string t8 = "{\n  \"$schema\": " + json_string(kOpenCodeSchema) +
                         ",\n  \"mcp\": {\n    \"brinvalk\": {\n      \"type\": \"remote\",\n      \"url\": " + jurl +
                         ",\n      \"enabled\": true,\n      \"oauth\": false,\n      \"headers\": { \"Authorization\": " +
                         jbearer + " }\n    }\n  }\n}";
  const std::string t9 = "pi mcp add brinvalk --url " + url + " --header " + header("=", '"');
  // Used for both Pi and Cursor, so a change for one client reaches the other.
  const std::string t10 = "{\n  \"mcpServers\": {\n    \"brinvalk\": {\n      \"url\": " + jurl +
                          ",\n      \"headers\": { \"Authorization\": " + jbearer + " }\n    }\n  }\n}";
  // Indentation is syntax here. The header value is quoted because a token may hold characters
  // YAML gives a meaning, such as " #", which starts a comment.
  const std::string t11 = "- id: mcp-brinvalk\n  name: '" + std::string(kDeepSeekModule) +
                          "'\n  config:\n    serverName: brinvalk\n    transport: streamable-http\n    url: " + url +
                          "\n    headers:\n      Authorization: " + yaml_single_quoted(bearer);
  const std::string t12 = "- id: mcp-brinvalk\n  name: '" + std::string(kDeepSeekModule) +
                          "'\n  config:\n    serverName: brinvalk\n    transport: stdio\n    command: " + ypath +
                          "\n    args: ['mcp']";
  // Two layers in a fixed order: values are escaped for JSON first, then the whole object for the
  // shell, which undoes its layer before the client parses the JSON.
  const std::string t13 = "code --add-mcp '" +
                          inside_single_quotes("{\"name\":\"brinvalk\",\"type\":\"http\",\"url\":" + jurl +
                                               ",\"headers\":{\"Authorization\":" + jbearer + "}}") +
                          "'";
  const std::string t14 = "{\n  \"servers\": {\n    \"brinvalk\": {\n      \"type\": \"http\",\n      \"url\": " + jurl +
                          ",\n      \"headers\": { \"Authorization\": " + jbearer + " }\n    }\n  }\n}";
  const std::string t15 = "{\n  \"servers\": {\n    \"brinvalk\": {\n      \"type\": \"stdio\",\n      \"command\": " +
                          jpath + ",\n      \"args\": [\"mcp\"]\n    }\n  }\n}";
  const std::string t16 = "copilot mcp add --transport http --header " + header(": ", '"') + " brinvalk " + url;
  const std::string t17 = "cursor://" + std::string(kCursorHost) + "/mcp/install?name=brinvalk&config=" + config;
  const std::string t18 = "{\n  \"mcpServers\": {\n    \"brinvalk\": {\n      \"type\": \"stdio\",\n      \"command\": " +
                          jpath + ",\n      \"args\": [\"mcp\"]\n    }\n  }\n}";
  const std::string t19 = "{\n  \"context_servers\": {\n    \"brinvalk\": {\n      \"url\": " + jurl +
                          ",\n      \"headers\": { \"Authorization\": " + jbearer + " }\n    }\n  }\n}";
  const std::string t20 = "{\n  \"context_servers\": {\n    \"brinvalk\": {\n      \"command\": " + jpath +
                          ",\n      \"args\": [\"mcp\"],\n      \"env\": {}\n    }\n  }\n}";
  const std::string t21 = "{\n  \"mcpServers\": {\n    \"brinvalk\": {\n      \"type\": \"http\",\n      \"url\": " + jurl +
                          ",\n      \"headers\": { \"Authorization\": " + jbearer + " }\n    }\n  }\n}";
  // Accept names both types because a Streamable HTTP server may answer with plain JSON or an
  // event stream. The body contains no single quote, so it needs no escaping.
  const std::string t22 =
      "curl -s -X POST " + url + " \\\n  -H " + header(": ", '"') +
      " \\\n  -H \"Content-Type: application/json\" \\\n  -H \"Accept: application/json, text/event-stream\" \\\n  -d "
      "'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
      "\"capabilities\":{},\"clientInfo\":{\"name\":\"curl\",\"version\":\"0\"}}}'";

  using F = ClientFamily;
  using K = SnippetKind;
  // In the calls below, {} stands for no variant or no file, and snippet_label then leaves that
  // part out.
  auto s = [](F f, K k, std::optional<std::string> variant, std::optional<std::string> file, std::string text) {
    return ClientSnippet{f, k, std::move(variant), std::move(file), std::move(text)};
  };
  // Linux builds of Claude Desktop read their file from the XDG config folder.
  const std::string claude_file = "~/.config/Claude/claude_desktop_config.json";
  const std::string codex_file = "~/.codex/config.toml";
  return {
      s(F::Claude, K::Command, "Claude Code", {}, t1),
      s(F::Claude, K::CommandStdio, "Claude Code", {}, stdio_cmd("claude")),
      s(F::Claude, K::ConfigHttp, "Claude Desktop", claude_file, t3),
      s(F::Claude, K::ConfigStdio, "Claude Desktop", claude_file, t4),
      s(F::ChatGpt, K::ConfigHttp, "Codex", codex_file, t5),
      s(F::ChatGpt, K::CommandStdio, "Codex", {}, stdio_cmd("codex")),
      s(F::ChatGpt, K::ConfigHttp, "ChatGPT desktop", codex_file, t5),
      s(F::ChatGpt, K::ConfigStdio, "ChatGPT desktop", codex_file, t6),
      s(F::OpenCode, K::Command, {}, {}, t7),
      s(F::OpenCode, K::ConfigHttp, {}, "~/.config/opencode/opencode.json", t8),
      s(F::OpenCode, K::CommandStdio, {}, {}, stdio_cmd("opencode")),
      s(F::Pi, K::Command, {}, {}, t9),
      s(F::Pi, K::ConfigHttp, {}, "~/.pi/agent/mcp.json", t10),
      s(F::Pi, K::CommandStdio, {}, {}, stdio_cmd("pi")),
      s(F::DeepSeekHarness, K::ConfigHttp, {}, "cordis.yml", t11),
      s(F::DeepSeekHarness, K::ConfigStdio, {}, "cordis.yml", t12),
      s(F::GitHubCopilot, K::Command, "VS Code", {}, t13),
      s(F::GitHubCopilot, K::ConfigHttp, "VS Code", ".vscode/mcp.json", t14),
      s(F::GitHubCopilot, K::ConfigStdio, "VS Code", ".vscode/mcp.json", t15),
      s(F::GitHubCopilot, K::Command, "Copilot CLI", {}, t16),
      s(F::GitHubCopilot, K::CommandStdio, "Copilot CLI", {}, stdio_cmd("copilot")),
      s(F::Cursor, K::Link, {}, {}, t17),
      s(F::Cursor, K::ConfigHttp, {}, "~/.cursor/mcp.json", t10),
      s(F::Cursor, K::ConfigStdio, {}, "~/.cursor/mcp.json", t18),
      s(F::Zed, K::ConfigHttp, {}, "~/.config/zed/settings.json", t19),
      s(F::Zed, K::ConfigStdio, {}, "~/.config/zed/settings.json", t20),
      s(F::Other, K::ConfigHttp, "JSON", ".mcp.json", t21),
      s(F::Other, K::Check, {}, {}, t22),
  };
}

}  // namespace brinvalk::mcp
