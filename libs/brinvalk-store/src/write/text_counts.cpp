/*
 * Holds the latest text counts by page id as 32-bit values behind one mutex, for later copying
 * into page records.
 */
#include "brinvalk/store/write/text_counts.hpp"

#include <limits>

namespace brinvalk::store::write {

void TextCounts::note(std::int64_t page_id, const core::PageData::LetterWords* counts) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::lock_guard lock(mu_);
  // Counts that are missing, lack text_bytes or exceed 4294967295 drop the page's entry, so a
  // rewritten page keeps no older counts and the casts below cannot truncate.
  if (!counts || !counts->text_bytes || *counts->text_bytes > kMax || counts->words > kMax || counts->syllables > kMax) {
    by_page_.erase(page_id);
    return;
  }
  by_page_.insert_or_assign(page_id, Counts{static_cast<std::uint32_t>(counts->words),
                                            static_cast<std::uint32_t>(counts->syllables),
                                            static_cast<std::uint32_t>(*counts->text_bytes)});
}

void TextCounts::fill(std::int64_t page_id, core::PageRecord& record) const {
  if (!record.data) return;
  std::lock_guard lock(mu_);
  auto it = by_page_.find(page_id);
  // With no entry, the record's own letter_words stay untouched.
  if (it == by_page_.end()) return;
  record.data->letter_words = {it->second.words, it->second.syllables, it->second.text_bytes};
}

void TextCounts::clear() {
  std::lock_guard lock(mu_);
  // The swap frees the table's memory, which the map's clear() would keep allocated.
  boost::unordered_flat_map<std::int64_t, Counts>().swap(by_page_);
}

}  // namespace brinvalk::store::write
