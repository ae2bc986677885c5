#pragma once
// A small map that keeps its keys in insertion order. Pages hold a handful of
// entries, so a linear scan beats hashing and keeps the written order stable.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::core {

template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Inserts or replaces; a replaced key keeps its first position.
  void insert_or_assign(std::string key, V value) {
    if (auto* v = find(key)) {
      *v = std::move(value);
      return;
    }
    items_.emplace_back(std::move(key), std::move(value));
  }
  // Inserts only when the key is absent; returns whether it inserted.
  bool try_emplace(std::string key, V value) {
    if (find(key)) return false;
    items_.emplace_back(std::move(key), std::move(value));
    return true;
  }
  V* find(std::string_view key) {
    for (auto& [k, v] : items_)
      if (k == key) return &v;
    return nullptr;
  }
  const V* find(std::string_view key) const {
    for (const auto& [k, v] : items_)
      if (k == key) return &v;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<value_type>& items() const { return items_; }

  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<value_type> items_;
};

}  // namespace brinvalk::core
