// Splitting a wget command line into words. Never wordexp: it would run $(…).
#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/wget.hpp"

namespace brinvalk::mirror::wget {

tl::expected<std::vector<std::string>, std::string> split_command_line(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool begun = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t start = i;
    const char32_t cp = core::utf8_next(text, i);
    if (cp == U'\\') {
      // A line continuation or a final backslash adds nothing and starts no
      // word of its own (a continued line that begins with blanks would
      // otherwise give an empty word). A line may end in CR LF, as one
      // copied from a Windows text does.
      if (i >= n) break;
      std::size_t next = i;
      char32_t following = core::utf8_next(text, next);
      if (following == U'\r' && next < n && text[next] == '\n') following = core::utf8_next(text, next);
      if (following != U'\n') {
        word.append(text, i, next - i);
        begun = true;
      }
      i = next;
    } else if (cp == U'\'') {
      auto close = text.find('\'', i);
      if (close == std::string_view::npos) return tl::unexpected(std::string("unterminated single quote"));
      word.append(text, i, close - i);
      i = close + 1;
      begun = true;
    } else if (cp == U'"') {
      begun = true;
      bool closed = false;
      while (i < n) {
        char c = text[i];
        if (c == '"') {
          ++i;
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i + 1 >= n) return tl::unexpected(std::string("unterminated double quote"));
          if (text[i + 1] == '"' || text[i + 1] == '\\') {
            word += text[i + 1];
            i += 2;
          } else {
            word += '\\';
            ++i;
          }
          continue;
        }
        word += c;
        ++i;
      }
      if (!closed) return tl::unexpected(std::string("unterminated double quote"));
    } else if (core::is_unicode_whitespace(cp)) {
      if (begun) words.push_back(std::move(word));
      word.clear();
      begun = false;
    } else {
      word.append(text, start, i - start);
      begun = true;
    }
  }
  if (begun) words.push_back(std::move(word));
  return words;
}

std::string CommandError::display() const { return kind == Kind::Config ? "config: " + message : message; }

tl::expected<ParsedWgetArgs, CommandError> options_from_wget_command(std::string_view text, bool refuse_local_files) {
  auto words = split_command_line(text);
  if (!words) return tl::unexpected(CommandError{CommandError::Kind::InvalidInput, std::move(words.error())});
  if (!words->empty() && (words->front() == "wget" || words->front() == "wget.exe")) words->erase(words->begin());
  auto parsed = parse_wget_args(*words, refuse_local_files);
  if (!parsed) return tl::unexpected(CommandError{CommandError::Kind::Config, std::move(parsed.error())});
  return std::move(*parsed);
}

}  // namespace brinvalk::mirror::wget
