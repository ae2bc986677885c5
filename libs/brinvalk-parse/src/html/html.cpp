#include "brinvalk/parse/html.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "html/myhtml.hpp"

namespace brinvalk::parse::html {

namespace {

myhtml_tree_node_t* N(const void* p) { return static_cast<myhtml_tree_node_t*>(const_cast<void*>(p)); }

struct TagName {
  Tag tag;
  const char* name;
};

constexpr TagName kTagNames[] = {
    {Tag::A, "a"}, {Tag::Address, "address"}, {Tag::Area, "area"}, {Tag::Article, "article"},
    {Tag::Aside, "aside"}, {Tag::Audio, "audio"}, {Tag::Base, "base"},
    {Tag::Blockquote, "blockquote"}, {Tag::Body, "body"}, {Tag::Br, "br"},
    {Tag::Caption, "caption"}, {Tag::Datalist, "datalist"}, {Tag::Dd, "dd"},
    {Tag::Details, "details"}, {Tag::Dialog, "dialog"}, {Tag::Div, "div"}, {Tag::Dl, "dl"},
    {Tag::Dt, "dt"}, {Tag::Embed, "embed"}, {Tag::Fieldset, "fieldset"},
    {Tag::Figcaption, "figcaption"}, {Tag::Figure, "figure"}, {Tag::Footer, "footer"},
    {Tag::Form, "form"}, {Tag::Frame, "frame"}, {Tag::H1, "h1"}, {Tag::H2, "h2"}, {Tag::H3, "h3"},
    {Tag::H4, "h4"}, {Tag::H5, "h5"}, {Tag::H6, "h6"}, {Tag::Head, "head"},
    {Tag::Header, "header"}, {Tag::Hr, "hr"}, {Tag::Html, "html"}, {Tag::Iframe, "iframe"},
    {Tag::Img, "img"}, {Tag::Input, "input"}, {Tag::Legend, "legend"}, {Tag::Li, "li"},
    {Tag::Link, "link"}, {Tag::Main, "main"}, {Tag::Math, "math"}, {Tag::Meta, "meta"},
    {Tag::Nav, "nav"}, {Tag::Noembed, "noembed"},
    {Tag::Noframes, "noframes"}, {Tag::Noscript, "noscript"}, {Tag::Object, "object"}, {Tag::Ol, "ol"},
    {Tag::P, "p"}, {Tag::Picture, "picture"}, {Tag::Pre, "pre"}, {Tag::Script, "script"},
    {Tag::Section, "section"}, {Tag::Select, "select"}, {Tag::Source, "source"},
    {Tag::Style, "style"}, {Tag::Summary, "summary"}, {Tag::Svg, "svg"}, {Tag::Table, "table"},
    {Tag::Tbody, "tbody"}, {Tag::Template, "template"}, {Tag::Textarea, "textarea"},
    {Tag::Tfoot, "tfoot"}, {Tag::Thead, "thead"}, {Tag::Title, "title"}, {Tag::Tr, "tr"},
    {Tag::Track, "track"}, {Tag::Ul, "ul"}, {Tag::Video, "video"},
    {Tag::Code, "code"}, {Tag::Kbd, "kbd"}, {Tag::Samp, "samp"}, {Tag::Tt, "tt"}, {Tag::Var, "var"},
};

// Our tag for each of the parser's built-in tag ids.
const std::array<Tag, MyHTML_TAG_LAST_ENTRY + 1>& tag_table() {
  static const auto table = [] {
    std::array<Tag, MyHTML_TAG_LAST_ENTRY + 1> t{};
    for (const auto& tn : kTagNames) {
      const myhtml_tag_context_t* ctx = myhtml_tag_static_search(tn.name, std::char_traits<char>::length(tn.name));
      if (ctx && ctx->id <= MyHTML_TAG_LAST_ENTRY) t[ctx->id] = tn.tag;
    }
    return t;
  }();
  return table;
}

// Every thread's parser: kept in a list, they are not lost when their
// thread ends (pooled trees go on referring to them).
struct ParserList {
  std::mutex mu;
  std::vector<myhtml_t*> parsers;
};

myhtml_t* thread_parser() {
  // One parser per thread, never freed: trees refer to it.
  thread_local myhtml_t* parser = [] {
    myhtml_t* p = myhtml_create();
    if (!p || myhtml_init(p, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) throw std::bad_alloc();
    static auto* all = new ParserList;  // never destroyed, as the parsers
    std::lock_guard lock(all->mu);
    all->parsers.push_back(p);
    return p;
  }();
  return parser;
}

// Cleaned trees kept for the next documents, on any thread: a new tree
// allocates and zeroes several large blocks, which costs a small page as
// much as its parse. Trees of large documents are not kept (a cleaned tree
// keeps its blocks), and only a few at all.
constexpr std::size_t kReusableBytes = 256 << 10;
constexpr std::size_t kPooledTrees = 16;

struct TreePool {
  std::mutex mu;
  std::vector<myhtml_tree_t*> trees;
};
TreePool& tree_pool() {
  static auto* pool = new TreePool;  // never destroyed: documents may outlive static destruction
  return *pool;
}

myhtml_tree_t* take_tree() {
  {
    TreePool& pool = tree_pool();
    std::lock_guard lock(pool.mu);
    if (!pool.trees.empty()) {
      myhtml_tree_t* t = pool.trees.back();
      pool.trees.pop_back();
      return t;
    }
  }
  myhtml_tree_t* t = myhtml_tree_create();
  // A tree's parser only lends it read-only tables (single-threaded mode),
  // and every thread's parser lives as long as the process.
  if (!t || myhtml_tree_init(t, thread_parser()) != MyHTML_STATUS_OK) {
    if (t) myhtml_tree_destroy(t);
    throw std::bad_alloc();
  }
  return t;
}

}  // namespace

void release_tree(myhtml_tree_t* tree, bool reusable) {
  if (reusable) {
    myhtml_tree_clean(tree);
    TreePool& pool = tree_pool();
    std::lock_guard lock(pool.mu);
    if (pool.trees.size() < kPooledTrees) {
      pool.trees.push_back(tree);
      return;
    }
  }
  myhtml_tree_destroy(tree);
}

void release_pooled_trees() {
  std::vector<myhtml_tree_t*> trees;
  {
    TreePool& pool = tree_pool();
    std::lock_guard lock(pool.mu);
    trees.swap(pool.trees);
  }
  for (auto* t : trees) myhtml_tree_destroy(t);
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The tree builder mishandles a tag left open at the end of the input: a
// final "<" swallows the text before it, and a partial "<name" turns into
// text. HTML5 makes a final "<" text and drops a partial tag; the input is
// adjusted to say so explicitly.
std::string_view settle_end(std::string_view html, std::string& storage) {
  auto lt = html.rfind('<');
  if (lt == std::string_view::npos || html.find('>', lt) != std::string_view::npos) return html;
  if (lt + 1 == html.size()) {
    storage.reserve(html.size() + 3);
    storage.assign(html.substr(0, lt));
    storage += "&lt;";
    return storage;
  }
  std::size_t name = lt + 1;
  if (html[name] == '/') ++name;
  if (name < html.size() && ascii_alpha(html[name])) return html.substr(0, lt);
  return html;
}

// The tree builder loses track of its text when NUL bytes come in more than
// one run: a text node then holds NULs and cut UTF-8 sequences, which no
// stored text may hold. A run of NULs is given as one U+FFFD (as HTML5 reads
// a NUL in titles, attribute values and comments): a body of zeros stays
// small.
std::string_view replace_nuls(std::string_view html, std::string& storage) {
  std::size_t at = html.find('\0');
  if (at == std::string_view::npos) return html;
  storage.reserve(html.size());
  std::size_t from = 0;
  for (; at != std::string_view::npos; at = html.find('\0', from)) {
    storage.append(html.substr(from, at - from));
    storage += "\xEF\xBF\xBD";
    from = html.find_first_not_of('\0', at);
    if (from == std::string_view::npos) from = html.size();
  }
  storage.append(html.substr(from));
  return storage;
}

}  // namespace

Document Document::parse(std::string_view html, Scripting scripting) {
  std::string without_nuls, storage;
  html = replace_nuls(html, without_nuls);
  html = settle_end(html, storage);
  auto impl = std::make_unique<Impl>();
  impl->tree = take_tree();
  // A pooled tree was cleaned, which clears the flag: it is set every time.
  const unsigned flags = impl->tree->flags;
  impl->tree->flags = static_cast<myhtml_tree_flags>(scripting == Scripting::On ? flags | MyHTML_TREE_FLAGS_SCRIPT
                                                                                 : flags & ~MyHTML_TREE_FLAGS_SCRIPT);
  if (myhtml_parse(impl->tree, MyENCODING_UTF_8, html.data(), html.size()) != MyHTML_STATUS_OK)
    throw std::bad_alloc();
  impl->reusable = html.size() <= kReusableBytes;
  return Document(std::move(impl));
}

Node Document::root() const { return Node(myhtml_tree_get_document(impl_->tree)); }
Node Document::document_element() const { return Node(myhtml_tree_get_node_html(impl_->tree)); }
Node Document::head() const { return Node(myhtml_tree_get_node_head(impl_->tree)); }
Node Document::body() const { return Node(myhtml_tree_get_node_body(impl_->tree)); }

std::optional<std::size_t> scripted_head_end(const Document& unscripted, std::string_view html) {
  const Node head = unscripted.head();
  if (!head) return std::nullopt;
  Node last;
  for (Node c = head.first_child(); c; c = c.next_sibling())
    if (c.is_element()) last = c;
  if (!last || last.tag() != Tag::Noscript) return std::nullopt;
  const Document scripted = Document::parse(html, Scripting::On);
  const Node body = scripted.body();
  if (!body) return std::nullopt;  // a frameset
  // The head ends where the body begins: at its first node, or at its tag
  // when it holds none (a body start tag found later is given to the body
  // element, so its own offset may lie after its first node).
  std::size_t end = body.source_offset().value_or(html.size());
  for (Node n = body.first_child(); n;) {
    if (auto at = n.source_offset()) {
      end = std::min(end, *at);
      break;
    }
    n = n.first_child() ? n.first_child() : n.next_sibling();
  }
  return end;
}

NodeType Node::type() const {
  auto* n = N(p_);
  switch (n->tag_id) {
    case MyHTML_TAG__TEXT: return NodeType::Text;
    case MyHTML_TAG__COMMENT: return NodeType::Comment;
    case MyHTML_TAG__DOCTYPE: return NodeType::Other;
    case MyHTML_TAG__UNDEF: return n->parent == nullptr ? NodeType::Document : NodeType::Other;
    default: return NodeType::Element;
  }
}

Namespace Node::ns() const {
  switch (N(p_)->ns) {
    case MyHTML_NAMESPACE_HTML: return Namespace::Html;
    case MyHTML_NAMESPACE_SVG: return Namespace::Svg;
    case MyHTML_NAMESPACE_MATHML: return Namespace::MathMl;
    default: return Namespace::Other;
  }
}

Tag Node::tag() const {
  auto id = N(p_)->tag_id;
  if (id < MyHTML_TAG_A) return Tag::Other;
  if (id < MyHTML_TAG_LAST_ENTRY) return tag_table()[id];
  // Names the tree builder does not know (such as picture) get ids per tree.
  return tag_named(name());
}

Tag tag_named(std::string_view name) {
  for (const auto& tn : kTagNames)
    if (name == tn.name) return tn.tag;
  return Tag::Other;
}

bool Node::is_inlined_frame() const {
  auto* n = N(p_);
  // Names the tree builder knows have built-in ids; ours never is one.
  if (n->tag_id < MyHTML_TAG_LAST_ENTRY || n->ns != MyHTML_NAMESPACE_HTML) return false;
  return name() == kInlinedFrame;
}

std::string_view Node::name() const {
  auto* n = N(p_);
  std::size_t len = 0;
  const char* s = myhtml_tag_name_by_id(n->tree, n->tag_id, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

// Attributes and texts are read from the tree's structures directly: this
// runs for every element of every page.
namespace {
inline std::string_view str(const mycore_string_t& s) {
  return s.data ? std::string_view(s.data, s.length) : std::string_view();
}
inline myhtml_token_attr_t* first_attr_of(const void* node) {
  auto* token = N(node)->token;
  return token ? token->attr_first : nullptr;
}
}  // namespace

std::optional<std::string_view> Node::attr(std::string_view name) const {
  for (auto* a = first_attr_of(p_); a; a = a->next)
    if (str(a->key) == name) return str(a->value);
  return std::nullopt;
}

std::optional<std::string_view> Node::attr_as_written(std::string_view name) const {
  for (auto* a = first_attr_of(p_); a; a = a->next) {
    const std::string_view key = str(a->key);
    std::string_view prefix;
    if (a->ns == MyHTML_NAMESPACE_XLINK) prefix = "xlink";
    if (a->ns == MyHTML_NAMESPACE_XML) prefix = "xml";
    if (a->ns == MyHTML_NAMESPACE_XMLNS && key != "xmlns") prefix = "xmlns";
    const bool written = prefix.empty() || key.find(':') != std::string_view::npos
                             ? key == name
                             : name.size() == prefix.size() + 1 + key.size() && name.starts_with(prefix) &&
                                   name[prefix.size()] == ':' && name.ends_with(key);
    if (written) return str(a->value);
  }
  return std::nullopt;
}

const void* Node::first_attr(const void* node) { return first_attr_of(node); }
const void* Node::next_attr(const void* attr) { return static_cast<const myhtml_token_attr_t*>(attr)->next; }
std::pair<std::string_view, std::string_view> Node::attr_kv(const void* attr) {
  auto* a = static_cast<const myhtml_token_attr_t*>(attr);
  return {str(a->key), str(a->value)};
}

std::string_view Node::data() const {
  auto* token = N(p_)->token;
  return token ? str(token->str) : std::string_view();
}

std::optional<std::size_t> Node::source_offset() const {
  const auto* token = N(p_)->token;
  if (!token || (token->element_length == 0 && token->raw_length == 0)) return std::nullopt;
  return token->element_begin;
}

Node Node::parent() const { return Node(N(p_)->parent); }
Node Node::first_child() const { return Node(N(p_)->child); }
Node Node::next_sibling() const { return Node(N(p_)->next); }

bool Node::has_ancestor(Tag t) const {
  for (Node a = parent(); a; a = a.parent())
    if (a.is_element() && a.tag() == t) return true;
  return false;
}

std::string element_text(Node n) {
  std::string out;
  // Line breaks and block elements inside separate words as white space
  // does: "Uses of Class<br>java.lang.String", a card link's <h3> and <p>.
  auto inner_block = [&](Node c) { return c != n && c.is_element() && is_block(c.tag()); };
  walk(
      n,
      [&](Node c) {
        if (c.type() == NodeType::Text) out += c.data();
        else if (is_template(c)) return false;
        else if (inner_block(c)) out += '\n';
        return true;
      },
      [&](Node c) {
        if (inner_block(c) && c.tag() != Tag::Br) out += '\n';
      });
  return out;
}

}  // namespace brinvalk::parse::html
