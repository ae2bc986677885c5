#pragma once
// URL ids the writer has looked up, kept across transactions. Two
// generations bound the memory: when the young one is full it becomes the old
// one and the previous old one is dropped; a hit in the old generation moves
// the URL back to the young one, so the URLs a crawl keeps linking to stay.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brinvalk::store::write {

class UrlIdCache {
 public:
  explicit UrlIdCache(std::size_t generation = 262144) : generation_(generation) {}

  std::optional<std::int64_t> find(std::string_view url) {
    if (auto it = young_.find(url); it != young_.end()) return it->second;
    auto it = old_.find(url);
    if (it == old_.end()) return std::nullopt;
    std::int64_t id = it->second;
    put(url, id);
    return id;
  }
  void put(std::string_view url, std::int64_t id) {
    if (young_.size() >= generation_) {
      old_ = std::move(young_);
      young_ = Map();
      young_.reserve(generation_);
    }
    young_.emplace(std::string(url), id);
  }
  void clear() {
    young_ = Map();
    old_ = Map();
  }
  std::size_t size() const { return young_.size() + old_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>>;
  std::size_t generation_;
  Map young_;
  Map old_;
};

}  // namespace brinvalk::store::write
