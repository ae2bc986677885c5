// `bulk-export`, `report` and `sitemap`: files written from a stored crawl.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

namespace {

// `bulk-export` and `report` share their arguments; only the names differ.
Command named_exports_command(std::string name, std::string names_help, std::string about) {
  Command c(std::move(name));
  c.arg(positional("crawl", "CRAWL").required_unless_present("list").help_text(std::string(kCrawlRefHelp)));
  c.arg(positional("names", "NAMES")
            .repeatable()
            .split_at(',')
            .required_unless_present("list")
            .help_text(std::move(names_help)));
  c.arg(flag("list").help_text("Print the available names and exit"));
  c.arg(option("format", "FORMAT").one_of(values_of<ExportFormatArg>()).default_to("csv"));
  c.arg(option("out", "DIR").path().default_to("brinvalk-output").help_text("Output directory"));
  c.set_about(std::move(about));
  return c;
}

template <class Args>
ReadResult<Args> read_named_exports(Matches& m) {
  Reader r(m);
  Args a;
  a.crawl = r.opt_text("crawl");
  a.names = r.texts("names");
  a.list = r.flag("list");
  a.format = r.choice_as<ExportFormatArg>("format");
  a.out = r.path("out");
  return r.finish(std::move(a));
}

}  // namespace

Command bulk_export_command() {
  return named_exports_command("bulk-export",
                               "Bulk export names, comma separated (`inlinks_of:URL` / `outlinks_of:URL` for one URL)",
                               "Bulk exports (link graph, redirect hops, response headers, ...)");
}

ReadResult<BulkExportArgs> read_bulk_export_args(Matches& m) { return read_named_exports<BulkExportArgs>(m); }

Command report_command() {
  return named_exports_command("report", "Report names, comma separated (`crawl_path:URL` for one URL)",
                               "Reports (crawl summary, redirects, hreflang, orphan pages, ...)");
}

ReadResult<ReportArgs> read_report_args(Matches& m) { return read_named_exports<ReportArgs>(m); }

Command sitemap_command() {
  Command c("sitemap");
  c.arg(positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelp)));
  c.arg(option("out", "DIR").path().default_to("brinvalk-output").help_text("Output directory"));
  c.arg(flag("images").help_text("Generate an image sitemap instead of the URL sitemap"));
  c.arg(option("base_url", "URL").help_text("Public location of the sitemap files (default: origin of the first URL)"));
  c.arg(flag("include_noindex"));
  c.arg(flag("include_non_200"));
  c.arg(flag("include_canonicalised"));
  c.arg(flag("include_paginated"));
  c.arg(flag("include_pdfs"));
  c.arg(flag("include_images").help_text("Add image entries to the URL sitemap"));
  c.arg(flag("hreflang").help_text("Add hreflang alternates"));
  c.arg(flag("gzip").help_text("gzip the sitemap files"));
  c.arg(option("include", "RE").repeatable().help_text("Only URLs matching this regex (repeatable)"));
  c.arg(option("exclude", "RE").repeatable().help_text("Skip URLs matching this regex (repeatable)"));
  c.set_about("Generate XML / image sitemaps from a crawl");
  return c;
}

ReadResult<SitemapArgs> read_sitemap_args(Matches& m) {
  Reader r(m);
  SitemapArgs a;
  a.crawl = r.text("crawl");
  a.out = r.path("out");
  a.images = r.flag("images");
  a.base_url = r.opt_text("base_url");
  a.include_noindex = r.flag("include_noindex");
  a.include_non_200 = r.flag("include_non_200");
  a.include_canonicalised = r.flag("include_canonicalised");
  a.include_paginated = r.flag("include_paginated");
  a.include_pdfs = r.flag("include_pdfs");
  a.include_images = r.flag("include_images");
  a.hreflang = r.flag("hreflang");
  a.gzip = r.flag("gzip");
  a.include = r.texts("include");
  a.exclude = r.texts("exclude");
  return r.finish(std::move(a));
}

}  // namespace brinvalk::cli
