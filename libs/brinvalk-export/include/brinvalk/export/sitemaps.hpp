#pragma once
// XML sitemap files of a crawl: urlset files of its indexable pages (or of
// their images), split by count and size, plain or gzip, and a sitemapindex
// after a split.
//
//   auto paths = exports::export_sitemaps(store, options, "/tmp/out");
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "brinvalk/core/config/sitemap_options.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/export/util.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports {

// Creates the folder, writes every file into it and answers their paths in
// writing order; `urls`, when given, the number of <url> entries written.
// Files written before an error stay.
core::Result<std::vector<std::filesystem::path>> export_sitemaps(store::StoreReadSeam& store,
                                                                 const core::SitemapOptions& options,
                                                                 const std::filesystem::path& folder,
                                                                 std::uint64_t* urls = nullptr);

// Takes a file name and its bytes.
using SitemapSink = std::function<core::Status(const std::string& name, std::string_view bytes)>;
core::Status write_sitemap_files(store::StoreReadSeam& store, const core::SitemapOptions& options,
                                 const SitemapSink& sink, std::uint64_t* urls = nullptr);
// Writes into the folder and records each path.
SitemapSink sitemap_file_writer(const std::filesystem::path& folder, std::vector<std::filesystem::path>& written);

using CompiledPatterns = std::vector<std::unique_ptr<const re2::RE2>>;
// Each text one unanchored regular expression; the first that does not
// compile gives "invalid sitemap pattern '<text>': <reason>".
tl::expected<CompiledPatterns, std::string> compile_sitemap_patterns(const std::vector<std::string>& patterns);
// The reason a pattern does not compile, or none when it does; the one
// check that every caller of the sitemap export runs.
std::optional<std::string> sitemap_pattern_error(std::string_view pattern);
bool matches_any_pattern(const CompiledPatterns& patterns, std::string_view text);

// The stem of every file name: none of "/", "\" or "..", so no file lands
// outside the folder.
core::Status check_sitemap_file_stem(std::string_view stem);
// What every file name of the export starts with: `file_stem`, else the
// kind's own.
std::string sitemap_file_stem(const core::SitemapOptions& options);

struct SitemapImageInfo {
  std::uint32_t inlinks = 0;
  std::uint16_t status = 0;
  bool is_internal = false;
};
using SitemapImageIndex = std::unordered_map<std::string, SitemapImageInfo>;

struct SitemapPatterns {
  CompiledPatterns include;
  CompiledPatterns exclude;
};
// Why a page is not listed, in the order the checks run.
enum class SitemapLeftOut : std::uint8_t {
  ExternalOrBlocked,  // not internal, or blocked by robots.txt
  NotHtml,            // PDFs come in with include_pdfs
  NotListable,        // a URL a sitemap cannot hold
  Not200,             // include_non_200
  Noindex,            // include_noindex
  Canonicalised,      // include_canonicalised
  Paginated,          // include_paginated
  NonIndexable,
  Patterns,           // include or exclude patterns
};
inline constexpr std::size_t kSitemapLeftOutCount = 9;
// Judged by the record alone: its own links decide the paginated check.
std::optional<SitemapLeftOut> sitemap_left_out(const core::PageRecord& page, const core::SitemapOptions& options,
                                               const SitemapPatterns& patterns);
// A stored record carries no links of its own: those of its page in `links`
// decide the paginated and refresh checks. They are read for every page in
// one pass over the links (rel=prev and refreshes), not one read per page.
core::Result<util::PageLinkFactsByUrl> read_sitemap_page_links(store::StoreReadSeam& reader);
std::optional<SitemapLeftOut> sitemap_left_out(const core::PageRecord& page, const core::SitemapOptions& options,
                                               const SitemapPatterns& patterns, const util::PageLinkFactsByUrl& links);
bool sitemap_includes_page(const core::PageRecord& page, const core::SitemapOptions& options,
                           const SitemapPatterns& patterns);
std::vector<std::string> sitemap_page_images(const core::PageRecord& page, const core::SitemapOptions& options,
                                             const SitemapImageIndex& index);
bool image_host_allowed(std::string_view image_host, std::string_view page_host,
                        const std::vector<std::string>& cdn_domains);

struct SitemapLastmod {
  std::string text;
  core::DateTime time;
};
core::Result<std::optional<SitemapLastmod>> sitemap_lastmod(const core::PageRecord& page,
                                                            const core::SitemapOptions& options);
// "%Y-%m-%dT%H:%M:%S+00:00" with the time, else "%Y-%m-%d"; UTC.
std::string format_lastmod(const core::DateTime& time, bool with_time);
// Whole days from the date to the reference, signed: a date after the
// reference gives a negative age.
std::int64_t age_in_days(const core::DateTime& date, const core::DateTime& reference);

// ASCII text unchanged; else the URL parser's form when it parses.
std::string ascii_url(std::string_view text);
// One gzip stream at level 6.
core::Result<std::string> gzip_bytes(std::string_view bytes);

}  // namespace brinvalk::exports
