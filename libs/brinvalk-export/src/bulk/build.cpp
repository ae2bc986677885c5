/*
 * Picks the table builder for a bulk export kind. Related kinds share a builder and differ in one
 * argument: a LinkFilter for the link views, a direction flag for the links of one URL, an alt
 * flag for images. Several builders, link_table among them, keep a reference to the reader and go
 * on reading while rows are written, so the reader must outlive the returned table.
 */
#include "brinvalk/store/seams.hpp"
#include "bulk_tables.hpp"

namespace brinvalk::exports::util {

core::Result<ExportTable> build_bulk_table(store::StoreReadSeam& reader, const BulkExport& kind) {
  using K = BulkExportKind;
  switch (kind.kind) {
    case K::LinkGraph:
    case K::AllOutlinks: return link_table(reader, LinkFilter::All);
    case K::NofollowedLinks: return link_table(reader, LinkFilter::Nofollowed);
    case K::OutboundExternal: return link_table(reader, LinkFilter::External);
    case K::BrokenLinks: return link_table(reader, LinkFilter::Broken);
    case K::AnchorInventory: return anchor_inventory(reader);
    case K::LinkOpportunities: return link_opportunities(reader);
    case K::InlinksOf: return links_of_url(reader, kind.url, true);
    case K::OutlinksOf: return links_of_url(reader, kind.url, false);
    case K::ImageInventory: return image_table(reader, false);
    case K::ImagesWithoutAlt: return image_table(reader, true);
    case K::RedirectHops: return redirect_hops_table(reader);
    case K::ResponseHeaders: return response_headers_table(reader);
    case K::ResponseHeadersWide: return wide_headers_table(reader);
    case K::Cookies: return cookies_table(reader);
    case K::Findings: return findings_table(reader);
    case K::ImportedData: return imported_data_table(reader);
    case K::BotHits: return bot_hits_table(reader);
    // A kind without a case ends in the error below, not in an empty table, so a new table kind
    // needs its own case here.
    default: break;
  }
  return core::unexpected(core::CoreError::other(std::string(core::bulk_export_title(kind.kind)) +
                                                 " writes one file per URL: use export_page_files"));
}

}  // namespace brinvalk::exports::util
