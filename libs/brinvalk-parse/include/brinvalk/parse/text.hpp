#pragma once
// Visible text of a page, and the white-space rule every stored element text
// goes through.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/parse/html.hpp"
#include "brinvalk/parse/selector.hpp"

namespace brinvalk::parse {

// Splits at Unicode white space and joins the non-empty pieces with one space.
std::string collapse_whitespace(std::string_view s);

// The selectors that parse, in order; each invalid text logs the warning
// "invalid content selector {}: {}" and is left out.
std::vector<html::Selector> build_content_selectors(const std::vector<std::string>& texts);

struct ExtractedText {
  std::string content;         // honours the include and exclude selectors
  std::uint64_t body_chars = 0;  // code points of the whole visible body text
};

// Lines separated by line feeds, words by single spaces; hidden and
// non-textual elements left out, block elements on lines of their own.
ExtractedText extract_text(const html::Document& doc, const std::vector<html::Selector>& include,
                           const std::vector<html::Selector>& exclude);

}  // namespace brinvalk::parse
