#include "util/hidden_arguments.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace brinvalk::cli::util {

namespace {

// Options whose value is a password, and wgetrc commands (`-e`, read
// without '-' and '_') that set one.
constexpr std::array<std::string_view, 3> kOptions = {"--http-password", "--password", "--proxy-password"};
constexpr std::array<std::string_view, 5> kCommands = {"httppassword", "httppasswd", "password", "proxypassword",
                                                       "proxypasswd"};

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void mask(std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < s.size(); ++i) s[i] = 'x';
}

// Masks the word that starts at `at` (to the next space, or to its closing
// quote when it starts with one).
void mask_word(std::string& s, std::size_t at) {
  if (at >= s.size()) return;
  if (s[at] == '\'' || s[at] == '"') {
    auto close = s.find(s[at], at + 1);
    mask(s, at + 1, close == std::string::npos ? s.size() : close);
    return;
  }
  std::size_t end = at;
  while (end < s.size() && !space(s[end])) ++end;
  mask(s, at, end);
}

// The word at `at` as an option or command name: the name read in lower
// case, without '-' and '_' for commands.
void hide_named_values(std::string& s) {
  std::size_t at = 0;
  while (at < s.size()) {
    if (!word_char(s[at]) || (at > 0 && word_char(s[at - 1]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < s.size() && word_char(s[end])) ++end;
    std::string name;
    for (std::size_t i = at; i < end; ++i) name += lower(s[i]);
    std::string command;
    for (char c : name)
      if (c != '-' && c != '_') command += c;
    const bool option = std::find(kOptions.begin(), kOptions.end(), name) != kOptions.end();
    const bool wgetrc = name.front() != '-' && std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
    if (option || wgetrc) {
      std::size_t v = end;
      while (v < s.size() && space(s[v])) ++v;
      const bool equals = v < s.size() && s[v] == '=';
      if (equals) {
        ++v;
        while (v < s.size() && space(s[v])) ++v;
      }
      // A bare command name needs its '=': "password" alone is a word.
      if (equals || (option && v > end)) mask_word(s, v);
    }
    at = end;
  }
}

// scheme://user:password@host: the password.
void hide_url_logins(std::string& s) {
  for (auto at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    while (end < s.size() && !space(s[end]) && s[end] != '/' && s[end] != '?' && s[end] != '#') ++end;
    const auto login_end = s.rfind('@', end == 0 ? 0 : end - 1);
    if (login_end == std::string::npos || login_end < start) continue;
    const auto colon = s.find(':', start);
    if (colon != std::string::npos && colon < login_end) mask(s, colon + 1, login_end);
  }
}

// One argument's text (`after_option`: the previous one was a password option).
void hide_secrets_in(std::string& argument, bool after_option) {
  if (after_option) {
    mask(argument, 0, argument.size());
    return;
  }
  hide_named_values(argument);
  hide_url_logins(argument);
}

}  // namespace

void hide_secret_arguments(int argc, char** argv) {
  bool after_option = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    std::string arg(argv[i]);
    std::string hidden = arg;
    hide_secrets_in(hidden, after_option);
    if (hidden != arg) std::memcpy(argv[i], hidden.data(), hidden.size());
    std::string name;
    for (char c : arg) name += lower(c);
    after_option = std::find(kOptions.begin(), kOptions.end(), name) != kOptions.end();
  }
}

}  // namespace brinvalk::cli::util
