// `sitemap`: the crawl's XML sitemap files (or image sitemap files) in a folder.
#include <array>

#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "commands/commands.hpp"
#include "commands/exports.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace sitemaps = ::brinvalk::exports;

// What each reason for leaving a page out reads, with the option that would
// take it in.
std::string_view left_out_text(sitemaps::SitemapLeftOut why) {
  using Why = sitemaps::SitemapLeftOut;
  switch (why) {
    case Why::ExternalOrBlocked: return "external or blocked by robots.txt";
    case Why::NotHtml: return "not HTML (PDFs come in with --include-pdfs)";
    case Why::NotListable: return "with a URL a sitemap cannot hold";
    case Why::Not200: return "without a 200 answer (--include-non-200 takes those that answered)";
    case Why::Noindex: return "noindex (--include-noindex takes them)";
    case Why::Canonicalised: return "canonicalised elsewhere (--include-canonicalised takes them)";
    case Why::Paginated: return "paginated (--include-paginated takes them)";
    case Why::NonIndexable: return "not indexable";
    case Why::Patterns: return "left out by --include / --exclude";
  }
  return "";
}

// Why a sitemap export wrote nothing: the pages left out, counted by reason.
// Blocking.
std::string why_no_sitemap(store::CrawlStore& store, const core::SitemapOptions& options) {
  std::array<std::uint64_t, sitemaps::kSitemapLeftOutCount> counts{};
  std::uint64_t pages = 0, kept = 0;  // kept: passed every rule, yet gave no entry
  sitemaps::SitemapPatterns patterns;
  if (auto p = sitemaps::compile_sitemap_patterns(options.include_patterns)) patterns.include = std::move(*p);
  if (auto p = sitemaps::compile_sitemap_patterns(options.exclude_patterns)) patterns.exclude = std::move(*p);
  auto links = sitemaps::read_sitemap_page_links(store);
  if (!links) return "no sitemap written";
  auto walked = store.for_each_page_record([&](const core::PageRecord& page) {
    ++pages;
    if (auto why = sitemaps::sitemap_left_out(page, options, patterns, *links)) ++counts[static_cast<std::size_t>(*why)];
    else ++kept;
    return true;
  });
  if (!walked) return "no sitemap written";
  if (pages == 0) return "no sitemap written: the crawl has no pages";
  std::string reasons;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (counts[i] > 0)
      reasons += fmt::format("{}{} {}", reasons.empty() ? "" : ", ", counts[i],
                             left_out_text(static_cast<sitemaps::SitemapLeftOut>(i)));
  if (reasons.empty()) return "no sitemap written: no page has images to list";
  // Only an image sitemap leaves out a page that passed the rules: it has no image to list.
  if (kept > 0) reasons += fmt::format(", {} without an image to list", kept);
  return fmt::format("no sitemap written: all {} page(s) were left out: {}", pages, reasons);
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_sitemap(SitemapArgs args, const CliContext& ctx) {
  // The export compiles the same patterns with the same engine, so a pattern
  // accepted here never fails there.
  for (const auto* list : {&args.include, &args.exclude})
    for (const auto& pattern : *list)
      if (auto why = ::brinvalk::exports::sitemap_pattern_error(pattern))
        co_return fail_msg(fmt::format("invalid regex '{}': {}", pattern, *why));
  core::SitemapOptions options;
  options.kind = args.images ? core::SitemapKind::Image : core::SitemapKind::Xml;
  options.base_url = args.base_url;
  options.include_noindex = args.include_noindex;
  options.include_canonicalised = args.include_canonicalised;
  options.include_paginated = args.include_paginated;
  options.include_pdfs = args.include_pdfs;
  options.include_non_200 = args.include_non_200;
  options.include_images = args.include_images;
  options.hreflang = args.hreflang;
  options.gzip = args.gzip;
  options.lastmod = core::NoRule{};
  options.include_patterns = args.include;
  options.exclude_patterns = args.exclude;

  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto id = co_await util::open_crawl_arg(*svc, args.crawl);
  if (!id) co_return tl::unexpected(std::move(id.error()));
  auto written = co_await service::exports::write_sitemaps(*svc, *id, options, args.out);
  if (!written) co_return fail(written.error());
  const bool nothing = written->empty();
  if (auto ok = exports::print_export_result(ctx, exports::ExportFiles{std::move(*written), 0}); !ok)
    co_return tl::unexpected(std::move(ok.error()));
  if (nothing) {
    auto crawl = service::crawls::get_open_crawl(**svc, *id);
    if (!crawl) co_return fail(crawl.error());
    auto job = [crawl = *crawl, options] { return why_no_sitemap(*crawl->store, options); };
    auto why = co_await core::async::run_blocking(std::move(job));
    write_stderr((why ? *why : std::string("no sitemap written")) + "\n");
  }
  co_return 0;
}
#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
