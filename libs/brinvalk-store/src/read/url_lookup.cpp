/*
 * Finds the spelling under which the store knows a URL, trying the text as given before its stored
 * form.
 */
#include "brinvalk/store/read/url_lookup.hpp"

#include "brinvalk/core/url/url_utils.hpp"

namespace brinvalk::store {

namespace {

// True if the URL has a page record or at least one link in or out; one row is enough to tell. A
// failed read is an error, not false.
core::Result<bool> is_stored(StoreReadSeam& reader, std::string_view url) {
  auto page = reader.page_record_by_url(url);
  if (!page) return core::unexpected(std::move(page.error()));
  if (*page) return true;
  // A URL the crawl only links to, or a page it did not keep.
  for (const bool inbound : {true, false}) {
    auto some = inbound ? reader.first_inlinks(url, 1) : reader.first_outlinks(url, 1);
    if (!some) return core::unexpected(std::move(some.error()));
    if (!some->empty()) return true;
  }
  return false;
}

}  // namespace

// When neither spelling is known, the given text comes back unchanged, so success does not prove
// that the URL is stored.
core::Result<std::string> url_as_stored(StoreReadSeam& reader, std::string_view url) {
  auto as_given = is_stored(reader, url);
  if (!as_given) return core::unexpected(std::move(as_given.error()));
  if (*as_given) return std::string(url);
  auto stored = core::url_utils::stored_url_form(url);
  if (!stored || *stored == url) return std::string(url);
  auto as_stored = is_stored(reader, *stored);
  if (!as_stored) return core::unexpected(std::move(as_stored.error()));
  return *as_stored ? std::move(*stored) : std::string(url);
}

}  // namespace brinvalk::store
