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
  struct Impl;
  explicit Selector(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace brinvalk::parse::html
