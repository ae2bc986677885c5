#pragma once
// Word n-grams (runs of one to four words) counted over the pages of a crawl,
// from their text, their H1 and H2 headings or their links' anchor texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/ngrams.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::ngrams {

// Adds the n-grams of one page's chosen source. Only the anchors source reads
// the store (the page's outlinks); its error is returned.
core::Status extract_ngrams(const NgramOptions& options, store::StoreReadSeam& store, std::string_view url,
                            const core::PageRecord* record, NgramTable& table);

// The n-grams of the given pages, or, when `urls` is empty, of every page of
// the crawl that `keep` takes (all without one), read in one pass.
core::Result<std::vector<NgramRow>> collect_crawl_ngrams(
    store::StoreReadSeam& store, const std::vector<std::string>& urls, const NgramOptions& options,
    const std::function<bool(const core::PageRecord&)>& keep = {});

}  // namespace brinvalk::analysis::ngrams

namespace brinvalk::analysis::keyword {

// The similar-page step of keyword grading, one record at a time: an internal
// page other than the graded one whose text holds the keyword's words as one
// run adds its word count to `word_counts` and its text's n-grams to `table`.
// False (stop) once 500 such pages were found.
bool scan_similar_page(std::string_view graded_url, const std::vector<std::string>& keyword_words,
                       std::vector<std::uint64_t>& word_counts, ngrams::NgramTable& table,
                       const ngrams::NgramOptions& options, const core::PageRecord& record);

}  // namespace brinvalk::analysis::keyword
