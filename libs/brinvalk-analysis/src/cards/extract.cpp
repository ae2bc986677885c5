// Card extraction: the first product node of a page's JSON-LD, the page's
// own title, description and image as fallbacks, and the checks of the
// extracted values against the page.
#include <string>
#include <unordered_map>
#include <utility>

#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::analysis::cards {
namespace {

using core::CardPropertyClass;
using core::CardPropertyStatus;

// Both pointers borrow from the parsed blocks, so those blocks must stay in place and unchanged
// while any Node is in use. The path becomes the evidence text of the properties read from the
// node.
struct Node {
  const Value* value;
  std::string path;
  // The Offer whose "itemOffered" this node is: its offer when it has none.
  const Value* offered_by = nullptr;
  // Path of the node in offered_by; empty while that pointer is null.
  std::string offered_by_path;
};

std::string indexed(std::string_view prefix, std::size_t i) {
  return std::string(prefix) + "[" + std::to_string(i) + "]";
}

// Shops also nest the product under the page's "mainEntity" (ItemPage,
// WebPage) or under an Offer's "itemOffered"; those objects are nodes too,
// right after the node holding them.
void push_node(const Value& value, std::string path, std::vector<Node>& nodes, int depth = 0) {
  // The path is copied, not moved, because the nested paths and offered_by_path below are still
  // built from it.
  nodes.push_back({&value, path});
  // Bounds the recursion on deeply nested input: a node at depth 8 is still listed, but nothing
  // inside it is looked up.
  if (depth >= 8) return;
  for (const char* name : {"mainEntity", "itemOffered"}) {
    const Value* inner = value.find(name);
    if (!inner) continue;
    const bool offered = std::string_view(name) == "itemOffered";
    const auto push_inner = [&](const Value& v, std::string p) {
      if (!v.is_object()) return;
      // An index rather than a reference, since the recursive call can grow the vector and move
      // its elements. push_node adds its own node before any nested one, so the node of v is the
      // one that lands at this index.
      const std::size_t at = nodes.size();
      push_node(v, std::move(p), nodes, depth + 1);
      if (offered) {
        nodes[at].offered_by = &value;
        nodes[at].offered_by_path = path;
      }
    };
    if (inner->is_array()) {
      const auto& a = inner->as_array();
      // k counts elements that are not objects too, so the path gives the real array position even
      // though push_inner skips them.
      for (std::size_t k = 0; k < a.size(); ++k) push_inner(a[k], indexed(path + "." + name, k));
    } else {
      push_inner(*inner, path + "." + name);
    }
  }
}

// Every object node of the parsed blocks, with its path.
void collect_nodes(const std::vector<Value>& blocks, std::vector<Node>& nodes) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Value& block = blocks[i];
    const bool is_array = block.is_array();
    const std::size_t count = is_array ? block.as_array().size() : 1;
    for (std::size_t j = 0; j < count; ++j) {
      const Value& item = is_array ? block.as_array()[j] : block;
      if (!item.is_object()) continue;
      // The second index appears only when the block is an array of two or more: a lone object or
      // a one-element array in the first block is json_ld[0], while the second of two elements is
      // json_ld[0][1]. An empty array has a count of 0 and adds no node.
      std::string path = count < 2 ? indexed("json_ld", i) : indexed(indexed("json_ld", i), j);
      // Used only as the test for a usable graph; the members are walked again below because their
      // positions are needed for the paths. An object whose "@graph" is not usable falls to the
      // else branch and counts as an ordinary node.
      if (auto members = schema_org::graph_members(item)) {
        const Value* graph = item.find("@graph");
        if (graph->is_object()) {
          push_node(*graph, path + ".@graph", nodes);
        } else {
          const auto& all = graph->as_array();
          for (std::size_t k = 0; k < all.size(); ++k)
            if (all[k].is_object()) push_node(all[k], indexed(path + ".@graph", k), nodes);
        }
        // The object around a graph is a node itself only when it has a type. It comes after its
        // members, so a product inside the graph is listed before a product that wraps it, and the
        // first product listed is the one the card describes.
        if (item.find("@type")) push_node(item, std::move(path), nodes);
      } else {
        push_node(item, std::move(path), nodes);
      }
    }
  }
}

// Subtypes count through their base type, and one matching type among several is enough.
bool is_product_node(const Value& node) {
  for (const auto& t : schema_org::node_types(node))
    if (schema_org::base_type(t) == "Product") return true;
  return false;
}

bool is_blank(const std::optional<std::string>& t) { return !t || core::trim_unicode_ws(*t).empty(); }

