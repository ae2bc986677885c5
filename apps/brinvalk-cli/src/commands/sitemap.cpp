// `sitemap`: the crawl's XML sitemap files (or image sitemap files) in a folder.
#include <fmt/format.h>

#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "commands/commands.hpp"
#include "commands/exports.hpp"
#include "util/crawl_ref.hpp"

namespace brinvalk::cli::commands {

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
  auto written = co_await service::exports::write_sitemaps(*svc, *id, std::move(options), args.out);
  if (!written) co_return fail(written.error());
  if (auto ok = exports::print_export_result(ctx, exports::ExportFiles{std::move(*written), 0}); !ok)
    co_return tl::unexpected(std::move(ok.error()));
  co_return 0;
}

}  // namespace brinvalk::cli::commands
