/*
 * Compiles selector text and finds the elements of a parsed document that match it. A lone tag
 * name is kept as a name and compared by tag id, while anything else keeps the engine's compiled
 * list and is run by its finder. Whether type_name is empty decides the path, both for a single
 * selector's match_set and for Matches, which merges several selectors into one lookup.
 */
#include "brinvalk/parse/selector.hpp"

#include <new>

#include "html/myhtml.hpp"
#include "html/selector_syntax.hpp"

namespace brinvalk::parse::html {

namespace {

// One engine for the process, created on first use and never destroyed, since the entries are
// initialised from it.
mycss_t* css_engine() {
  static mycss_t* engine = [] {
    mycss_t* m = mycss_create();
    if (!m || mycss_init(m) != MyCSS_STATUS_OK) throw std::bad_alloc();
    return m;
  }();
  return engine;
}

// A lower-case tag name and nothing else: the engine matches it by the tag
// id the document gives the name, which the walk can test directly.
bool is_plain_type(std::string_view s) {
  // The empty test must come before s[0] is read. "h1" and "my-card" pass; "Div", "*" and "ul li"
  // go to the engine.
  if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

// Holds either a type name with both pointers null, or an entry and its list with an empty name.
struct Selector::Impl {
  mycss_entry_t* entry = nullptr;
  mycss_selectors_list_t* list = nullptr;
  std::string type_name;  // set for a plain type selector
  // Looked up per document, because names the tree builder does not know get their ids per tree.
  std::size_t tag_id(const Document& doc) const {
    return myhtml_tag_id_by_name(doc.impl_->tree, type_name.data(), type_name.size());
  }
  ~Impl() {
    // The list is freed through its entry, so it has to go first.
    if (list) mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
    if (entry) mycss_entry_destroy(entry, true);
  }
};

tl::expected<Selector, std::string> Selector::parse(std::string_view text) {
  auto checked = check_selector(text);
  if (!checked) return tl::unexpected(checked.error());
  auto impl = std::make_shared<Impl>();
  impl->entry = mycss_entry_create();
  if (!impl->entry || mycss_entry_init(css_engine(), impl->entry) != MyCSS_STATUS_OK) throw std::bad_alloc();
  mystatus_t status = 0;
  impl->list = mycss_selectors_parse(mycss_entry_selectors(impl->entry), MyENCODING_UTF_8, checked->data(),
                                     checked->size(), &status);
  // A list can come back and still be flagged bad, so the pointer alone proves nothing. ~Impl
  // frees what was built.
  if (!impl->list || status != MyCSS_STATUS_OK || (impl->list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))
    return tl::unexpected(std::string("unsupported selector"));
  if (is_plain_type(*checked)) {
    impl->type_name = *checked;
    // Matched by tag id alone: the engine's entry and its arenas would be kept
    // by every crawl thread for each content selector.
    mycss_selectors_list_destroy(mycss_entry_selectors(impl->entry), impl->list, true);
    mycss_entry_destroy(impl->entry, true);
    // Cleared so that ~Impl does not free them a second time.
    impl->list = nullptr;
    impl->entry = nullptr;
  }
  return Selector(std::move(impl));
}

std::unordered_set<const void*> Selector::match_set(const Document& doc) const {
  std::unordered_set<const void*> out;
  if (!impl_->type_name.empty()) {
    const std::size_t id = impl_->tag_id(doc);
    for_each_node(doc.root(), [&](Node n) {
      if (n.is_element() && NodeAccess::native(n)->tag_id == id) out.insert(n.id());
    });
    return out;
  }
  modest_finder_t* finder = modest_finder_create_simple();
  if (!finder) throw std::bad_alloc();
  myhtml_collection_t* found = nullptr;
  modest_finder_by_selectors_list(finder, myhtml_tree_get_document(doc.impl_->tree), impl_->list, &found);
  if (found) {
    for (std::size_t i = 0; i < found->length; ++i) {
      Node n = NodeAccess::wrap(found->list[i]);
      if (n.is_element()) out.insert(n.id());
    }
    myhtml_collection_destroy(found);
  }
  modest_finder_destroy(finder, true);
  return out;
}

// The set has no order, so a second walk puts the matches in document order, each once.
std::vector<Node> Selector::select(const Document& doc) const {
  auto set = match_set(doc);
  std::vector<Node> out;
  if (set.empty()) return out;
  out.reserve(set.size());
  for_each_node(doc.root(), [&](Node n) {
    if (set.count(n.id())) out.push_back(n);
  });
  return out;
}

// For "nav", "footer" and "nav > a" this stores two ids and runs the finder once. The ids hold for
// this document's nodes only.
Matches::Matches(const Document& doc, const std::vector<Selector>& selectors) {
  for (const auto& s : selectors) {
    if (!s.impl_->type_name.empty()) {
      tag_ids_.push_back(s.impl_->tag_id(doc));
    } else {
      auto m = s.match_set(doc);
      nodes_.insert(m.begin(), m.end());
    }
  }
}

bool Matches::contains(Node element) const {
  const std::size_t id = NodeAccess::native(element)->tag_id;
  for (std::size_t t : tag_ids_)
    if (t == id) return true;
  return !nodes_.empty() && nodes_.count(element.id()) != 0;
}

}  // namespace brinvalk::parse::html