// An array's element texts joined with ", "; any other value's text. Blank
// elements are left out: ["", "red"] is red, not ", red".
std::optional<std::string> list_text(const Value* v) {
  if (!v || !v->is_array()) return value_text(v);
  // Stays absent when the array is empty or holds only blank elements, so that no property is made
  // of it.
  std::optional<std::string> out;
  for (const auto& e : v->as_array()) {
    auto t = value_text(&e);
    if (is_blank(t)) continue;
    if (out)
      *out += ", " + *t;
    else
      out = std::move(t);
  }
  return out;
}

// Missing or blank measures are skipped together with their separator: a height of 5 cm and a
// depth of 2 cm without a width give "5 cm x 2 cm".
std::optional<std::string> dimensions_text(const Value& node) {
  std::optional<std::string> out;
  for (const char* name : {"width", "height", "depth"}) {
    auto t = quantity_text(node.find(name));
    if (is_blank(t)) continue;
    if (out)
      *out += " x " + *t;
    else
      out = std::move(t);
  }
  return out;
}

struct OfferCandidate {
  const Value* value;
  std::string path;
};

// The offer candidates of an "offers" value found at path `at`.
std::vector<OfferCandidate> offer_candidates(const Value* offers, const std::string& at) {
  // Elements of an array are passed on whatever their kind; the caller skips those that are not
  // objects. A value that is neither an array nor an object gives no candidates.
  std::vector<OfferCandidate> out;
  if (!offers) return out;
  if (offers->is_array()) {
    const auto& a = offers->as_array();
    for (std::size_t k = 0; k < a.size(); ++k) out.push_back({&a[k], indexed(at, k)});
  } else if (offers->is_object()) {
    // An object that nests its own "offers" stands for those inner offers and is not a candidate
    // itself. Without them the object is the single candidate, which also covers an aggregate that
    // has only a "lowPrice".
    const Value* inner = offers->find("offers");
    if (inner && inner->is_array()) {
      const auto& a = inner->as_array();
      for (std::size_t k = 0; k < a.size(); ++k) out.push_back({&a[k], indexed(at + ".offers", k)});
    } else if (inner && inner->is_object()) {
      out.push_back({inner, at + ".offers"});
    } else {
      out.push_back({offers, at});
    }
  }
  return out;
}

// Tests that a member exists, not what it holds. The same test decides whether an offer is a mere
// reference and whether a node can be the target of one.
bool has_price_member(const Value& o) {
  return o.find("price") || o.find("priceSpecification") || o.find("lowPrice");
}

// The page's nodes by "@id", the first of each id that has a price of its own.
std::unordered_map<std::string_view, const Node*> priced_nodes_by_id(const std::vector<Node>& nodes) {
  // Keys and pointers both borrow: the keys from the id strings in the blocks, the pointers from
  // the nodes vector. Neither may change while the map is in use.
  std::unordered_map<std::string_view, const Node*> out;
  for (const auto& n : nodes) {
    const Value* id = n.value->find("@id");
    if (!id || !id->is_string() || !has_price_member(*n.value)) continue;
    const std::string_view key = core::trim_unicode_ws(id->as_string());
    // emplace leaves an existing key alone, which is what makes the first node of a repeated id
    // win.
    if (!key.empty()) out.emplace(key, &n);
  }
  return out;
}

// A "was" or recommended price, shown struck through next to the real one,
// or a price per unit of measure ("2,50 € / 100 g").
bool is_reference_price(const Value& spec) {
  if (spec.find("referenceQuantity")) return true;
  auto type = value_text(spec.find("priceType"));
  if (!type) return false;
  std::string_view t = *type;
  // Keeps what follows the last separator, so "schema:ListPrice" becomes "ListPrice" and matches
  // once lower-cased. A text without a separator is compared whole.
  if (const auto cut = t.find_last_of("/#:"); cut != std::string_view::npos) t = t.substr(cut + 1);
  std::string lower(t);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "strikethroughprice" || lower == "listprice" || lower == "msrp" || lower == "srp";
}

