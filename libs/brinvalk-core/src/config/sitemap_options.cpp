/*
 * Describes SitemapOptions to the JSON layer as one flat record, with a value-initialised object
 * as its default. The describe block is the only link between member and key, so a new option also
 * needs an entry in the list before it takes part in reading or writing.
 */
#include "brinvalk/core/config/sitemap_options.hpp"

using namespace brinvalk::core;
using json::field;

namespace {
// Needs a name because it is passed as a template argument; the values come from the initialisers
// in SitemapOptions.
SitemapOptions default_sitemap_options() { return {}; }
}  // namespace

BRINVALK_JSON_DESCRIBE(SitemapOptions) {
  using T = SitemapOptions;
  // List order matters: the record writer emits keys in this order, and the array form of a record
  // matches elements to fields by position. The two per-file limits differ from the other fields
  // in going through as_usize().
  return json::record_with_default<T, default_sitemap_options>(
      "SitemapOptions", {
                            field<&T::kind>("kind"),
                            field<&T::base_url>("base_url"),
                            field<&T::file_stem>("file_stem"),
                            field<&T::include_noindex>("include_noindex"),
                            field<&T::include_canonicalised>("include_canonicalised"),
                            field<&T::include_paginated>("include_paginated"),
                            field<&T::include_pdfs>("include_pdfs"),
                            field<&T::include_non_200>("include_non_200"),
                            field<&T::lastmod>("lastmod"),
                            field<&T::lastmod_datetime>("lastmod_datetime"),
                            field<&T::priority>("priority"),
                            field<&T::changefreq>("changefreq"),
                            field<&T::include_images>("include_images"),
                            field<&T::image_cdn_domains>("image_cdn_domains"),
                            field<&T::include_external_images>("include_external_images"),
                            field<&T::min_image_inlinks>("min_image_inlinks"),
                            field<&T::hreflang>("hreflang"),
                            field<&T::include_patterns>("include_patterns"),
                            field<&T::exclude_patterns>("exclude_patterns"),
                            field<&T::max_urls_per_file>("max_urls_per_file").as_usize(),
                            field<&T::max_bytes_per_file>("max_bytes_per_file").as_usize(),
                            field<&T::gzip>("gzip"),
                        });
}
