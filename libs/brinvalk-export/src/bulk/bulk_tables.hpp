/*
 * Declares the builders that turn what a store reader holds into export tables. A builder that
 * returns a bare ExportTable puts off its reading to the row source, so a store error shows only
 * once rows are written. A Result lets a builder such as link_table fail at once, before there is
 * any table.
 */
#pragma once
// The builders behind build_bulk_table, one per family.
#include <string>

#include "brinvalk/export/bulk.hpp"

namespace brinvalk::exports::util {

// The views overlap: a nofollowed link to an external page with status 404 passes Nofollowed,
// External and Broken.
enum class LinkFilter : std::uint8_t { All, Nofollowed, External, Broken };

core::Result<ExportTable> link_table(store::StoreReadSeam& reader, LinkFilter filter);
core::Result<ExportTable> anchor_inventory(store::StoreReadSeam& reader);
core::Result<ExportTable> links_of_url(store::StoreReadSeam& reader, const std::string& url, bool inlinks);
ExportTable link_opportunities(store::StoreReadSeam& reader);

core::Result<ExportTable> image_table(store::StoreReadSeam& reader, bool without_alt_only);
core::Result<ExportTable> redirect_hops_table(store::StoreReadSeam& reader);
ExportTable response_headers_table(store::StoreReadSeam& reader);
core::Result<ExportTable> wide_headers_table(store::StoreReadSeam& reader);
ExportTable cookies_table(store::StoreReadSeam& reader);

core::Result<ExportTable> findings_table(store::StoreReadSeam& reader);
core::Result<ExportTable> imported_data_table(store::StoreReadSeam& reader);
ExportTable bot_hits_table(store::StoreReadSeam& reader);

}  // namespace brinvalk::exports::util
