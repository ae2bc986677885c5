/*
 * Checks the card export options before use and maps them to their JSON names. The check knows one
 * rule, for the OpenAI feed; the other outputs pass without any condition.
 */
#include "brinvalk/core/config/cards_export_options.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

// With openai_feed off, the seller and country fields may all be empty. With it on, a name of only
// white space counts as empty, while target_countries merely needs one entry, whose text is not
// looked at. One message covers all three fields, so the caller cannot tell from it which is
// lacking.
tl::expected<void, std::string> check_cards_export(const CardsExportOptions& o) {
  if (o.openai_feed && (trim_unicode_ws(o.seller_name).empty() || o.target_countries.empty() ||
                        trim_unicode_ws(o.store_country).empty()))
    return tl::unexpected(std::string(
        "the OpenAI feed needs the seller name, the target countries and the store country: fill them in the export "
        "dialog"));
  return {};
}

}  // namespace brinvalk::core

using namespace brinvalk::core;
using json::field;

// The strings are the JSON names: a member can be renamed freely, but changing its string changes
// the format that is read and written.
BRINVALK_JSON_DESCRIBE(CardsExportOptions) {
  using T = CardsExportOptions;
  return json::record<T>("CardsExportOptions", {
                                                   field<&T::markdown>("markdown"),
                                                   field<&T::llms>("llms"),
                                                   field<&T::openai_feed>("openai_feed"),
                                                   field<&T::merchant_feed>("merchant_feed"),
                                                   field<&T::jsonld>("jsonld"),
                                                   field<&T::seller_name>("seller_name"),
                                                   field<&T::target_countries>("target_countries").with_default(),
                                                   field<&T::store_country>("store_country"),
                                                   field<&T::include_unverified_price>("include_unverified_price"),
                                                   field<&T::llms_section_limit>("llms_section_limit").as_usize(),
                                                   field<&T::links_to_markdown>("links_to_markdown"),
                                                   field<&T::content_include>("content_include").with_default(),
                                                   field<&T::content_exclude>("content_exclude").with_default(),
                                               });
}
