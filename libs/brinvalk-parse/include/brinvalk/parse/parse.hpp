#pragma once
// The page parser: one fetched (or rendered) HTML response in, its PageData
// out. It never fails: problems with the content are logged as warnings, and
// a failure inside parsing gives a record that is empty but for html_len.
#include <cstddef>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/page_data.hpp"

namespace brinvalk::parse {

inline constexpr std::size_t kMaxHtmlBytes = 16777216;
// The nesting scan runs only when the source holds more "<" than this.
inline constexpr std::size_t kNestingScanThreshold = 3000;
// The deepest nesting of elements kept.
inline constexpr std::size_t kMaxNesting = 3000;

core::PageData parse_page(const core::FetchResult& fetch, const core::CrawlConfig& config);

// The robots directives of the served HTML (the body) of a rendered page,
// read without a whole parse and without its warnings.
core::Directives served_directives(const core::FetchResult& fetch, const core::CrawlConfig& config);

// Where the source is cut so that no more than kMaxNesting elements that
// nest stand open (tags inside comments, scripts and styles open none), and
// tree building's searches of its stack that find nothing stay bounded;
// npos when it is not cut.
std::size_t nesting_cut(std::string_view source);

struct HeadBodyCount {
  std::uint64_t head = 0;
  std::uint64_t body = 0;
  std::uint64_t frameset = 0;
};
// Literal head, body and frameset start tags, outside comments, scripts,
// styles and the raw text of noframes and noembed.
HeadBodyCount count_head_body_tags(std::string_view source);

// The scans above in one pass; head_body and base_tag are of the source as
// cut at nesting_cut.
struct SourceScan {
  std::size_t nesting_cut = std::string_view::npos;
  HeadBodyCount head_body;
  // Whether "<base" occurs in any case: without it the tree holds no base
  // element.
  bool base_tag = false;
};
SourceScan scan_source(std::string_view source);

}  // namespace brinvalk::parse
