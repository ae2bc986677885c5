// `sitemap`: the crawl's XML sitemap files (or image sitemap files) in a folder.
#include <fmt/format.h>

#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "commands/commands.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::commands {

namespace {

// The written paths, one a line; with --json {"files": [...], "rows": 0}.
CmdResult print_paths(const std::vector<std::filesystem::path>& paths, const CliContext& ctx) {
  if (ctx.json) {
    core::json::Value::Array files;
    for (const auto& p : paths) files.emplace_back(p.string());
    core::json::Value::Object doc;
    doc.emplace_back("files", core::json::Value(std::move(files)));
    doc.emplace_back("rows", core::json::Value(0u));
    if (auto ok = print_json_value(core::json::Value(std::move(doc))); !ok) return tl::unexpected(std::move(ok.error()));
    return 0;
  }
  for (const auto& p : paths)
    if (auto ok = print_stdout_line(p.string()); !ok) return tl::unexpected(std::move(ok.error()));
  return 0;
}

}  // namespace

awaitable<CmdResult> run_sitemap(SitemapArgs args, const CliContext& ctx) {
  // The export compiles the same patterns with the same engine, so a pattern
  // accepted here never fails there.
  for (const auto* list : {&args.include, &args.exclude})
    for (const auto& pattern : *list)
      if (auto why = exports::sitemap_pattern_error(pattern))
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
  co_return print_paths(*written, ctx);
}

}  // namespace brinvalk::cli::commands