// Looks for a price in the offer itself, then in its "priceSpecification", then in "lowPrice",
// moving on only while none was found. The suffix follows each step, so the evidence path names
// the member that gave the price.
void push_offer_facts(StructuredFacts& facts, std::string_view url, const Value& offer, const std::string& q) {
  // A blank currency is none: the currency beside the nested price then counts.
  const auto currency_of = [](const Value& o) {
    auto c = value_text(o.find("priceCurrency"));
    return is_blank(c) ? std::nullopt : c;
  };
  // The offer's own currency is read first and wins; a nested one only fills the gap.
  auto currency = currency_of(offer);
  auto price = value_text(offer.find("price"));
  std::string suffix = ".price";
  if (!price) {
    const Value* spec = offer.find("priceSpecification");
    if (spec && spec->is_object()) {
      price = value_text(spec->find("price"));
      suffix = ".priceSpecification.price";
      if (price && !currency) currency = currency_of(*spec);
    } else if (spec && spec->is_array()) {
      // The selling price, not a struck-through "was" price listed before
      // it; a list of reference prices alone still gives the first.
      const auto& a = spec->as_array();
      // The first pass passes over reference prices and the second accepts them. With a ListPrice
      // of 50 followed by a plain 40, the first pass takes 40 and the suffix is
      // .priceSpecification[1].price; with the ListPrice alone, the second pass takes 50.
      for (const bool skip_reference : {true, false}) {
        for (std::size_t n = 0; n < a.size() && !price; ++n) {
          if (!a[n].is_object() || (skip_reference && is_reference_price(a[n]))) continue;
          if (auto p = value_text(a[n].find("price"))) {
            price = std::move(p);
            suffix = ".priceSpecification[" + std::to_string(n) + "].price";
            // Taken from the same element as the price, so an amount is not paired with the
            // currency of another element.
            if (!currency) currency = currency_of(a[n]);
          }
        }
        if (price) break;
      }
    }
    if (!price) {
      price = value_text(offer.find("lowPrice"));
      if (price) {
        // Records that the amount is the low end of a range rather than one selling price;
        // note_message turns the code into a sentence for the reader.
        facts.notes.push_back("aggregate_offer:" + q);
        suffix = ".lowPrice";
      }
    }
  }
  // A blank price with a currency would otherwise leave the currency alone
  // as the price.
  if (!is_blank(price)) {
    std::string v = currency ? *price + " " + *currency : *price;
    push_card_property(facts.properties, url, "price", std::move(v), q + suffix);
  }
  // Availability and condition are added whether or not a price was found.
  push_card_property(facts.properties, url, "availability", availability_word(offer.find("availability")),
                     q + ".availability");
  push_card_property(facts.properties, url, "condition", condition_word(offer.find("itemCondition")),
                     q + ".itemCondition");
}

bool has_key(const std::vector<CardProperty>& list, std::string_view key) {
  for (const auto& p : list)
    if (p.key == key) return true;
  return false;
}

std::string first_or_empty(const std::vector<std::string>& list) { return list.empty() ? std::string() : list[0]; }

std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

}  // namespace

CardProperty make_card_property(std::string url, std::string key, std::string value, std::string evidence,
                                CardPropertySource source) {
  CardProperty p;
  // The key must be read here, before it is moved from below. Group 1 gives an inference; every
  // other group, an unknown key's included, gives a fact.
  p.property_class = core::cards::property_group(key) == 1 ? CardPropertyClass::Inference : CardPropertyClass::Fact;
  p.url = std::move(url);
  p.key = std::move(key);
  p.value = std::move(value);
  p.evidence = std::move(evidence);
  // A starting value: build_page_card sets the status once it has compared the value with the
  // page.
  p.status = CardPropertyStatus::NotChecked;
  p.source = source;
  return p;
}

// The one gate for values read from JSON-LD: absent and blank values are dropped here, so callers
// pass optional results on without checking them. The stored value is trimmed, and the source is
// always JsonLd, which is why the page's own tags do not go through this function.
void push_card_property(std::vector<CardProperty>& list, std::string_view url, std::string_view key,
                        std::optional<std::string> value, std::string evidence) {
  if (!value) return;
  const std::string_view trimmed = core::trim_unicode_ws(*value);
  if (trimmed.empty()) return;
  list.push_back(make_card_property(std::string(url), std::string(key), std::string(trimmed), std::move(evidence),
                                    CardPropertySource::JsonLd));
}

