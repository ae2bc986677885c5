// The OpenAI and Merchant Center product feeds, the verification list, the
// publishing guide, and the small text rules the other cards files share.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/cards.hpp"

namespace brinvalk::exports::cards {

namespace {

using core::CardKind;
using core::CardPropertyClass;
using core::CardPropertyStatus;

// A decimal number written the ordinary way (sign, fraction, exponent, or
// inf/nan); nothing around it.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so one plus is taken off here. A second sign
  // is refused, or "+-5" would pass as -5.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must use up the whole text: "4.5 stars" stops after 4.5 and gives nothing.
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return HUGE_VAL;  // written as null, as any infinite value
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Writes neither key nor value when the property is absent, unusable or not a plain number, so the
// feed never carries a made-up zero.
void optional_number(core::json::Writer& w, const core::PageCard& card, std::string_view key) {
  const core::CardProperty* p = core::cards::find_card_property(card, key);
  if (!p || !usable(*p)) return;
  auto number = parse_decimal(p->value);
  if (!number) return;
  w.key(key);
  // JSON has no form for infinity or NaN; a value such as "1e999" is written as null.
  if (!std::isfinite(*number)) {
    w.null();
  } else {
    w.f64(*number);
  }
}

// Shopping services take image links only as absolute URLs; pages often
// write them relative to themselves.
std::string absolute_image(const core::PageCard& card, std::string value) {
  // An empty reference resolves to the page's own URL, so without this return a card with no image
  // would list its page as one.
  if (value.empty()) return value;
  auto base = core::Url::parse(card.url);
  if (!base) return value;
  // An absolute value ignores the base. On a page at /p/x the value "img/a.jpg" becomes
  // /p/img/a.jpg on the page's host; a value that does not resolve is passed on as it was.
  auto resolved = core::Url::parse(value, &*base);
  return resolved ? std::move(*resolved).into_href() : value;
}

// A tab or line break inside a value would shift the columns or split the row of the tab-separated
// feed. Each such character becomes one space, so a CRLF pair leaves two.
std::string single_line(std::string value) {
  for (char& c : value)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return value;
}

}  // namespace

// Returns an empty amount and currency when no price may be shown. Only the first "price" property
// counts: if that one is refused, a later one is not tried.
FeedPrice feed_price(const std::vector<core::CardProperty>& properties, bool include_unverified_price) {
  const core::CardProperty* price = nullptr;
  for (const auto& p : properties)
    if (p.key == "price") {
      price = &p;
      break;
    }
  if (!price || price->property_class == CardPropertyClass::Inference) return {};
  // A price the page did not confirm passes only when the caller asks for unverified prices. An
  // inferred price has already been refused, whatever that setting.
  if (!usable(*price) && !(include_unverified_price && price->status == CardPropertyStatus::NotFound)) return {};
  const auto pieces = core::unicode_ws_words(price->value);
  FeedPrice out;
  out.currency = std::string(core::cards::price_currency(price->value));
  if (auto n = analysis::cards::price_amount(price->value)) {
    out.amount = *n;
  } else if (!pieces.empty()) {
    // When no amount can be read from the text, its first word stands in, with commas turned into
    // points: "12,50" becomes "12.50". A value of white space alone has no words and leaves the
    // amount empty.
    out.amount = pieces[0];
    for (char& c : out.amount)
      if (c == ',') c = '.';
  }
  return out;
}

std::string feed_price_text(const core::PageCard& card, bool include_unverified_price) {
  FeedPrice p = feed_price(card.properties, include_unverified_price);
  // The trim removes the joining space when one side is empty: an amount of "12.50" without a
  // currency gives "12.50", and no price at all gives an empty string.
  return std::string(core::trim_unicode_ws(p.amount + " " + p.currency));
}

// Both feeds choose their cards here, so with the same price setting they hold the same rows. The
// result points into items, which must outlive it and must not grow or shrink meanwhile.
FeedSelection feed_cards(const std::vector<CardExportItem>& items, bool include_unverified_price) {
  FeedSelection out;
  for (const auto& item : items) {
    const core::PageCard& card = item.card;
    if (core::cards::is_card_complete(card, core::FeedTarget::OpenAi, include_unverified_price)) {
      out.items.push_back(&item);
      continue;
    }
    // Only cards that look like products count as skipped, so an ordinary page does not raise the
    // number. An availability or brand property is enough by its presence, even when its value is
    // not usable.
    bool product_like = card.kind == CardKind::Product || core::cards::find_card_property(card, "availability") ||
                        core::cards::find_card_property(card, "brand");
    if (product_like) ++out.skipped;
  }
  return out;
}

// Writes one JSON object per line, each with its own writer. The keys from item_id to
// store_country are present in every row, with an empty string where the card has no usable value.
FeedBuild build_openai_feed(const std::vector<CardExportItem>& items, const core::CardsExportOptions& options) {
  FeedSelection chosen = feed_cards(items, options.include_unverified_price);
  FeedBuild out;
  out.skipped = chosen.skipped;
  for (const CardExportItem* item : chosen.items) {
    const core::PageCard& card = item->card;
    core::json::Writer w(false);
    w.begin_object();
    w.key("item_id");
    w.string(product_id(card));
    w.key("title");
    w.string(usable_value(card, "title"));
    w.key("description");
    w.string(usable_value(card, "description"));
    w.key("url");
    w.string(card.url);
    w.key("brand");
    w.string(usable_value(card, "brand"));
    w.key("seller_name");
    w.string(options.seller_name);
    w.key("image_url");
    w.string(absolute_image(card, usable_value(card, "image")));
    w.key("availability");
    w.string(usable_value(card, "availability"));
    w.key("price");
    w.string(feed_price_text(card, options.include_unverified_price));
    w.key("target_countries");
    w.begin_array();
    for (const auto& c : options.target_countries) w.string(c);
    w.end_array();
    w.key("store_country");
    w.string(options.store_country);
    for (std::string_view key :
         {"gtin", "mpn", "condition", "product_category", "material", "color", "size", "dimensions", "weight"}) {
      // Unlike the keys above, these are left out when the card has no usable value.
      std::string v = usable_value(card, key);
      if (v.empty()) continue;
      w.key(key);
      w.string(v);
    }
    optional_number(w, card, "review_count");
    optional_number(w, card, "star_rating");
    if (const auto* images = core::cards::find_card_property(card, "additional_images"); images && usable(*images)) {
      // The property holds one image per line. The key is written only when a line is left, so the
      // feed has no empty array, and each line is resolved against the page like the main image.
      auto lines = nonempty_lines(images->value);
      if (!lines.empty()) {
        w.key("additional_image_urls");
        w.begin_array();
        for (const auto& l : lines) w.string(absolute_image(card, l));
        w.end_array();
      }
    }
    w.end_object();
    out.text += w.text();
    out.text += '\n';
    ++out.rows;
  }
  return out;
}

// The order here sets both the header row and the cells under it. An empty property marks a column
// whose value is worked out from its header name in merchant_feed_cells; a new column of that kind
// needs its own branch there.
const std::vector<MerchantColumn> kMerchantColumns = {
    {"id", ""},
    {"title", "title"},
    {"description", "description"},
    {"link", ""},
    {"image_link", "image"},
    {"availability", "availability"},
    {"price", ""},
    {"brand", "brand"},
    {"gtin", "gtin"},
    {"mpn", "mpn"},
    {"condition", "condition"},
    {"product_category", "product_category"},
    {"color", "color"},
    {"size", "size"},
    {"material", "material"},
    {"dimensions", "dimensions"},
    {"weight", "weight"},
};

std::vector<std::string> merchant_feed_cells(const std::vector<MerchantColumn>& columns, const core::PageCard& card,
                                             std::string_view price_text) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    std::string raw;
    // The columns with an empty property are told apart by header first. The image is matched by
    // property, since its header is "image_link" and its value must be made absolute.
    if (column.header == "price")
      raw = std::string(price_text);
    else if (column.header == "link")
      raw = card.url;
    else if (column.header == "id")
      raw = product_id(card);
    else if (column.property == "image")
      raw = absolute_image(card, usable_value(card, column.property));
    else
      raw = usable_value(card, column.property);
    // Every cell passes through here, computed ones included, so no value can break the row.
    cells.push_back(single_line(std::move(raw)));
  }
  return cells;
}

