/*
 * Turns page markup and raw UTF-8 text into plain, comparable strings, and counts or joins the
 * results. Markup passes through a fixed chain: script, style and comment blocks are cut first,
 * the remaining tags next, and white space is collapsed last; one of the two HTML variants also
 * decodes entities just before that last step. The functions share no state, so calls may come in
 * any order. Scanning loops work on byte offsets, with a mark for how much of the input has
 * already been copied.
 */
#include "brinvalk/analysis/text.hpp"

#include <algorithm>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::text {

using core::is_unicode_whitespace;
using core::utf8_next;

std::vector<std::string_view> text_words(std::string_view text) {
  // The result holds views, not copies, so the characters they point to must outlive it.
  std::vector<std::string_view> out;
  for (const auto& w : core::words(text)) out.push_back(w.text);
  return out;
}

std::size_t count_words(std::string_view text) { return static_cast<std::size_t>(core::word_count(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points for
  // valid input: "É" is C3 89 and counts once. A combining mark counts as its own character.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

// Appends the white-space-separated pieces of s, joined by one space.
void append_collapsed(std::string& out, std::string_view s) {
  // A run of white space is only noted here and written when the next visible character arrives.
  // Trailing white space therefore leaves nothing, and leading white space is dropped while out is
  // empty: " a  b " becomes "a b".
  bool pending_space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto b = static_cast<unsigned char>(s[i]);
    bool ws;
    if (b < 0x80) {
      ws = b == ' ' || (b >= 0x09 && b <= 0x0D);
      ++i;
    } else {
      // utf8_next moves i past the whole character, while the ASCII branch has to advance i
      // itself; the append below relies on i standing behind the character in both cases.
      ws = is_unicode_whitespace(utf8_next(s, i));
    }
    if (ws) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.append(s.substr(start, i - start));
  }
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_collapsed(out, text);
  return out;
}

std::string lowercase(std::string_view text) { return core::utf8_lowercase(text); }

std::string lowercase_word(std::string_view word) {
  std::string out = core::utf8_lowercase(word);
  // The soft hyphen takes two bytes in UTF-8, hence the erase of 2. The search resumes at the same
  // offset because the following bytes have moved down, so adjacent soft hyphens are all found.
  for (auto at = out.find("\u00AD"); at != std::string::npos; at = out.find("\u00AD", at)) out.erase(at, 2);
  return out;
}

std::string normalise_text(std::string_view text) { return lowercase(collapse_whitespace(text)); }

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // The condition must run before the append: it advances i, which gives the length of the
    // character to copy.
    if (!is_unicode_whitespace(utf8_next(text, i))) out.append(text.substr(start, i - start));
  }
  return out;
}

std::string ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

bool same_text_ignoring_whitespace(std::string_view a, std::string_view b) {
  // Only the amount and kind of white space are ignored: "a  b" equals "a b", but "ab" does not.
  // Case still counts.
  return collapse_whitespace(a) == collapse_whitespace(b);
}

std::string decode_basic_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&nbsp;", " "},
  };
  std::string s(text);
  if (s.find('&') == std::string::npos) return s;
  for (const auto& [from, to] : kEntities) {
    std::size_t pos = s.find(from);
    if (pos == std::string::npos) continue;
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    // Offsets refer to the unchanged s while out is built. For "a&lt;b" the match is at 1, out
    // receives "a" and "<", copied becomes 5, and the tail "b" follows after the loop.
    for (; pos != std::string::npos; pos = s.find(from, pos + from.size())) {
      out.append(s, copied, pos - copied).append(to);
      copied = pos + from.size();
    }
    out.append(s, copied);
    s = std::move(out);
  }
  return s;
}

namespace {

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view lower) {
  // Needs at <= s.size(), or the unsigned subtraction wraps. Only s is folded to lower case, so
  // the pattern must already be lower case.
  if (s.size() - at < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k)
    if (core::ascii_lower(s[at + k]) != lower[k]) return false;
  return true;
}

// The first place from `from` where `lower` (which begins with '<') stands,
// ASCII letters in any case.
std::size_t find_tag_ci(std::string_view s, std::size_t from, std::string_view lower) {
  for (std::size_t at = s.find('<', from); at != std::string_view::npos; at = s.find('<', at + 1))
    if (starts_with_ci(s, at, lower)) return at;
  return std::string_view::npos;
}

// The end of an element `<name` … `</name>` opening at `at`, or npos.
std::size_t element_end(std::string_view s, std::size_t at, std::string_view open, std::string_view close) {
  if (!starts_with_ci(s, at, open)) return std::string_view::npos;
  const std::size_t after = at + open.size();
  if (after < s.size() && is_ascii_word_char(s[after])) return std::string_view::npos;  // "<scripts"
  const std::size_t c = find_tag_ci(s, after, close);
  return c == std::string_view::npos ? c : c + close.size();
}

// Scripts and styles with their content, and comments, each replaced by a
// space: at every "<" from the left, the first kind that closes wins, and
// its shortest extent.
std::string drop_blocks_of(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t at = s.find('<'); at != std::string_view::npos;) {
    std::size_t end = element_end(s, at, "<script", "</script>");
    if (end == std::string_view::npos) end = element_end(s, at, "<style", "</style>");
    if (end == std::string_view::npos && s.substr(at, 4) == "<!--") {
      // Searching from at + 4 keeps the opening dashes from serving as the closing ones: "<!-->"
      // alone does not end a comment.
      const std::size_t c = s.find("-->", at + 4);
      if (c != std::string_view::npos) end = c + 3;
    }
    // A "<" that opens no closed block stays in the text, and the scan moves on to the next one;
    // drop_tags sees it later.
    if (end == std::string_view::npos) {
      at = s.find('<', at + 1);
      continue;
    }
    out.append(s.substr(copied, at - copied)).push_back(' ');
    copied = end;
    // Continues behind the removed block, so a "<" inside a script is not examined by itself.
    at = s.find('<', end);
  }
  out.append(s.substr(copied));
  return out;
}

// Every tag, "<" to the next ">", replaced by a space.
std::string drop_tags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', copied)) {
    const std::size_t close = s.find('>', at + 1);
    // Without a later ">" no further tag can close, so the rest, "<" included, is kept as text: "a
    // < b" stays whole.
    if (close == std::string_view::npos) break;
    out.append(s.substr(copied, at - copied)).push_back(' ');
    copied = close + 1;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::string drop_scripts_styles_comments(std::string_view html) { return drop_blocks_of(html); }

std::string html_to_text(std::string_view html) {
  // Decoding has to follow tag removal: "&lt;b&gt;" then survives as the visible text "<b>"
  // instead of being cut as a tag. Collapsing comes last to merge the spaces left by tags and by
  // "&nbsp;".
  return collapse_whitespace(decode_basic_entities(drop_tags(drop_blocks_of(html))));
}

std::string html_to_text_as_written(std::string_view html) {
  return collapse_whitespace(drop_tags(drop_blocks_of(html)));
}

std::string join_limited(const std::vector<std::string>& items, std::size_t limit) {
  return join_limited(items, limit, items.size());
}

std::string join_limited(const std::vector<std::string>& first, std::size_t limit, std::size_t total) {
  std::string out;
  // Including total in the minimum keeps total - shown from wrapping below. total may exceed
  // first.size() when the caller holds only some of the items: three items, limit 2 and total 5
  // give "a, b (+3 more)".
  const std::size_t shown = std::min({first.size(), limit, total});
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += first[i];
  }
  if (total > shown) out += " (+" + std::to_string(total - shown) + " more)";
  return out;
}

}  // namespace brinvalk::analysis::text
