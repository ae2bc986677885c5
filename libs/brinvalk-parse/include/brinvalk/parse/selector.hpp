#pragma once
// Compiled CSS selector lists, matched against a Document.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/parse/html.hpp"

namespace brinvalk::parse::html {

class Selector {
 public:
  // A selector list such as "main article > p, .content". Invalid text (an
  // unknown pseudo-class, a dangling combinator, an unclosed bracket, a
  // namespace prefix, ...) gives an error message.
  static tl::expected<Selector, std::string> parse(std::string_view text);

  // The matching elements in document order, each once.
  std::vector<Node> select(const Document& doc) const;

  // The matching elements, for membership tests during a walk.
  std::unordered_set<const void*> match_set(const Document& doc) const;

 private:
  friend class Matches;
  struct Impl;
  explicit Selector(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// The elements of one document that match any of a list of selectors, for
// membership tests during a walk. A plain type selector ("nav") is tested on
// the element's tag, without a pass over the document.
class Matches {
 public:
  Matches(const Document& doc, const std::vector<Selector>& selectors);
  bool contains(Node element) const;

 private:
  std::vector<std::size_t> tag_ids_;
  std::unordered_set<const void*> nodes_;
};

}  // namespace brinvalk::parse::html
