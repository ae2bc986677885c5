#include "screens/config/line_parsers.hpp"

#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

std::optional<TextPair> split_once(std::string_view line, std::string_view separator) {
  auto at = line.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return TextPair{trimmed(line.substr(0, at)), trimmed(line.substr(at + separator.size()))};
}

}  // namespace

std::vector<std::string> form_lines(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    auto nl = text.find('\n');
    auto line = core::trim_unicode_ws(text.substr(0, nl));
    if (!line.empty()) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    auto comma = text.find(',');
    auto piece = core::trim_unicode_ws(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<TextPair> parse_header_line(std::string_view line) { return split_once(line, ":"); }
std::optional<TextPair> parse_regex_replace_line(std::string_view line) { return split_once(line, "=>"); }

std::vector<TextPair> header_lines_to_pairs(const std::vector<std::string>& lines) {
  std::vector<TextPair> out;
  for (const auto& line : lines)
    if (auto pair = parse_header_line(line)) out.push_back(std::move(*pair));
  return out;
}

std::vector<TextPair> rewrite_lines_to_pairs(const std::vector<std::string>& lines) {
  std::vector<TextPair> out;
  for (const auto& line : lines)
    if (auto pair = parse_regex_replace_line(line)) out.push_back(std::move(*pair));
  return out;
}

std::optional<std::string> validate_regex(std::string_view pattern) {
  if (core::compile_regex(pattern)) return std::nullopt;
  return i18n::translate_key("config.error.invalid_regex", std::nullopt, {{"pattern", std::string(pattern)}});
}

}  // namespace brinvalk::desktop::screens::config
