/*
 * Maps stored codes, ids and enumerators to translated labels, and supplies cells and headings for
 * the broken-link and opportunity tables. Text codes are checked against a list of known words
 * before they become part of a translation key, so unknown data is displayed instead of being
 * looked up. Numeric codes index key tables whose order must match the numbering of the code they
 * translate.
 */
#include "labels/label_mappers.hpp"

#include <algorithm>
#include <charconv>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::i18n {

namespace {

// The catalogue's English goes along as the default text. If it is empty, the result is empty
// without a lookup, so a finding that has no fix text, say, shows none.
std::string finding_text(const analysis::FilterDef& d, std::string_view suffix, std::string_view english) {
  if (english.empty()) return {};
  return translate_key("issues." + std::string(d.id) + "." + std::string(suffix), english);
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string blanks_for_underscores(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// The array size is deduced, so the bounds check follows the table when entries are added. A code
// past the end gives an empty label.
template <std::size_t N>
std::string by_byte(const std::string_view (&keys)[N], std::size_t i) {
  return i < N ? translate_key(keys[i]) : std::string();
}

}  // namespace

std::string issue_filter_label(const analysis::FilterDef& d) { return finding_text(d, "filter", d.label); }
std::string issue_description(const analysis::FilterDef& d) { return finding_text(d, "description", d.description); }
std::string issue_fix(const analysis::FilterDef& d) { return finding_text(d, "fix", d.fix); }

std::string tab_label(core::TabId tab) {
  return translate_key("tab." + std::string(analysis::tab_name(tab)), core::tab_label(tab));
}

// A kind not in the list is shown with blanks for underscores: "images_changed" reads "images
// changed", untranslated. A new kind needs both an entry here and a key in the locale tables.
std::string compare_change_label(std::string_view kind) {
  if (one_of(kind, {"h1_changed", "title_changed", "inlinks_changed", "outlinks_changed", "word_count_changed",
                    "status_code_changed", "crawl_depth_changed", "indexability_changed", "structured_data_changed",
                    "meta_description_changed"}))
    return translate_key("compare.change." + std::string(kind));
  return blanks_for_underscores(kind);
}

std::string grade_check_label(std::string_view check) {
  if (one_of(check, {"readability", "keyword_in_h1", "keyword_in_h2", "keyword_in_url", "content_length",
                     "keyword_density", "keyword_in_title", "keyword_in_image_alt", "keyword_at_title_start",
                     "keyword_in_first_100_words", "inlink_anchor_with_keyword", "keyword_in_meta_description"}))
    return translate_key("crawl.grade.check." + std::string(check));
  return blanks_for_underscores(check);
}

// Entries follow the numeric order of LinkKind. Unlike the tables read through by_byte, a value
// past the end counts as a hyperlink, so the caller always gets a usable key.
std::string_view link_kind_key(core::LinkKind kind) {
  static constexpr std::string_view kKeys[] = {
      "crawl.link_kind.hyperlink", "crawl.link_kind.image",        "crawl.link_kind.css",
      "crawl.link_kind.js",        "crawl.link_kind.media",        "crawl.link_kind.canonical",
      "crawl.link_kind.next",      "crawl.link_kind.prev",         "crawl.link_kind.hreflang",
      "crawl.link_kind.amp",       "crawl.link_kind.meta_refresh", "crawl.link_kind.iframe",
      "crawl.link_kind.mobile_alt", "crawl.link_kind.sitemap",     "crawl.link_kind.redirect",
  };
  auto i = static_cast<std::size_t>(kind);
  return i < std::size(kKeys) ? kKeys[i] : kKeys[0];
}

std::string link_kind_label(core::LinkKind kind) { return translate_key(link_kind_key(kind)); }

std::string link_position_label(core::LinkPosition position) {
  static constexpr std::string_view kKeys[] = {
      "crawl.link_position.nav",   "crawl.link_position.header", "crawl.link_position.content",
      "crawl.link_position.aside", "crawl.link_position.footer", "crawl.link_position.unknown",
  };
  return by_byte(kKeys, static_cast<std::size_t>(position));
}

std::string path_type_label(core::LinkPathType type) {
  static constexpr std::string_view kKeys[] = {
      "crawl.path_type.absolute", "crawl.path_type.root_relative", "crawl.path_type.protocol_relative",
      "crawl.path_type.path_relative"};
  return by_byte(kKeys, static_cast<std::size_t>(type));
}

// Unknown property names come back exactly as stored, underscores included, unlike the change and
// grade labels.
std::string ai_property_label(std::string_view name) {
  if (one_of(name, {"mpn", "sku", "gtin", "size", "title", "image", "brand", "price", "color", "weight", "material",
                    "condition", "use_cases", "dimensions", "suited_for", "description", "star_rating",
                    "availability", "review_count", "requirements", "included_items", "not_suited_for",
                    "compatible_with", "product_category", "additional_images"}))
    return translate_key("ai_pages.key." + std::string(name));
  return std::string(name);
}

// A value is translated only under the property it belongs to: "new" as a condition is, "new" as a
// color stays as written.
std::string ai_value_label(std::string_view property, std::string_view value) {
  if ((property == "condition" && one_of(value, {"refurbished", "used", "new"})) ||
      (property == "availability" && one_of(value, {"in_stock", "preorder", "backorder", "out_of_stock"})))
    return translate_key("ai_pages.value." + std::string(value));
  return std::string(value);
}

std::string ai_filter_label(std::uint8_t filter) {
  static constexpr std::string_view kKeys[] = {
      "ai_pages.filter.all",        "ai_pages.filter.products",  "ai_pages.filter.missing",
      "ai_pages.filter.not_found",  "ai_pages.filter.feed_ready", "ai_pages.filter.proposals",
      "ai_pages.filter.bot_hits"};
  return by_byte(kKeys, filter);
}

std::string ai_proposal_status_label(std::uint8_t status) {
  static constexpr std::string_view kKeys[] = {
      "ai_pages.prop.status.verified", "ai_pages.prop.status.not_found", "ai_pages.prop.status.not_checked",
      "ai_pages.prop.status.proposed", "ai_pages.prop.status.accepted",  "ai_pages.prop.status.rejected",
      "ai_pages.prop.status.stale"};
  return by_byte(kKeys, status);
}

std::string ai_source_label(std::uint8_t source) {
  static constexpr std::string_view kKeys[] = {"ai_pages.prop.source.json_ld", "ai_pages.prop.source.meta",
                                               "ai_pages.prop.source.agent"};
  return by_byte(kKeys, source);
}

// Notes have the form "kind:detail". Only the first colon splits, so "aggregate_offer:a:b" passes
// "a:b" as the path. A note without a colon or with another kind is returned whole, so nothing it
// says is lost.
std::string ai_note_text(std::string_view note) {
  auto colon = note.find(':');
  if (colon == std::string_view::npos) return std::string(note);
  auto kind = note.substr(0, colon);
  std::string detail(note.substr(colon + 1));
  if (kind == "unresolved_id" || kind == "aggregate_offer")
    return translate_key("ai_pages.note." + std::string(kind), std::nullopt, {{"path", detail}});
  if (kind == "multiple_products") return translate_key("ai_pages.note.multiple_products", std::nullopt, {{"n", detail}});
  return std::string(note);
}

std::string broken_filter_label(std::uint8_t filter) {
  static constexpr std::string_view kKeys[] = {
      "crawl.broken.filter.all",          "crawl.broken.filter.internal",     "crawl.broken.filter.external",
      "crawl.broken.filter.client_error", "crawl.broken.filter.server_error", "crawl.broken.filter.no_response"};
  return by_byte(kKeys, filter);
}

}  // namespace brinvalk::desktop::i18n

namespace brinvalk::desktop::screens::crawl::broken {

// The column numbers must stay in step with the headings in translate_column_title below. Both
// fall back to column 0, so an unknown column shows the source under the source heading.
std::string cell_text(const store::BrokenLinkRow& row, std::size_t column) {
  using namespace i18n;
  switch (column) {
    case 0: return row.source;
    case 1: return row.target;
    case 2: {
      // Status 0 means that no response came; the cell stays blank and the next column gives the
      // reason.
      if (row.status == 0) return {};
      char buf[8];
      return std::string(buf, std::to_chars(buf, buf + sizeof buf, row.status).ptr);
    }
    case 3:
      // With a response the stored text is shown, even if empty. Without one, the five listed
      // error kinds have their own wording, and any other or absent kind reads as no response.
      if (row.status != 0) return row.status_text.value_or("");
      if (row.error_kind && one_of(*row.error_kind, {"dns", "tls", "timeout", "too_large", "connection_refused"}))
        return translate_key("crawl.broken.error." + *row.error_kind);
      return translate_key("ui.status.no_response");
    case 4: return link_kind_label(row.kind);
    case 5:
      // An empty anchor is treated like a missing one, so an image link can show its alternative
      // text instead.
      if (row.anchor && !row.anchor->empty()) return *row.anchor;
      return row.alt.value_or("");
    case 6: return link_position_label(row.position);
    case 7: return translate_key(row.is_internal ? "crawl.broken.scope.internal" : "crawl.broken.scope.external");
    case 8: return translate_key(row.nofollow ? "crawl.link.nofollow" : "crawl.link.follow");
    default: return row.source;
  }
}

// Status and link columns reuse the keys of the crawl table and the detail grid, so changing one
// of those translations changes this heading too.
std::string translate_column_title(std::size_t column) {
  static constexpr std::string_view kKeys[] = {
      "crawl.broken.col.source", "crawl.broken.col.destination", "crawl.col.status_code",
      "crawl.col.status",        "crawl.grid.type",              "crawl.grid.anchor_text",
      "crawl.grid.position",     "crawl.broken.col.scope",       "crawl.grid.follow"};
  return i18n::translate_key(kKeys[column < std::size(kKeys) ? column : 0]);
}

}  // namespace brinvalk::desktop::screens::crawl::broken

namespace brinvalk::desktop::screens::crawl::opportunities {

// Cases 0 to 5 pair with the headings below by position, and a column past the end shows the
// target in both.
std::string cell_text(const store::LinkOpportunity& row, std::size_t column) {
  switch (column) {
    case 0: return row.target_url;
    case 1: return row.keyword;
    case 2: return row.anchor;
    case 3: return row.source_url;
    case 4: return i18n::translate_key(row.via_redirect ? "ui.yes" : "ui.no");
    case 5: return row.context;
    default: return row.target_url;
  }
}

std::string translate_column_title(std::size_t column) {
  static constexpr std::string_view kKeys[] = {"crawl.opps.col.target", "crawl.opps.col.keyword",
                                               "crawl.opps.col.anchor", "crawl.opps.col.source",
                                               "crawl.opps.col.via_redirect", "crawl.opps.col.context"};
  return i18n::translate_key(kKeys[column < std::size(kKeys) ? column : 0]);
}

}  // namespace brinvalk::desktop::screens::crawl::opportunities
