#include "brinvalk/analysis/text.hpp"

#include <unicode/ucasemap.h>

#include <memory>

#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "patterns/patterns.hpp"

namespace brinvalk::analysis::text {

using core::is_unicode_whitespace;
using core::utf8_next;

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Appends the white-space-separated pieces of s, joined by one space.
void append_collapsed(std::string& out, std::string_view s) {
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

std::string lowercase(std::string_view text) {
  if (is_ascii(text)) return core::ascii_lowercase(text);
  UErrorCode st = U_ZERO_ERROR;
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &st), &ucasemap_close);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    st = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(st)) return core::ascii_lowercase(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return core::ascii_lowercase(text);
}

std::string normalise_text(std::string_view text) { return lowercase(collapse_whitespace(text)); }

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (!is_unicode_whitespace(utf8_next(text, i))) out.append(text.substr(start, i - start));
  }
  return out;
}

bool same_text_ignoring_whitespace(std::string_view a, std::string_view b) {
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
    for (; pos != std::string::npos; pos = s.find(from, pos + from.size())) {
      out.append(s, copied, pos - copied).append(to);
      copied = pos + from.size();
    }
    out.append(s, copied);
    s = std::move(out);
  }
  return s;
}

std::string html_to_text(std::string_view html) {
  std::string s = core::regex_replace_all(patterns::script_style_comment(), html, " ");
  s = core::regex_replace_all(patterns::tag(), s, " ");
  return collapse_whitespace(decode_basic_entities(s));
}

std::string join_limited(const std::vector<std::string>& items, std::size_t limit) {
  std::string out;
  const std::size_t shown = std::min(items.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  if (items.size() > limit) out += " (+" + std::to_string(items.size() - limit) + " more)";
  return out;
}

}  // namespace brinvalk::analysis::text