StructuredFacts card_from_structured_data(const core::PageRecord& page) {
  StructuredFacts facts;
  if (!page.data) return facts;
  std::vector<Value> blocks;
  std::vector<std::size_t> block_index;  // position of each parsed block in json_ld
  const auto& texts = page.data->structured.json_ld;
  blocks.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto parsed = core::json::parse(core::json::json_ld_text(texts[i]));
    // A block that does not parse keeps its place so that later paths count it.
    blocks.push_back(parsed ? std::move(*parsed) : Value());
  }
  // Collected only after all blocks are parsed, because the nodes point into that vector. From
  // here on neither vector may grow: products, p and the id map refer to elements of nodes.
  std::vector<Node> nodes;
  collect_nodes(blocks, nodes);

  std::vector<const Node*> products;
  for (const auto& n : nodes)
    if (is_product_node(*n.value)) products.push_back(&n);
  // Without a product node the facts stay empty and is_product false; build_page_card then relies
  // on the page's own tags.
  if (products.empty()) return facts;
  facts.is_product = true;
  if (products.size() > 1) facts.notes.push_back("multiple_products:" + std::to_string(products.size()));

  const Value& n = *products.front()->value;
  const std::string& p = products.front()->path;
  const std::string& url = page.url;
  auto& props = facts.properties;

  push_card_property(props, url, "title", value_text(n.find("name")), p + ".name");
  push_card_property(props, url, "description", value_text(n.find("description")), p + ".description");
  if (const Value* image = n.find("image")) {
    // Three URLs a, b and c give the image a and the additional images b and c, one per line.
    auto urls = image_urls(*image);
    if (!urls.empty()) {
      push_card_property(props, url, "image", urls.front(), p + ".image[0]");
      // Blank URLs among the others would read as empty lines of the list.
      urls.erase(urls.begin());
      std::erase_if(urls, [](const std::string& u) { return core::trim_unicode_ws(u).empty(); });
      if (!urls.empty())
        push_card_property(props, url, "additional_images", joined(urls, "\n"), p + ".image[1..]");
    }
  }
  // A list of brands gives the first one that has a name.
  const auto brand_text = [](const Value* b) {
    // A brand may be an object with a name or the plain text itself.
    return b && b->is_object() ? value_text(b->find("name")) : value_text(b);
  };
  const Value* brand = n.find("brand");
  std::string brand_path = p + ".brand.name";
  std::optional<std::string> brand_value;
  if (brand && brand->is_array()) {
    const auto& a = brand->as_array();
    for (std::size_t k = 0; k < a.size() && !brand_value; ++k) {
      auto t = brand_text(&a[k]);
      if (!is_blank(t)) {
        brand_value = std::move(t);
        // The index of the chosen element goes into the path, so a blank first brand followed by a
        // named one gives .brand[1].name.
        brand_path = indexed(p + ".brand", k) + ".name";
      }
    }
  } else {
    brand_value = brand_text(brand);
  }
  push_card_property(props, url, "brand", std::move(brand_value), std::move(brand_path));
  // At most one gtin property is made, from the first of these members that has a value: a product
  // with both "gtin13" and "gtin8" yields the former, and the evidence path ends in .gtin13.
  for (const char* name : {"gtin14", "gtin13", "gtin12", "gtin8", "gtin"}) {
    if (auto v = value_text(n.find(name))) {
      push_card_property(props, url, "gtin", std::move(v), p + "." + name);
      break;
    }
  }
  push_card_property(props, url, "mpn", value_text(n.find("mpn")), p + ".mpn");
  push_card_property(props, url, "sku", value_text(n.find("sku")), p + ".sku");
  for (const auto& [key, name] : {std::pair{"material", "material"}, std::pair{"color", "color"},
                                  std::pair{"size", "size"}, std::pair{"product_category", "category"}})
    push_card_property(props, url, key, list_text(n.find(name)), p + "." + name);
  push_card_property(props, url, "weight", quantity_text(n.find("weight")), p + ".weight");
  push_card_property(props, url, "dimensions", dimensions_text(n), p + ".width,height,depth");

  const Node& product = *products.front();
  // The product's own "offers" member wins over the Offer that holds the product. When only the
  // latter exists, the path is that of the holder: a product at json_ld[0].itemOffered gets its
  // price from json_ld[0].price.
  auto candidates = n.find("offers") || !product.offered_by
                        ? offer_candidates(n.find("offers"), p + ".offers")
                        : offer_candidates(product.offered_by, product.offered_by_path);
  // An offer given by "@id" alone is the page's node of that id.
  std::optional<std::unordered_map<std::string_view, const Node*>> by_id;
  // Must run before the loop that picks an offer, since it replaces references in place. An
  // unresolved one stays in the list, so its other members can still be used.
  for (auto& c : candidates) {
    const Value& o = *c.value;
    if (!o.is_object() || !o.find("@id") || has_price_member(o)) continue;
    // Built at most once, and only when an offer without a price of its own carries an id.
    if (!by_id) by_id = priced_nodes_by_id(nodes);
    const Value* id = o.find("@id");
    const auto hit = id->is_string() ? by_id->find(core::trim_unicode_ws(id->as_string())) : by_id->end();
    // The path is replaced along with the value, so the evidence points at the node where the
    // price really stands.
    if (hit != by_id->end())
      c = {hit->second->value, hit->second->path};
    else
      facts.notes.push_back("unresolved_id:" + c.path);
  }
  // Only the first candidate that is an object supplies facts. The notes may still name later
  // ones, because the loop above goes through them all.
  for (const auto& c : candidates) {
    if (!c.value->is_object()) continue;
    push_offer_facts(facts, url, *c.value, c.path);
    break;
  }

  if (const Value* rating = n.find("aggregateRating"); rating && rating->is_object()) {
    push_card_property(props, url, "star_rating", value_text(rating->find("ratingValue")),
                       p + ".aggregateRating.ratingValue");
    auto count = value_text(rating->find("reviewCount"));
    if (!count) count = value_text(rating->find("ratingCount"));
    push_card_property(props, url, "review_count", std::move(count), p + ".aggregateRating.reviewCount");
  }
  return facts;
}

