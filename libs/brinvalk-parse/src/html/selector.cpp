#include "brinvalk/parse/selector.hpp"

#include <new>

#include "html/myhtml.hpp"
#include "html/selector_syntax.hpp"

namespace brinvalk::parse::html {

namespace {

mycss_t* css_engine() {
  static mycss_t* engine = [] {
    mycss_t* m = mycss_create();
    if (!m || mycss_init(m) != MyCSS_STATUS_OK) throw std::bad_alloc();
    return m;
  }();
  return engine;
}

}  // namespace

struct Selector::Impl {
  mycss_entry_t* entry = nullptr;
  mycss_selectors_list_t* list = nullptr;
  ~Impl() {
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
  if (!impl->list || status != MyCSS_STATUS_OK || (impl->list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))
    return tl::unexpected(std::string("unsupported selector"));
  return Selector(std::move(impl));
}

std::unordered_set<const void*> Selector::match_set(const Document& doc) const {
  std::unordered_set<const void*> out;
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

}  // namespace brinvalk::parse::html
