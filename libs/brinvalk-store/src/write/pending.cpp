/*
 * Adds up the memory held by waiting pages, links and issues: the fixed size of each entry plus
 * what `text_bytes_held` reports for its texts. Each call walks all entries anew, so its cost
 * grows with what is waiting.
 */
#include "brinvalk/store/write/pending.hpp"

namespace brinvalk::store::write {

std::uint64_t PendingWrites::held_bytes() const {
  std::uint64_t n = 0;
  for (const auto& p : pages) {
    n += sizeof(p) + text_bytes_held(p.url) + text_bytes_held(p.record_blob) + text_bytes_held(p.screenshot) +
         text_bytes_held(p.raw_html) + text_bytes_held(p.rendered_html);
    // Only strings add to the sum here; numbers and nulls sit inside the variant itself.
    for (const auto& v : p.row)
      if (const auto* s = std::get_if<std::string>(&v)) n += text_bytes_held(*s);
  }
  for (const auto& row : links) {
    const core::Link& l = row.value;
    n += sizeof(row) + text_bytes_held(l.from) + text_bytes_held(l.to) + text_bytes_held(l.anchor) +
         text_bytes_held(l.alt) + text_bytes_held(l.target) + text_bytes_held(l.rel);
  }
  for (const auto& row : issues) {
    const core::Issue& i = row.value;
    n += sizeof(row) + text_bytes_held(i.issue_id) + text_bytes_held(i.url) + text_bytes_held(i.detail);
  }
  return n;
}

}  // namespace brinvalk::store::write
