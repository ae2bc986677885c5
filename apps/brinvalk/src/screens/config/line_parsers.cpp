#include "screens/config/line_parsers.hpp"

#include "brinvalk/core/config/hide_patterns.hpp"
#include "brinvalk/core/regex.hpp"
#include "brinvalk/parse/custom.hpp"
#include "brinvalk/parse/selector.hpp"
#include "i18n/translate.hpp"
#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::config {
std::vector<std::string> form_lines(std::string_view text) { return ui::non_empty_lines(text); }
std::vector<std::string> split_comma_list(std::string_view text) { return ui::split_list(text, ","); }

std::vector<TextPair> header_lines_to_pairs(const std::vector<std::string>& lines) {
  return ui::split_pairs(lines, ":");
}
std::vector<TextPair> rewrite_lines_to_pairs(const std::vector<std::string>& lines) {
  return ui::split_pairs(lines, "=>");
}

std::vector<std::string> rewrite_pairs_to_lines(const std::vector<TextPair>& pairs) {
  std::vector<TextPair> written = pairs;
  for (auto& rule : written)
    for (std::size_t at = 0; (at = rule.first.find("=>", at)) != std::string::npos; at += 3)
      rule.first.insert(at + 1, "\\");
  return ui::pair_lines(written, " => ");
}

std::optional<TextPair> parse_header_line(std::string_view line) {
  auto pairs = header_lines_to_pairs({std::string(line)});
  if (pairs.empty()) return std::nullopt;
  return std::move(pairs.front());
}
std::optional<TextPair> parse_regex_replace_line(std::string_view line) {
  auto pairs = rewrite_lines_to_pairs({std::string(line)});
  if (pairs.empty()) return std::nullopt;
  return std::move(pairs.front());
}

namespace {
std::string invalid_regex_text(std::string_view pattern) {
  return i18n::translate_key("config.error.invalid_regex", std::nullopt, {{"pattern", std::string(pattern)}});
}
}  // namespace

std::optional<std::string> validate_regex(std::string_view pattern) {
  if (core::compile_regex(pattern)) return std::nullopt;
  return invalid_regex_text(pattern);
}

std::optional<std::string> validate_hide_pattern(std::string_view pattern) {
  if (core::hide_pattern_compiles(pattern)) return std::nullopt;
  return invalid_regex_text(pattern);
}

std::optional<std::string> validate_selector(std::string_view selector) {
  if (parse::html::Selector::parse(selector)) return std::nullopt;
  return i18n::translate_key("config.error.invalid_selector", std::nullopt, {{"selector", std::string(selector)}});
}

std::optional<std::string> validate_xpath(std::string_view expression) {
  if (!parse::xpath_expression_error(expression)) return std::nullopt;
  return i18n::translate_key("config.error.invalid_xpath", std::nullopt, {{"expression", std::string(expression)}});
}

}  // namespace brinvalk::desktop::screens::config
