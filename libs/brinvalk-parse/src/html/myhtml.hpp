#pragma once
// The only place the tree builder's and selector engine's headers are seen.
#include <myhtml/myhtml.h>
#include <myhtml/tag.h>
#include <myhtml/token.h>
#include <mycore/mystring.h>
#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/entry.h>
#include <mycss/selectors/init.h>
#include <mycss/selectors/list.h>

#include "brinvalk/parse/html.hpp"

namespace brinvalk::parse::html {

// Hands a tree back for reuse, or destroys it.
void release_tree(myhtml_tree_t* tree, bool reusable);

struct Document::Impl {
  myhtml_tree_t* tree = nullptr;
  bool reusable = false;  // small enough to keep for the next document
  ~Impl() {
    if (tree) release_tree(tree, reusable);
  }
};

// Handle <-> native node, for the selector engine's glue.
struct NodeAccess {
  static myhtml_tree_node_t* native(Node n) { return static_cast<myhtml_tree_node_t*>(n.p_); }
  static Node wrap(myhtml_tree_node_t* p) { return Node(p); }
};

}  // namespace brinvalk::parse::html
