#pragma once
// An HTML5 document tree behind a small interface of our own: the parser
// library underneath never shows through. Nodes are light handles that stay
// valid while their Document lives. Walks over the tree are iterative, so
// deep nesting cannot exhaust the stack.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brinvalk::parse::html {

enum class NodeType : std::uint8_t { Document, Element, Text, Comment, Other };
enum class Namespace : std::uint8_t { Html, Svg, MathMl, Other };

// Element names the parser acts on; every other name is Tag::Other.
enum class Tag : std::uint8_t {
  Other,
  A, Address, Area, Article, Aside, Audio, Base, Blockquote, Body, Br, Caption, Datalist, Dd,
  Details, Dialog, Div, Dl, Dt, Embed, Fieldset, Figcaption, Figure, Footer, Form, Frame, H1, H2,
  H3, H4, H5, H6, Head, Header, Hr, Html, Iframe, Img, Input, Legend, Li, Link, Main, Math, Meta,
  Nav, Noembed, Noframes, Noscript, Object, Ol, P, Picture, Pre, Script, Section, Select, Source, Style, Summary,
  Svg, Table, Tbody, Template, Textarea, Tfoot, Thead, Title, Tr, Track, Ul, Video,
  Code, Kbd, Samp, Tt, Var,
};

class Node {
 public:
  Node() = default;
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Node& o) const { return p_ == o.p_; }

  NodeType type() const;
  bool is_element() const { return type() == NodeType::Element; }
  Namespace ns() const;
  bool is_html_element() const { return is_element() && ns() == Namespace::Html; }
  Tag tag() const;  // for elements of any namespace
  std::string_view name() const;  // local name; lower case in the HTML namespace
  // Whether this is the element kInlinedFrame names (by the tree's own tag
  // id: no name is compared for the elements of known tags).
  bool is_inlined_frame() const;

  // Attribute value by exact (lower-case) name; the first of repeated ones.
  std::optional<std::string_view> attr(std::string_view name) const;
  bool has_attr(std::string_view name) const { return attr(name).has_value(); }
  // By the name as the page writes it: on SVG and MathML elements the parser
  // keeps "xlink:href" as href, which attr("href") also finds, and this only
  // as "xlink:href" (likewise xml: and xmlns: names).
  std::optional<std::string_view> attr_as_written(std::string_view name) const;
  template <class F>
  void for_each_attr(F&& f) const;  // f(name, value)

  std::string_view data() const;  // text of a text or comment node

  Node parent() const;
  Node first_child() const;
  Node next_sibling() const;

  // Whether an ancestor element has the given tag (in any namespace).
  bool has_ancestor(Tag t) const;

  const void* id() const { return p_; }

  // Where the node's tag or text starts in the parsed text; none for a node
  // the tree builder made up (an implied body).
  std::optional<std::size_t> source_offset() const;

 private:
  friend class Document;
  friend class Selector;
  friend struct NodeAccess;
  explicit Node(void* p) : p_(p) {}
  static const void* first_attr(const void* node);
  static const void* next_attr(const void* attr);
  static std::pair<std::string_view, std::string_view> attr_kv(const void* attr);
  void* p_ = nullptr;
};

// HTML5 reads a noscript's content as markup when scripts are off and as
// text when they run: HTML a browser rendered is read as that browser read it.
enum class Scripting : std::uint8_t { Off, On };

class Document {
 public:
  // Builds the tree of any text, as the HTML5 tree builder does.
  static Document parse(std::string_view html, Scripting scripting = Scripting::Off);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  Node root() const;  // the document node
  Node document_element() const;
  Node head() const;  // none when the tree has no head element
  Node body() const;  // none in a frameset document

 private:
  friend class Selector;
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Frees the parse trees kept for the next documents: a finished crawl's
// sixteen held some 17 MB beside its analysis.
void release_pooled_trees();

// With scripts off, markup inside a noscript of the head (a tracking pixel's
// <img>) ends the head there and puts all that follows in the body; a browser
// running scripts, as search engines do, reads that noscript as text and the
// head goes on. For the tree `unscripted` built of `html` with scripts off:
// the offset in `html` at which the head ends for such a browser, when the
// two can differ (the head's last element is a noscript); none otherwise.
std::optional<std::size_t> scripted_head_end(const Document& unscripted, std::string_view html);

// Visits root and its descendants in document order until done() holds after
// a node was entered: the nodes after it are not visited and none is left.
// enter(node) returns whether to descend into the node's children;
// leave(node) follows the children of every node that was descended into.
template <class Enter, class Leave, class Done>
void walk_until(Node root, Enter&& enter, Leave&& leave, Done&& done) {
  if (!root) return;
  Node n = root;
  for (;;) {
    const bool descend = enter(n);
    if (done()) return;
    if (descend) {
      if (Node child = n.first_child()) {
        n = child;
        continue;
      }
      leave(n);
    }
    for (;;) {
      if (n == root) return;
      if (Node next = n.next_sibling()) {
        n = next;
        break;
      }
      n = n.parent();
      leave(n);
    }
  }
}

// walk_until to the end.
template <class Enter, class Leave>
void walk(Node root, Enter&& enter, Leave&& leave) {
  walk_until(root, std::forward<Enter>(enter), std::forward<Leave>(leave), [] { return false; });
}

// Visits root and its descendants in document order.
template <class F>
void for_each_node(Node root, F&& f) {
  walk(
      root, [&](Node n) { f(n); return true; }, [](Node) {});
}

// Elements that start and end a line of text (br, p, div, li, headings...).
constexpr bool is_block(Tag t) {
  switch (t) {
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Body:
    case Tag::Br: case Tag::Dd: case Tag::Details: case Tag::Dialog: case Tag::Div: case Tag::Dl:
    case Tag::Dt: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer:
    case Tag::Form: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
    case Tag::H6: case Tag::Header: case Tag::Hr: case Tag::Li: case Tag::Main: case Tag::Nav:
    case Tag::Ol: case Tag::P: case Tag::Pre: case Tag::Section: case Tag::Summary: case Tag::Table:
    case Tag::Tr: case Tag::Ul: case Tag::Caption: case Tag::Thead: case Tag::Tbody: case Tag::Tfoot:
    case Tag::Textarea: case Tag::Legend:
      return true;
    default: return false;
  }
}

// What a template holds is inert markup for scripts to copy: a browser's
// document does not hold it, shows it, loads its images or follows its links.
inline bool is_template(Node n) { return n.is_html_element() && n.tag() == Tag::Template; }

// The texts of all descendant text nodes (inside script and style too, not
// inside a template), concatenated in document order; a line feed where a
// descendant block element starts or ends.
std::string element_text(Node n);

// Our tag for a lower-case element name; Tag::Other for any other name. For
// trees of other parsers (the XPath extractor's) that must treat elements alike.
Tag tag_named(std::string_view name);

// The element a rendered snapshot puts a frame's document in, after the
// frame. What it holds is another response, not the page's own content.
inline constexpr std::string_view kInlinedFrame = "brinvalk-iframe";
inline bool is_inlined_frame(Node n, Tag tag) { return tag == Tag::Other && n.is_inlined_frame(); }

template <class F>
void Node::for_each_attr(F&& f) const {
  for (const void* a = first_attr(p_); a; a = next_attr(a)) {
    auto [k, v] = attr_kv(a);
    f(k, v);
  }
}

}  // namespace brinvalk::parse::html
