/*
 * Gives display titles for bulk exports and reports, and describes export presets and specs to the
 * JSON layer. Both title functions index a fixed table with the numeric value of the enumeration,
 * so each table must list its titles in enumerator order. Compile-time checks compare the table
 * sizes with the JSON word lists, but they cannot notice two titles that have been swapped.
 */
#include "brinvalk/core/config/export_request.hpp"

namespace brinvalk::core {

std::string_view bulk_export_title(BulkExportKind kind) {
  // The first two kinds share one title, so a title cannot be used to tell kinds apart or as a
  // lookup key.
  static constexpr std::string_view titles[] = {
      "Link graph (every link)",
      "Link graph (every link)",
      "Anchor text inventory",
      "Outbound external links",
      "Broken links",
      "Link opportunities",
      "Nofollowed links",
      "Image inventory",
      "Images without alt (with source pages)",
      "Redirect hops",
      "Response headers",
      "Response headers (one column each)",
      "Cookies",
      "Findings",
      "Imported data",
      "Bot hits",
      "Inlinks",
      "Outlinks",
      "Saved HTML",
      "Rendered HTML",
      "Extracted text",
      "Markdown copy",
      "Screenshots",
  };
  // Adding a word to the enumeration without a title stops the build here, instead of letting the
  // index below run past the end of the table.
  static_assert(std::size(titles) == std::size(json::EnumInfo<BulkExportKind>::words));
  // Needs a valid enumerator, numbered from zero without gaps: value 4 selects the fifth entry,
  // "Broken links". There is no range check at run time.
  return titles[static_cast<std::size_t>(kind)];
}

std::string_view report_title(ReportKind kind) {
  static constexpr std::string_view titles[] = {
      "Crawl summary",
      "Redirect map",
      "Redirect hops",
      "Redirect then canonical paths",
      "Redirects ending in errors",
      "Canonical hops",
      "Canonicals to non-indexable URLs",
      "Hreflang: every tag",
      "Hreflang: broken targets",
      "Hreflang: targets not linked",
      "Hreflang: missing return tags",
      "Hreflang: return tag language mismatch",
      "Hreflang: return tag to non-canonical URL",
      "Hreflang: return tag to noindex URL",
      "Hreflang: invalid language or region code",
      "Hreflang: same language listed twice",
      "Hreflang: no self-referencing tag",
      "Hreflang: on non-canonical page",
      "Hreflang: no x-default",
      "Mixed content",
      "Snippet lengths",
      "Orphan Pages",
      "Structured Data",
      "Browser console messages",
      "Response header inventory",
      "Cookie inventory",
      "How this URL was found",
  };
  // The same guard as in bulk_export_title. A new report kind in the middle of the enumeration
  // needs its title at the same position, which this size check does not prove.
  static_assert(std::size(titles) == std::size(json::EnumInfo<ReportKind>::words));
  return titles[static_cast<std::size_t>(kind)];
}

}  // namespace brinvalk::core

using namespace brinvalk::core;
using json::field;

namespace {
ExportPreset default_export_preset() { return {}; }
}  // namespace

// Sizes of the word tables must match the enumerations' data tables.
static_assert(std::size(json::DataEnumInfo<BulkExport>::kinds) == std::size(json::EnumInfo<BulkExportKind>::words));
static_assert(std::size(json::DataEnumInfo<Report>::kinds) == std::size(json::EnumInfo<ReportKind>::words));

BRINVALK_JSON_DESCRIBE(TabExport) {
  // The payload of the word "tab" of an export kind or item.
  auto d = json::record<TabExport>("TabExport", {field<&TabExport::tab>("tab"), field<&TabExport::filter>("filter")},
                                   "struct variant");
  // The "2 elements" in this text are tab and filter, so the number has to change along with the
  // field list.
  d.length_text = "struct variant ExportKind::Tab with 2 elements";
  d.object_only_from_value = true;
  return d;
}

BRINVALK_JSON_DESCRIBE(ExportPreset) {
  using T = ExportPreset;
  return json::record_with_default<T, default_export_preset>("ExportPreset",
                                                             {
                                                                 field<&T::name>("name"),
                                                                 field<&T::items>("items").lenient_list(),
                                                                 field<&T::format>("format"),
                                                                 field<&T::csv_bom>("csv_bom"),
                                                             });
}

BRINVALK_JSON_DESCRIBE(ExportSpec) {
  using T = ExportSpec;
  // A spec must say what to export and where, so kind and dir carry no default mark, while format
  // and csv_bom may be left out.
  return json::record<T>("ExportSpec", {
                                           field<&T::kind>("kind"),
                                           field<&T::format>("format").with_default(),
                                           field<&T::dir>("dir"),
                                           field<&T::csv_bom>("csv_bom").with_default(),
                                       });
}
