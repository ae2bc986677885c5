/*
 * Adapts patterns to RE2, compiles them and replaces their matches, filling in references such as
 * `$1` or `${name}`. regex_replace_all() hands for_each_match() a callback that copies the text
 * since the last match and then adds the replacement. Groups are views into the searched text,
 * which must stay alive and unchanged during the walk.
 */
#include "brinvalk/core/regex.hpp"

#include <charconv>
#include <vector>

namespace brinvalk::core {

// `(?<year>x)` becomes `(?P<year>x)`. Quoted, escaped and bracketed text is copied as it stands,
// because the same characters are no group there.
std::string to_re2_syntax(std::string_view p) {
  if (p.find("(?<") == std::string_view::npos && p.find("\\C") == std::string_view::npos) return std::string(p);
  std::string out;
  out.reserve(p.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {  // quoted up to \E
        const auto end = p.find("\\E", i + 2);
        const auto stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        // The loop's own step then lands on `stop`.
        i = stop - 1;
        continue;
      }
      if (!in_class && i + 1 < p.size() && p[i + 1] == 'C') {
        // RE2's `\C` matches a single byte, which could split a UTF-8 character; this matches one
        // whole character, newline included.
        out.append("(?s:.)");
        ++i;
        continue;
      }
      out.push_back(c);
      // The escaped character goes along with its backslash, so `\[` opens no class and `\(` no
      // group.
      if (i + 1 < p.size()) out.push_back(p[++i]);
      continue;
    }
    if (in_class) {
      // Copied whole, as the `]` of `[:alpha:]` must not end the class around it.
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:]
        const auto end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 1;
          continue;
        }
      }
      if (c == ']') in_class = false;
      out.push_back(c);
      continue;
    }
    if (c == '[') {
      in_class = true;
      out.push_back(c);
      // A ']' right after '[' or '[^' is a literal member.
      if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
      if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
      continue;
    }
    // `(?<=` and `(?<!` are lookbehinds, not names. They pass unchanged, and RE2 rejects them.
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' && p[i + 3] != '!') {
      out.append("(?P<");
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Null when RE2 rejects the pattern; callers must check, as nothing is logged.
std::unique_ptr<const re2::RE2> compile_regex(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<const re2::RE2>(to_re2_syntax(pattern), options);
  if (!re->ok()) return nullptr;
  return re;
}

namespace {

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

void append_group(std::string& out, std::string_view name, const re2::RE2& re, const re2::StringPiece* groups,
                  int count) {
  int index = -1;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  // Only a name that is a number to its last character counts as an index; `1a` is looked up among
  // the named groups.
  if (!name.empty() && ec == std::errc() && end == name.data() + name.size()) {
    index = number <= 0x7FFFFFFFu ? static_cast<int>(number) : -1;
  } else {
    const auto& named = re.NamedCapturingGroups();
    const auto it = named.find(std::string(name));
    if (it != named.end()) index = it->second;
  }
  // A group that is unknown, or took no part in the match, adds nothing.
  if (index < 0 || index >= count || groups[index].data() == nullptr) return;
  out.append(groups[index].data(), groups[index].size());
}

}  // namespace

// `$$` gives one dollar sign. A bare name runs as far as it can, so `$1a` asks for group `1a`,
// while `${1}a` is group 1 followed by an a.
void append_replacement(std::string& out, std::string_view rep, const re2::RE2& re, const re2::StringPiece* groups,
                        int count) {
  std::size_t i = 0;
  while (i < rep.size()) {
    const auto dollar = rep.find('$', i);
    if (dollar == std::string_view::npos) break;
    out.append(rep.substr(i, dollar - i));
    i = dollar + 1;
    if (i < rep.size() && rep[i] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    if (i < rep.size() && rep[i] == '{') {
      const auto close = rep.find('}', i + 1);
      if (close != std::string_view::npos) {
        append_group(out, rep.substr(i + 1, close - i - 1), re, groups, count);
        i = close + 1;
        continue;
      }
    } else {
      std::size_t end = i;
      while (end < rep.size() && is_name_char(rep[end])) ++end;
      if (end > i) {
        append_group(out, rep.substr(i, end - i), re, groups, count);
        i = end;
        continue;
      }
    }
    // Also reached by `${` with no closing brace; `i` is just past the dollar sign, so the rest is
    // copied as text.
    out.push_back('$');  // not a reference: the '$' is literal
  }
  out.append(rep.substr(i));
}

namespace {
// Read from the lead byte and cut at the end of the text. A stray continuation byte counts as 1,
// so the walk moves on even in malformed UTF-8.
std::size_t utf8_char_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return std::min(len, s.size() - i);
}
}  // namespace

std::string regex_replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement) {
  // With no size limit and a check that never stops, the result is never empty, so it can be
  // dereferenced.
  return *regex_replace_all(re, text, replacement, std::string::npos, [] { return true; });
}

// False means `go_on` or `visit` stopped the walk; running out of matches gives true.
bool for_each_match(const re2::RE2& re, std::string_view text, re2::StringPiece* groups, int count,
                    const std::function<bool()>& go_on, const std::function<bool()>& visit) {
  std::size_t pos = 0;
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    if (!go_on()) return false;
    // The whole text is passed with a start position, not a shortened view, so `^` and `\b` still
    // see what comes before.
    if (!re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, groups, count)) break;
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const auto end = start + groups[0].size();
    // An empty match touching the previous match is skipped: `a*` replaced by `-` in `baac` gives
    // `-b-c-`, with no second dash after `aa`.
    if (start == end && start == last_end) {
      if (start >= text.size()) break;
      pos = start + utf8_char_length(text, start);
      continue;
    }
    if (!visit()) return false;
    last_end = end;
    if (start == end) {
      if (end >= text.size()) break;
      pos = end + utf8_char_length(text, end);
    } else {
      pos = end;
    }
  }
  return true;
}

std::optional<std::string> regex_replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement,
                                             std::size_t max_size, const std::function<bool()>& go_on) {
  const bool expand = replacement.find('$') != std::string_view::npos;
  // Without a dollar sign only the whole match is needed, and RE2 works less when asked for fewer
  // groups.
  const int count = expand ? 1 + re.NumberOfCapturingGroups() : 1;
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
  std::string out;
  std::size_t copied = 0;  // text before this index is in `out`
  const bool done = for_each_match(re, text, groups.data(), count, go_on, [&] {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(copied, start - copied));
    if (expand)
      append_replacement(out, replacement, re, groups.data(), count);
    else
      out.append(replacement);
    copied = start + groups[0].size();
    // Checked at each match, so a growing result stops early; the tail is checked after the walk.
    return out.size() <= max_size;
  });
  if (!done) return std::nullopt;
  out.append(text.substr(copied));
  if (out.size() > max_size) return std::nullopt;
  return out;
}

}  // namespace brinvalk::core