FeedBuild build_merchant_feed(const std::vector<CardExportItem>& items, bool include_unverified_price) {
  FeedSelection chosen = feed_cards(items, include_unverified_price);
  FeedBuild out;
  out.skipped = chosen.skipped;
  // The header row is written even when no card was chosen; the feed then has that one line and a
  // row count of 0.
  for (std::size_t i = 0; i < kMerchantColumns.size(); ++i) {
    if (i) out.text += '\t';
    out.text += kMerchantColumns[i].header;
  }
  out.text += '\n';
  for (const CardExportItem* item : chosen.items) {
    // Cells come back one per column in table order, so they line up with the header row above.
    auto cells = merchant_feed_cells(kMerchantColumns, item->card, feed_price_text(item->card, include_unverified_price));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out.text += '\t';
      out.text += cells[i];
    }
    out.text += '\n';
    ++out.rows;
  }
  return out;
}

std::string verification_csv(const std::vector<CardExportItem>& items) {
  std::string out = "URL,Property,Status,Feed,Evidence\n";
  for (const auto& item : items) {
    const core::PageCard& card = item.card;
    // A value the page did not confirm gets a row on any kind of card. Its feed column stays
    // empty, because the row is about the page and not about one feed.
    for (const auto& p : card.properties)
      if (p.status == CardPropertyStatus::NotFound)
        out += fmt::format("{},{},not_found,,{}\n", csv_field(card.url), p.key, csv_field(p.evidence));
    if (card.kind != CardKind::Product) continue;
    // Both feeds are checked against the same list of required keys, so each missing key gives two
    // rows: a product lacking two keys adds four. Their evidence column is empty.
    auto missing = core::cards::missing_card_properties(core::cards::kFeedRequiredKeys, card);
    for (std::string_view feed : {"OpenAI", "Merchant Center"})
      for (auto key : missing) out += fmt::format("{},{},missing,{},\n", csv_field(card.url), key, feed);
  }
  return out;
}

