// The pages-table row as both programs write it (`urls --json`, query_urls).
#include "brinvalk/store/codec/records_json.hpp"

namespace json = brinvalk::core::json;
using json::field;

// Binds PageRow members to JSON keys in a single list. A member is named by pointer, so renaming
// or removing it in the struct stops the build here, while its key is a plain string that stays as
// written. Changing a key therefore changes the JSON without any complaint from the compiler. A
// member added to PageRow isn't part of this description until it gets an entry of its own.
BRINVALK_JSON_DESCRIBE(brinvalk::store::PageRow) {
  using T = brinvalk::store::PageRow;
  // The record name "UrlRow" differs from the C++ type PageRow; the two are independent, so
  // renaming the type leaves the string alone. Each key is spelled exactly like its member, and
  // nothing enforces that: &T::title_len listed under "title_px" would still build. Take care with
  // the uneven abbreviations, since "meta_desc" and "meta_desc_len" sit beside "desc_px".
  return json::record<T>("UrlRow", {
                                       field<&T::id>("id"),
                                       field<&T::url>("url"),
                                       field<&T::status>("status"),
                                       field<&T::status_text>("status_text"),
                                       field<&T::resource_type>("resource_type"),
                                       field<&T::is_internal>("is_internal"),
                                       field<&T::is_https>("is_https"),
                                       field<&T::depth>("depth"),
                                       field<&T::indexability>("indexability"),
                                       field<&T::indexability_reason>("indexability_reason"),
                                       field<&T::blocked_by_robots>("blocked_by_robots"),
                                       field<&T::robots_flags>("robots_flags"),
                                       field<&T::in_sitemap>("in_sitemap"),
                                       field<&T::content_type>("content_type"),
                                       field<&T::title>("title"),
                                       field<&T::title_len>("title_len"),
                                       field<&T::title_px>("title_px"),
                                       field<&T::meta_desc>("meta_desc"),
                                       field<&T::meta_desc_len>("meta_desc_len"),
                                       field<&T::desc_px>("desc_px"),
                                       field<&T::h1>("h1"),
                                       field<&T::h1_len>("h1_len"),
                                       field<&T::h2>("h2"),
                                       field<&T::canonical>("canonical"),
                                       field<&T::lang>("lang"),
                                       field<&T::word_count>("word_count"),
                                       field<&T::size>("size"),
                                       field<&T::response_ms>("response_ms"),
                                       field<&T::content_hash>("content_hash"),
                                       field<&T::inlinks>("inlinks"),
                                       field<&T::unique_inlinks>("unique_inlinks"),
                                       field<&T::outlinks>("outlinks"),
                                       field<&T::external_outlinks>("external_outlinks"),
                                       field<&T::link_score>("link_score"),
                                       field<&T::redirect_url>("redirect_url"),
                                       field<&T::redirect_hops>("redirect_hops"),
                                       field<&T::duplicate_of>("duplicate_of"),
                                       field<&T::near_duplicate_of>("near_duplicate_of"),
                                       field<&T::near_duplicate_similarity>("near_duplicate_similarity"),
                                       field<&T::readability>("readability"),
                                       field<&T::error_kind>("error_kind"),
                                       field<&T::crawled_at>("crawled_at"),
                                       field<&T::toc_links>("toc_links"),
                                       field<&T::tables>("tables"),
                                       field<&T::lists>("lists"),
                                   });
}
