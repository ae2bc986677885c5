/*
 * Checks the setup texts that client_config_snippets produces for connecting clients: against a
 * golden file, for the quoting of awkward paths and tokens, with real parsers, and for their
 * labels. The tests pick snippets by index, so the order of the list is part of the contract and
 * inserting one shifts the numbers used throughout. The parser test writes its inputs to a
 * temporary directory and needs python3 with a yaml module, and bash.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brinvalk/mcp/snippets.hpp"

namespace fs = std::filesystem;
using namespace brinvalk::mcp;

namespace {

std::vector<ClientSnippet> snippets(std::string token, std::string path, std::string ip = "0.0.0.0") {
  brinvalk::core::McpSettings settings;
  // An empty token leaves the setting unset, and the snippets then show the placeholder <token>.
  if (!token.empty()) settings.token = token;
  return client_config_snippets(settings, {ip, 8765}, path);
}

std::vector<std::string> golden() {
  std::ifstream in(std::string(BRINVALK_TEST_DATA) + "/snippets_t.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> out;
  const std::string sep = "\n=====\n";
  // Splits at each separator line: "a\n=====\nb" gives "a" and "b". The last piece has no
  // separator after it, and a file that cannot be read gives one empty text, which fails the count
  // in the test.
  for (std::size_t at = 0;;) {
    auto next = all.find(sep, at);
    out.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + sep.size();
  }
  return out;
}

// Selects the texts that bash must be able to parse. An install link is not among them.
bool is_shell(const ClientSnippet& s) {
  return s.kind == SnippetKind::Command || s.kind == SnippetKind::CommandStdio || s.kind == SnippetKind::Check;
}

}  // namespace

TEST(Snippets, GoldenTexts) {
  auto want = golden();
  auto got = snippets("t", "/usr/bin/brinvalk-cli");
  ASSERT_EQ(got.size(), 28u);
  ASSERT_EQ(want.size(), 28u);
  for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(got[i].text, want[i]) << "snippet " << i + 1;
  EXPECT_EQ(got[4].text, got[6].text);
  EXPECT_EQ(got[4].file, got[6].file);
  EXPECT_EQ(got[2].file, "~/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(got[27].kind, SnippetKind::Check);
  EXPECT_EQ(got[21].kind, SnippetKind::Link);
}

TEST(Snippets, PathsAndAddresses) {
  auto got = snippets("", "/opt/my tools/it's");
  // Nothing can be escaped inside single quotes in a shell, so the apostrophe closes the quotes,
  // stands escaped on its own and opens them again: it'\''s. The same path needs no escape in
  // JSON, and YAML doubles the apostrophe.
  EXPECT_EQ(got[1].text, "claude mcp add brinvalk -- '/opt/my tools/it'\\''s' mcp");
  EXPECT_NE(got[3].text.find("\"command\": \"/opt/my tools/it's\""), std::string::npos);
  EXPECT_NE(got[15].text.find("command: '/opt/my tools/it''s'"), std::string::npos);
  EXPECT_NE(got[0].text.find("\"Authorization: Bearer <token>\""), std::string::npos);
  // An IPv6 address needs brackets in a URL, and the wildcard :: is replaced by the loopback ::1.
  EXPECT_EQ(mcp_url({"::", 8765}), "http://[::1]:8765/mcp");
  EXPECT_EQ(mcp_url({"127.0.0.1", 1}), "http://127.0.0.1:1/mcp");
  EXPECT_EQ(shell_word("C:\\bin\\x~+.exe"), "C:\\bin\\x~+.exe");
  // Without the quotes an empty word would vanish from the command line and shift the arguments
  // after it.
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("a$b"), "'a$b'");
}

// Every shell snippet parses, also for a token with quotes, "$" and a
// backquote; the configuration fragments parse as JSON, TOML or YAML. One
// peer run checks them all and names the ones it refuses.
TEST(Snippets, PeersParseThem) {
  std::string shell, listing = "[";
  auto add = [&](std::string_view lang, const std::string& label, const std::string& text) {
    // The list starts as "[", so a length above 1 means that an entry is already there and a comma
    // is due.
    if (listing.size() > 1) listing += ",";
    listing += "[" + json_string(lang) + "," + json_string(label) + "," + json_string(text) + "]";
  };
  std::string words;  // what the shell makes of the path and header arguments
  std::string want_words;
  // The second token holds a double quote, a dollar sign, a backquote, an apostrophe and a space,
  // characters that the shell or the configuration formats treat specially.
  for (const std::string& token : {std::string("t"), std::string("a\"$b`c'd e"), std::string(64, 'f')}) {
    for (const std::string& path : {std::string("/usr/bin/brinvalk-cli"), std::string("/opt/my tools/it's \"x\"")}) {
      auto got = snippets(token, path);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& s = got[i];
        std::string label = "snippet " + std::to_string(i + 1) + " token " + token + " path " + path;
        if (is_shell(s)) add("sh", label, s.text);
        else if (s.file && s.file->ends_with(".toml")) add("toml", label, s.text);
        else if (s.file && s.file->ends_with(".yml")) add("yaml", label, s.text);
        else if (s.file) add("json", label, s.text);
      }
      // "set --" turns the command's words into positional parameters instead of running it, and
      // printf prints one per line. This shows whether the quoting gives back the exact path and
      // token, which a syntax check alone cannot.
      for (std::size_t i : {0, 1, 8}) words += "set -- " + got[i].text + "\nprintf '%s\\n' \"$@\"\n";
      want_words += "claude\nmcp\nadd\n--transport\nhttp\nbrinvalk\nhttp://127.0.0.1:8765/mcp\n--header\nAuthorization: Bearer " +
                    token + "\nclaude\nmcp\nadd\nbrinvalk\n--\n" + path + "\nmcp\nopencode\nmcp\nadd\nbrinvalk\n--url\n"
                    "http://127.0.0.1:8765/mcp\n--header\nAuthorization=Bearer " + token + "\n";
    }
  }
  listing += "]";
  // "bash -n" reads the commands without executing them. With nothing refused the script prints an
  // empty join, a single newline, which is the output expected below.
  const char* check = R"PY(
import json, subprocess, sys, tomllib, yaml
bad = []
for lang, label, text in json.load(sys.stdin):
    try:
        if lang == "sh":
            if subprocess.run(["bash", "-n"], input=text.encode()).returncode: bad.append(label)
        elif lang == "toml": tomllib.loads(text)
        elif lang == "yaml": yaml.safe_load(text)
        else: json.loads(text)
    except Exception:
        bad.append(label)
print("\n".join(bad))
)PY";
  auto dir = fs::temp_directory_path() / ("brinvalk-snippets-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "check.py") << check; }
  { std::ofstream(dir / "list.json") << listing; }
  { std::ofstream(dir / "words.sh") << words; }
  auto run = [](const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  };
  EXPECT_EQ(run("python3 " + (dir / "check.py").string() + " < " + (dir / "list.json").string()), "\n");
  EXPECT_EQ(run("bash " + (dir / "words.sh").string()), want_words);
  fs::remove_all(dir);

  auto link = snippets("t+/=?", "/x")[21].text;
  // Skips the seven characters of "config=". What follows is a value in a URL query, where a bare
  // "+" can be read as a space, so the signs must arrive percent-encoded.
  auto config = link.substr(link.find("config=") + 7);
  EXPECT_EQ(config.find_first_of("+/="), std::string::npos) << config;
}

TEST(Snippets, Labels) {
  // A bare command name serves as the path here, and the stdio labels repeat it. A label for a
  // configuration ends with the file it belongs in, while command, link and check labels name no
  // file.
  auto got = snippets("t", "brinvalk-cli");
  EXPECT_EQ(snippet_label(got[0]), "Claude (Claude Code): command");
  EXPECT_EQ(snippet_label(got[1]), "Claude (Claude Code): command, stdio: brinvalk-cli mcp, no server needed");
  EXPECT_EQ(snippet_label(got[2]),
            "Claude (Claude Desktop): config, HTTP in ~/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(snippet_label(got[8]), "OpenCode: command");
  EXPECT_EQ(snippet_label(got[15]), "DeepSeek Harness: config, stdio: brinvalk-cli mcp, no server needed in cordis.yml");
  EXPECT_EQ(snippet_label(got[21]), "Cursor: install link");
  EXPECT_EQ(snippet_label(got[26]), "Other clients (JSON): config, HTTP in .mcp.json");
  EXPECT_EQ(snippet_label(got[27]), "Other clients: check with curl (initialize)");
}