PageCard build_page_card(const core::PageRecord& page, const std::vector<CardProperty>& stored) {
  PageCard card;
  card.url = page.url;
  // A record without page data gives a card with just its URL; stored properties are not added
  // either.
  if (!page.data) return card;
  const core::PageData& data = *page.data;

  StructuredFacts facts = card_from_structured_data(page);
  // Moves only the properties out; is_product and the notes are still read from facts further
  // down.
  std::vector<CardProperty> props = std::move(facts.properties);

  // Fills only the keys that JSON-LD left without a value. It runs before the check below, so
  // these values are checked against the page like the others.
  const auto fallback = [&](std::string_view key, std::string_view value, std::string_view evidence) {
    if (has_key(props, key)) return;
    const std::string_view trimmed = core::trim_unicode_ws(value);
    if (trimmed.empty()) return;
    props.push_back(make_card_property(page.url, std::string(key), std::string(trimmed), std::string(evidence),
                                       CardPropertySource::Meta));
  };
  if (!data.titles.empty()) fallback("title", data.titles.front(), "page title");
  if (!data.meta_descriptions.empty()) fallback("description", data.meta_descriptions.front(), "meta description");
  if (const std::string* image = data.og.find("og:image")) fallback("image", *image, "og:image");

  // A title is looked for in the headings and the first page title, not in the body text, whereas
  // price and brand are looked for in the body.
  const std::string heading_text = joined(data.h1, " ") + " " + first_or_empty(data.titles);
  for (auto& prop : props) {
    bool found;
    if (prop.key == "price")
      found = price_in_text(prop.value, data.text);
    else if (prop.key == "title")
      found = text_contains(heading_text, prop.value);
    else if (prop.key == "brand")
      found = text_contains(data.text, prop.value);
    else {
      // Only price, title and brand are compared with the page; other keys leave the loop here,
      // before found is read.
      prop.status = CardPropertyStatus::NotChecked;
      continue;
    }
    prop.status = found ? CardPropertyStatus::Verified : CardPropertyStatus::NotFound;
  }

  // Fixed before the stored properties are appended, so each is compared only with what the page
  // itself gave. Two stored properties with the same key are therefore both kept.
  const std::size_t extracted = props.size();
  for (const auto& s : stored) {
    bool taken = false;
    for (std::size_t i = 0; i < extracted && !taken; ++i) taken = props[i].key == s.key;
    if (taken) continue;
    CardProperty copy = s;
    // The class follows the current grouping of the key, not the stored one; a key in neither
    // group keeps the class it was stored with.
    if (const auto group = core::cards::property_group(copy.key); group < 2)
      copy.property_class = group == 1 ? CardPropertyClass::Inference : CardPropertyClass::Fact;
    // A proposal rests on its quoted evidence. Once the page text no longer contains that quote, a
    // proposed or accepted property turns stale, while a rejected one keeps its status.
    if ((copy.status == CardPropertyStatus::Proposed || copy.status == CardPropertyStatus::Accepted) &&
        !text_contains(data.text, copy.evidence))
      copy.status = CardPropertyStatus::Stale;
    props.push_back(std::move(copy));
  }

  // Properties from the page come before the stored ones, so a stored title is used only when the
  // page gave none.
  for (const auto& prop : props)
    if (prop.key == "title") {
      card.title = prop.value;
      break;
    }
  card.kind = facts.is_product ? core::CardKind::Product : core::CardKind::Page;
  card.properties = std::move(props);
  card.notes = std::move(facts.notes);
  card.lang = data.lang;
  // The time of this call, so two builds from the same record differ in this field.
  card.built_at = core::DateTime::now();
  return card;
}

}  // namespace brinvalk::analysis::cards
