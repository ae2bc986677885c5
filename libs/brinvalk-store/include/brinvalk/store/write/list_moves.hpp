#pragma once
// Rows moved between the buffer, a group and its retry list, never copied.
#include <iterator>
#include <utility>
#include <vector>

namespace brinvalk::store::write {

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  // An empty list too small takes the other's storage; one kept for reuse keeps its own.
  if (to.empty() && to.capacity() < from.size()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

template <class T>
void prepend(std::vector<T>& to, std::vector<T>&& front) {
  if (front.empty()) return;
  front.insert(front.end(), std::make_move_iterator(to.begin()), std::make_move_iterator(to.end()));
  to = std::move(front);
}

}  // namespace brinvalk::store::write
