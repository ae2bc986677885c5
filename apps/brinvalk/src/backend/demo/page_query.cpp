/*
 * Selects and orders demo pages by walking the indexes, with no stored page list. scan_pages
 * filters on traits and URL first, then takes one key from page_sort_key for each page that is
 * left and sorts pairs of key and index. page_sort_key answers from the traits where it can and
 * builds the full record for the other columns.
 */
#include "backend/demo/page_query.hpp"

#include <algorithm>

#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/page_builder.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::backend::demo {

// Whether a key exists, and whether it is a number or a text, depends on the column alone and not
// on the page. scan_pages relies on this when it tests page 0 and then dereferences the other keys
// unchecked.
std::optional<SortKey> page_sort_key(std::uint64_t index, std::uint64_t pages, std::uint8_t column) {
  // Columns the traits answer without building the record.
  const PageTraits t = page_traits_for_index(index);
  switch (column) {
    case 0: return core::ascii_lowercase(page_url(t));
    case 2: return static_cast<double>(t.status);
    // Without a response the record has no size either, so the key is 0.
    case 20: return static_cast<double>(t.status == 0 ? 0 : t.size);
    case 21: return static_cast<double>(t.response_ms);
    case 22: return static_cast<double>(t.depth);
    default: break;
  }
  const auto r = build_page(index, pages);
  auto first = [](const std::vector<std::string>& v) { return v.empty() ? std::string() : v.front(); };
  // Texts a reader sorts by ignore case; lengths count characters, as the cells show them.
  auto text_of = [&](const std::vector<std::string>& v) { return core::ascii_lowercase(first(v)); };
  auto length_of = [&](const std::vector<std::string>& v) {
    return static_cast<double>(analysis::text::char_count(first(v)));
  };
  // Stands in for pages without page data. It is a named const vector so that the references below
  // bind without a copy and stay valid to the end of the function.
  const std::vector<std::string> none;
  const auto& titles = r.data ? r.data->titles : none;
  const auto& descriptions = r.data ? r.data->meta_descriptions : none;
  const auto& h1 = r.data ? r.data->h1 : none;
  switch (column) {
    case 1: return r.fetch.content_type.value_or("");
    case 3: return r.fetch.status_text;
    case 4: return static_cast<double>(r.indexability);
    case 5: return r.indexability_reason.value_or("");
    case 6: return text_of(titles);
    case 7: return length_of(titles);
    // Pages without a title have no width and sort as 0.
    case 8: return static_cast<double>(r.title_px.value_or(0));
    case 9: return text_of(descriptions);
    case 10: return length_of(descriptions);
    case 11: return static_cast<double>(r.desc_px.value_or(0));
    case 12: return text_of(h1);
    case 13: return length_of(h1);
    case 16: return static_cast<double>(r.data ? r.data->word_count : 0);
    case 23: return static_cast<double>(r.inlinks);
    case 24: return static_cast<double>(r.unique_inlinks);
    case 25: return static_cast<double>(r.outlinks);
    case 26: return static_cast<double>(r.external_outlinks);
    case 27: return r.link_score.value_or(0);
    case 37: return r.readability.value_or(0);
    default: return std::nullopt;
  }
}

std::vector<std::uint32_t> scan_pages(std::uint64_t pages, std::size_t row, const std::string& search,
                                const std::optional<TableSort>& sort) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t i = 0; i < pages; ++i) {
    const PageTraits t = page_traits_for_index(i);
    if (!filter_matches(t, row)) continue;
    if (!search.empty() && core::ascii_lowercase(page_url(t)).find(search) == std::string::npos) continue;
    // Indexes are kept in 32 bits, so the page count has to fit that range.
    out.push_back(static_cast<std::uint32_t>(i));
  }
  // Page 0 serves as the probe for whether the column sorts.
  if (!sort || !page_sort_key(0, pages, sort->column)) return out;
  std::vector<std::pair<SortKey, std::uint32_t>> keyed;
  keyed.reserve(out.size());
  // Keys are computed once per page and not in the comparison, because a key may cost a whole
  // build_page.
  for (std::uint32_t i : out) keyed.emplace_back(*page_sort_key(i, pages, sort->column), i);
  // Numbers before texts; equal keys by page index; descending is the exact reverse.
  std::sort(keyed.begin(), keyed.end());
  // Reversing the pairs also reverses ties: pages 1 and 3 with equal keys come out as 3, 1.
  if (!sort->ascending) std::reverse(keyed.begin(), keyed.end());
  for (std::size_t k = 0; k < keyed.size(); ++k) out[k] = keyed[k].second;
  return out;
}

}  // namespace brinvalk::backend::demo
