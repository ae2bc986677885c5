// The Markdown copy of a card page and the JSON-LD block of an incomplete product.
#include <fmt/format.h>

#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/cards.hpp"
#include "brinvalk/export/markdown.hpp"

namespace brinvalk::exports::cards {

namespace {

constexpr std::string_view kSchemaOrg = "https://schema.org";

void front_matter_line(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += quote_text(value);
  out += '\n';
}

// Any value other than the three tested, unknown ones included, becomes InStock. The caller leaves
// out empty values beforehand.
std::string_view availability_member(std::string_view v) {
  if (v == "preorder") return "PreOrder";
  if (v == "backorder") return "BackOrder";
  if (v == "out_of_stock") return "OutOfStock";
  return "InStock";
}

std::string_view condition_member(std::string_view v) {
  if (v == "refurbished") return "RefurbishedCondition";
  if (v == "used") return "UsedCondition";
  return "NewCondition";
}

}  // namespace

// Page facts come first at the top level, then the remaining filled properties are nested under
// "product:". The value of every entry passes through quote_text, while names are written as they
// are.
std::string front_matter(const core::PageCard& card, const std::optional<std::string>& lang, std::string_view today) {
  std::string out = "---\n";
  front_matter_line(out, "url", card.url);
  front_matter_line(out, "type", card.kind == core::CardKind::Product ? "Product" : "Page");
  if (lang && !lang->empty()) front_matter_line(out, "lang", *lang);
  front_matter_line(out, "updated", today);
  for (std::string_view key : {"title", "description", "image"}) {
    const core::CardProperty* p = core::cards::find_card_property(card, key);
    if (p && usable(*p)) front_matter_line(out, key, p->value);
  }
  // The "product:" line waits for the first property that belongs under it, so a card with only a
  // title, description or image gets no empty block.
  bool block = false;
  for (const core::CardProperty* p : core::cards::filled_card_properties(card.properties)) {
    if (p->key == "title" || p->key == "description" || p->key == "image") continue;
    if (!block) out += "product:\n";
    block = true;
    // The two spaces in front of the key nest the entry under "product:".
    front_matter_line(out, "  " + p->key, p->value);
  }
  out += "---\n";
  return out;
}

// Joins the front matter, a body and the page's JSON-LD blocks. The body is made from the HTML if
// there is any, otherwise from the stored page data; with neither, only the front matter and a
// blank line remain.
std::string markdown_copy(const CardExportItem& item, std::string_view html, const core::CardsExportOptions& options,
                          std::string_view today) {
  const core::PageCard& card = item.card;
  // Null when the item has no page or the page has no data; language, fallback text and JSON-LD
  // are then all left out.
  const core::PageData* data = item.page && item.page->data ? &*item.page->data : nullptr;
  std::string out = front_matter(card, data ? data->lang : std::nullopt, today);
  out += "\n";

  // HTML that is not valid UTF-8 is treated like missing HTML and falls through to the stored
  // text.
  if (!html.empty() && core::is_valid_utf8(html)) {
    out += markdown::page_html_to_markdown(html, card.url, options.content_include, options.content_exclude);
  } else if (data) {
    if (!data->h1.empty())
      out += fmt::format("# {}\n\n", data->h1.front());
    else if (!data->titles.empty())
      out += fmt::format("# {}\n\n", data->titles.front());
    out += data->text;
    out += '\n';
  }
  // Runs whichever branch made the body, so the structured data is kept beside converted HTML as
  // well as beside plain text.
  if (data)
    for (const auto& block_text : data->structured.json_ld)
      out += fmt::format("\n```json\n{}\n```\n", core::trim_unicode_ws(block_text));
  return out;
}

// True only for a product lacking at least one of the keys in kFeedRequiredKeys; other kinds of
// card never qualify.
bool needs_jsonld(const core::PageCard& card) {
  if (card.kind != core::CardKind::Product) return false;
  return !core::cards::missing_card_properties(core::cards::kFeedRequiredKeys, card).empty();
}

std::string jsonld_product(const core::PageCard& card) {
  core::json::Writer w(true);
  w.begin_object();
  w.key("@context");
  w.string(kSchemaOrg);
  w.key("@type");
  w.string("Product");
  // Each pair is the JSON-LD key and the card property that fills it. Only "name" and "category"
  // read a property with a different key.
  const std::pair<std::string_view, std::string_view> plain[] = {
      {"name", "title"},   {"description", "description"}, {"sku", "sku"},   {"mpn", "mpn"},
      {"gtin", "gtin"},    {"material", "material"},       {"color", "color"}, {"size", "size"},
      {"category", "product_category"}};
  // A property without a usable value drops its key altogether, so no empty strings are written.
  for (const auto& [json_key, prop] : plain)
    if (auto v = usable_value(card, prop); !v.empty()) {
      w.key(json_key);
      w.string(v);
    }
  // Always an array, even for one picture, with the main one first. Without a usable main image
  // the additional ones are not written either.
  if (auto image = usable_value(card, "image"); !image.empty()) {
    w.key("image");
    w.begin_array();
    w.string(image);
    // Extra pictures are kept under the card's additional_images property.
    if (const auto* more = core::cards::find_card_property(card, "additional_images"); more && usable(*more))
      for (const auto& line : nonempty_lines(more->value)) w.string(line);
    w.end_array();
  }
  if (auto brand = usable_value(card, "brand"); !brand.empty()) {
    w.key("brand");
    w.begin_object();
    w.key("@type");
    w.string("Brand");
    w.key("name");
    w.string(brand);
    w.end_object();
  }
  FeedPrice price = feed_price(card.properties, false);
  // Availability and condition live inside the offer, so without a price amount they are omitted
  // too.
  if (!price.amount.empty()) {
    w.key("offers");
    w.begin_object();
    w.key("@type");
    w.string("Offer");
    w.key("price");
    w.string(price.amount);
    w.key("priceCurrency");
    w.string(price.currency);
    if (auto v = usable_value(card, "availability"); !v.empty()) {
      w.key("availability");
      w.string(fmt::format("{}/{}", kSchemaOrg, availability_member(v)));
    }
    if (auto v = usable_value(card, "condition"); !v.empty()) {
      w.key("itemCondition");
      w.string(fmt::format("{}/{}", kSchemaOrg, condition_member(v)));
    }
    w.end_object();
  }
  if (auto rating = usable_value(card, "star_rating"); !rating.empty()) {
    w.key("aggregateRating");
    w.begin_object();
    w.key("@type");
    w.string("AggregateRating");
    w.key("ratingValue");
    w.string(rating);
    // The review count is part of the rating object, so a count without a star rating is not
    // written.
    if (auto count = usable_value(card, "review_count"); !count.empty()) {
      w.key("reviewCount");
      w.string(count);
    }
    w.end_object();
  }
  w.end_object();
  return w.text();
}

}  // namespace brinvalk::exports::cards
