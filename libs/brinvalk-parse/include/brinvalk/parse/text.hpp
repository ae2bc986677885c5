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

// collapse_whitespace(html::element_text(n)), built as the element is walked:
// no text of the whole element is built first.
std::string collapsed_text(html::Node n);

// What the element walks of one page (texts of headings, links or extracted
// elements, searches below them) may spend in all. Elements nested in their
// own kind (an h1 in a div in an h1, an a in a table cell in an a) each take
// the whole text and walk the whole subtree below them: 4 MB of text under
// 1,400 such headings took 5 GB, 1.4 MB of empty elements under 900 such
// links 3.5 s. The alt texts links repeat count too. The bounds are far
// above what the elements of a page of kMaxHtmlBytes take otherwise.
struct WalkBudget {
  std::uint64_t nodes = 128'000'000;  // nodes the walks may visit
  std::uint64_t bytes = 48u << 20;    // bytes the texts may take
  bool spent = false;                 // a walk stopped short
  bool visit() {
    if (nodes == 0) return !(spent = true);
    --nodes;
    return true;
  }
};
// collapsed_text within the budget: cut where it runs out.
std::string collapsed_text(html::Node n, WalkBudget& budget);

// The selectors that parse, in order; each invalid text logs the warning
// "invalid content selector {}: {}" and is left out.
std::vector<html::Selector> build_content_selectors(const std::vector<std::string>& texts);

// The same without logging: the selectors and the warnings to log. Valid
// until the next call on the thread.
struct ContentSelectors {
  std::vector<html::Selector> selectors;
  std::vector<std::string> warnings;
};
const ContentSelectors& content_selectors(const std::vector<std::string>& texts);

struct ExtractedText {
  std::string content;         // honours the include and exclude selectors
  std::uint64_t body_chars = 0;  // code points of the whole visible body text
};

// Lines separated by line feeds, words by single spaces; hidden and
// non-textual elements left out, block elements on lines of their own.
ExtractedText extract_text(const html::Document& doc, const std::vector<html::Selector>& include,
                           const std::vector<html::Selector>& exclude);

// extract_text's work as part of another walk: enter and leave are called
// for every node of a walk of the whole document (one that descends into
// every node), with the element's tag (Tag::Other for other nodes), and only
// the body's text is taken.
class TextCollector {
 public:
  TextCollector(const html::Document& doc, const std::vector<html::Selector>& include,
                const std::vector<html::Selector>& exclude);
  void enter(html::Node n, html::NodeType type, html::Tag tag);
  void leave(html::Node n, html::NodeType type, html::Tag tag);
  ExtractedText finish() &&;

 private:
  bool take(html::Node n, html::NodeType type, html::Tag tag);
  void block_break();

  html::Node root_;  // the body, or the document element without one
  const html::Matches include_set_, exclude_set_;
  const bool has_include_, has_exclude_;
  // Without selectors the content is the body text: built once.
  const bool separate_body_;
  std::string content_;
  // The whole body text where it differs from the content: only its length
  // is wanted, so only that and its last byte are kept.
  std::uint64_t body_chars_ = 0;
  char body_last_ = '\0';
  html::Node excluded_, included_;  // the elements that set the marks
  html::Node skipping_;             // the element whose descendants are left out
  bool active_ = false;             // inside the root
};

}  // namespace brinvalk::parse
