#include "ui/text_lists.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "brinvalk/core/text.hpp"

namespace brinvalk::desktop::ui {
namespace {

template <typename Each>
void cut(std::string_view text, std::string_view separators, Each&& each) {
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find_first_of(separators, start);
    if (at == std::string_view::npos) {
      each(text.substr(start));
      return;
    }
    each(text.substr(start, at - start));
    start = at + 1;
  }
}

bool starts_web_scheme(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

}  // namespace

std::string_view trim_white_space(std::string_view text) { return core::trim_unicode_ws(text); }

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

std::vector<std::string> split_list(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  cut(text, separators, [&](std::string_view piece) {
    piece = trim_white_space(piece);
    if (!piece.empty()) out.emplace_back(piece);
  });
  return out;
}

std::vector<std::string> split_commas_keep_empty(std::string_view text) {
  std::vector<std::string> out;
  cut(text, ",", [&](std::string_view piece) { out.emplace_back(trim_white_space(piece)); });
  return out;
}

std::vector<std::string> non_empty_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : text_lines(text)) {
    line = trim_white_space(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

std::vector<std::string> nonblank_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : text_lines(text))
    if (!trim_white_space(line).empty()) out.emplace_back(line);
  return out;
}

namespace {

// The entries as views into the text, in order.
template <typename Each>
void each_loc_entry(std::string_view text, Each&& each) {
  constexpr std::string_view open = "<loc>", close = "</loc>";
  std::size_t at = text.find(open);
  while (at != std::string_view::npos) {
    const std::size_t start = at + open.size();
    const std::size_t next = text.find(open, start);
    std::string_view piece = text.substr(start, (next == std::string_view::npos ? text.size() : next) - start);
    if (auto end = piece.find(close); end != std::string_view::npos) piece = piece.substr(0, end);
    each(trim_white_space(piece));
    at = next;
  }
}

std::string_view line_entry(std::string_view line) {
  if (auto end = line.find_first_of("\t,;"); end != std::string_view::npos) line = line.substr(0, end);
  line = trim_white_space(line);
  while (line.starts_with('"')) line.remove_prefix(1);
  while (line.ends_with('"')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::vector<std::string> loc_entries(std::string_view text) {
  std::vector<std::string> out;
  each_loc_entry(text, [&](std::string_view entry) { out.emplace_back(entry); });
  return out;
}

std::vector<std::string> line_entries(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : text_lines(text)) out.emplace_back(line_entry(line));
  return out;
}

std::optional<std::string> decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // XML's Char production: no NUL, no surrogates, nothing past U+10FFFF.
      const bool valid = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && cp != 0 &&
                         cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
      if (!valid) return std::nullopt;
      core::utf8_append(out, cp);
    } else {
      return std::nullopt;
    }
    i = semi + 1;
  }
  return out;
}

UrlList parse_url_list(std::string_view text) {
  const bool sitemap = text.find("<loc>") != std::string_view::npos;
  std::vector<std::string_view> entries;
  if (sitemap) {
    each_loc_entry(text, [&](std::string_view entry) { entries.push_back(entry); });
  } else {
    entries = text_lines(text);
    for (auto& line : entries) line = line_entry(line);
  }
  UrlList out;
  // `seen` views the accepted URLs; the reserve keeps them in place.
  out.urls.reserve(entries.size());
  std::unordered_set<std::string_view> seen(entries.size());
  std::string decoded;
  for (auto entry : entries) {
    if (entry.empty() || entry.front() == '#') continue;
    // Sitemaps must escape "&": the decoded entry is the URL the sitemap names.
    if (sitemap && entry.find('&') != std::string_view::npos) {
      auto value = decode_xml_entities(entry);
      if (!value) {
        ++out.invalid;
        continue;
      }
      decoded = std::move(*value);
      entry = decoded;
    }
    if (!starts_web_scheme(entry)) {
      ++out.invalid;
      continue;
    }
    if (seen.contains(entry)) continue;
    seen.insert(out.urls.emplace_back(entry));
  }
  out.urls.shrink_to_fit();
  return out;
}

std::string url_list_text(const std::vector<std::string>& urls) {
  const bool as_lines = std::all_of(urls.begin(), urls.end(), [](const std::string& u) {
    return line_entry(u) == u && u.find('\n') == std::string::npos && u.find("<loc>") == std::string::npos;
  });
  std::string out;
  for (const auto& u : urls) {
    if (!out.empty()) out += '\n';
    if (as_lines) {
      out += u;
      continue;
    }
    out += "<loc>";
    for (char c : u) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else out += c;
    }
    out += "</loc>";
  }
  return out;
}

std::vector<TextPair> split_pairs(const std::vector<std::string>& lines, std::string_view separator) {
  std::vector<TextPair> out;
  for (const auto& line : lines) {
    const std::size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    const std::string_view s = line;
    out.emplace_back(std::string(trim_white_space(s.substr(0, at))),
                     std::string(trim_white_space(s.substr(at + separator.size()))));
  }
  return out;
}

std::vector<std::string> pair_lines(const std::vector<TextPair>& pairs, std::string_view separator) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) out.push_back(a + std::string(separator) + b);
  return out;
}

std::vector<std::string_view> breadcrumb_tail(std::string_view breadcrumb) {
  constexpr std::string_view sep = " \u203a ";
  std::vector<std::string_view> out;
  std::size_t at = breadcrumb.find(sep);
  while (at != std::string_view::npos && out.size() < 2) {
    const std::size_t start = at + sep.size();
    const std::size_t next = breadcrumb.find(sep, start);
    out.push_back(breadcrumb.substr(start, (next == std::string_view::npos ? breadcrumb.size() : next) - start));
    at = next;
  }
  return out;
}

std::vector<const std::string*> nonblank_entries(const std::vector<std::string>& entries) {
  std::vector<const std::string*> out;
  for (const auto& e : entries)
    if (!trim_white_space(e).empty()) out.push_back(&e);
  return out;
}

}  // namespace brinvalk::desktop::ui
