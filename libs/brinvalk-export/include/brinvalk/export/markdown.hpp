#pragma once
// HTML to Markdown: the page's main content (or its body) walked once, without
// recursion, so however deeply a page nests its markup the stack stays flat.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/parse/html.hpp"
#include "brinvalk/parse/selector.hpp"

namespace brinvalk::exports::markdown {

struct MarkdownOptions {
  std::vector<parse::html::Selector> exclude_selectors;  // left out with their content
  std::vector<parse::html::Selector> include_selectors;  // tried first by the main-content pick
  std::optional<core::Url> base_url;                     // link and image targets resolve against it
  bool escape = false;                                   // backslash before Markdown-special characters
  bool main_content = false;                             // pick main content; drop page chrome without one
};

// The Markdown of a page; always ends with exactly one line feed.
std::string html_to_markdown(std::string_view html, const MarkdownOptions& options);
// With a base URL, content and exclusion selectors given as texts (invalid
// ones are dropped with a warning), escaping and the main-content pick on.
std::string page_html_to_markdown(std::string_view html, std::string_view base_url,
                                  const std::vector<std::string>& content_selectors,
                                  const std::vector<std::string>& exclude_selectors);

// Trailing white space cut from every line, runs of empty lines made one,
// the whole trimmed and ended with one line feed.
std::string tidy_markdown(std::string_view text);
// "*", "<", ">", "[", "\", "]", "_" and "`" get a backslash when `escape`.
std::string escape_text(std::string_view text, bool escape);
// The target resolved against the base URL; unchanged without one or when it
// does not resolve.
std::string resolve_link(std::string_view href, const MarkdownOptions& options);
// The element's descendants' text, white space collapsed and trimmed.
std::string inline_text(parse::html::Node element, const MarkdownOptions& options);
// Appends line feeds until the buffer ends in an empty line (trailing spaces cut first).
void ensure_blank_line(std::string& out);

}  // namespace brinvalk::exports::markdown
