#pragma once
// The words holding a letter and their syllables that the parser counted in
// each page's text, kept by page id while the crawl file is open. A stored
// record has no counts (its format keeps the text only), and without them
// the post-crawl analysis segments every text again for its reading ease.
// A page written without counts loses what an earlier write noted.
#include <cstdint>
#include <mutex>

#include <boost/unordered/unordered_flat_map.hpp>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::store::write {

class TextCounts {
 public:
  void note(std::int64_t page_id, const core::PageData::LetterWords* counts);
  // Gives the record the counts noted for its page, if any.
  void fill(std::int64_t page_id, core::PageRecord& record) const;
  void clear();

 private:
  struct Counts {
    std::uint32_t words, syllables, text_bytes;
  };
  mutable std::mutex mu_;
  boost::unordered_flat_map<std::int64_t, Counts> by_page_;
};

}  // namespace brinvalk::store::write
