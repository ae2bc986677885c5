#pragma once
// URL ids the writer has looked up, kept across transactions. Two
// generations bound the memory: when the young one is full it becomes the old
// one and the previous old one is dropped; a hit in the old generation moves
// the URL back to the young one, so the URLs a crawl keeps linking to stay.
// A generation is full at a count of URLs or at a size of their text,
// whichever comes first: a site whose links run to hundreds of bytes (facet
// and session parameters) would otherwise keep gigabytes of URLs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

namespace brinvalk::store::write {

// The cache's hash of a URL.
inline std::size_t url_hash(std::string_view url) { return std::hash<std::string_view>{}(url); }

class UrlIdCache {
 public:
  // A million-page site keeps linking back to pages found long before: with
  // generations of a quarter of this, the writer looked each up in the file
  // again (12 million lookups) and held the whole crawl back.
  static constexpr std::size_t kCrawlGeneration = 1048576;
  // About 64 bytes a URL for a full generation of a million.
  static constexpr std::size_t kGenerationBytes = std::size_t{64} << 20;
  explicit UrlIdCache(std::size_t generation = kCrawlGeneration, std::size_t generation_bytes = kGenerationBytes)
      : generation_(generation), generation_bytes_(generation_bytes) {}

  std::optional<std::int64_t> find(std::string_view url) { return find(url, url_hash(url)); }
  // With the URL's url_hash, worked out before the writer needs it.
  std::optional<std::int64_t> find(std::string_view url, std::size_t hash) {
    const Hashed key{url, hash};
    if (auto it = young_.find(key); it != young_.end()) return it->second;
    auto it = old_.find(key);
    if (it == old_.end()) return std::nullopt;
    std::int64_t id = it->second;
    put(url, id);
    return id;
  }
  void put(std::string_view url, std::int64_t id) {
    if (young_.size() >= generation_ || young_bytes_ >= generation_bytes_) {
      old_ = std::move(young_);
      young_ = Map();
      young_.reserve(old_.size());  // the size a generation reaches
      young_bytes_ = 0;
    }
    if (young_.emplace(std::string(url), id).second) young_bytes_ += url.size();
  }
  void clear() {
    young_ = Map();
    old_ = Map();
    young_bytes_ = 0;
  }
  // Emptied, with room for this many URLs a generation from now on.
  void set_generation(std::size_t generation) {
    clear();
    generation_ = generation;
  }
  std::size_t size() const { return young_.size() + old_.size(); }

 private:
  struct Hashed {
    std::string_view url;
    std::size_t hash;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return url_hash(s); }
    std::size_t operator()(const Hashed& h) const { return h.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const Hashed& a, std::string_view b) const { return a.url == b; }
    bool operator()(std::string_view a, const Hashed& b) const { return a == b.url; }
  };
  // Open addressing: a found URL costs one probe and one comparison, with
  // no node to reach; the writer asks for two ids per link.
  using Map = boost::unordered_flat_map<std::string, std::int64_t, Hash, Equal>;
  std::size_t generation_;
  std::size_t generation_bytes_;
  std::size_t young_bytes_ = 0;
  Map young_;
  Map old_;
};

}  // namespace brinvalk::store::write