std::string publishing_notes(bool openai_feed, bool merchant_feed) {
  std::string out =
      "# How to publish these files\n"
      "\n"
      "These files were generated by Brinvalk. Publishing them is up to whoever manages the website: Brinvalk never "
      "uploads\n"
      "anything and never contacts the assistants that read the files.\n"
      "\n"
      "## Markdown copies\n"
      "\n"
      "Upload the `pages/` folder keeping its paths, so `/p/x` stays `/p/x.md`.\n"
      "Add this tag to the `<head>` of every page that has a copy:\n"
      "\n"
      "```html\n"
      "<link rel=\"alternate\" type=\"text/markdown\" href=\"/p/x.md\">\n"
      "```\n"
      "\n"
      "## llms.txt\n"
      "\n"
      "Upload `llms.txt` at the root of the site (`https://www.example.com/llms.txt`).\n"
      "\n"
      "## Product feeds\n"
      "\n";
  // The paragraphs on the feeds are added between the two fixed parts, so they fall under the
  // "Product feeds" heading that ends the first one.
  if (openai_feed)
    out +=
        "`feeds/openai.jsonl` follows the OpenAI product feed specification. Upload it where OpenAI accepts feeds\n"
        "(see https://developers.openai.com/commerce/specs/feed). Access to the feed is decided by OpenAI, not by "
        "Brinvalk.\n"
        "\n";
  if (merchant_feed)
    out +=
        "`feeds/merchant.tsv` is a tab-separated Google Merchant Center feed. Upload it in Merchant Center\n"
        "(see https://support.google.com/merchants/answer/188494). Access is decided by Google, not by Brinvalk.\n"
        "\n";
  out +=
      "## What is not here\n"
      "\n"
      "- Nothing was published for you, and no assistant is guaranteed to read these files.\n"
      "- Inferences and suggestions are in `content-suggestions.csv`: they are text to add to the real pages, not "
      "facts.\n"
      "- `verification.csv` lists the values the page does not confirm: fix the page or the structured data first.\n";
  return out;
}

// Puts the text in double quotes with backslash escapes. Text is read one code point at a time,
// and what needs no escape is copied as its original bytes.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    // utf8_next moves i past the character, so start to i are its bytes; the loop has no step of
    // its own.
    char32_t cp = core::utf8_next(text, i);
    switch (cp) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f))
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        else
          out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

// Must agree with url_file_path, which names the file on the disk: /p/x gives /p/x.md, and /p/
// gives /p/index.md. All trailing slashes are dropped first, so /p// also gives /p/index.md.
std::string markdown_twin_url(std::string_view url) {
  const bool dir = !url.empty() && url.back() == '/';
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url) + (dir ? "/index.md" : ".md");
}

}  // namespace brinvalk::exports::cards
