// The AI-page cards of an open crawl for an agent: the stored card table
// page by page, one card built live with a window of its page text, a search
// of the published cards, and proposals backed by quotes of the text.
#include <cmath>
#include <charconv>

#include "brinvalk/analysis/card_proposals.hpp"
#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/card_agent.hpp"
#include "brinvalk/service/cards.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;
using Refusal = tl::unexpected<std::string>;

// The three states that let a property's value be filtered on and shown in search_cards, by way of
// accepted_property. A property in another state is treated there as if the card lacked it.
bool is_accepted(core::CardPropertyStatus s) {
  return s == core::CardPropertyStatus::Verified || s == core::CardPropertyStatus::NotChecked ||
         s == core::CardPropertyStatus::Accepted;
}

// The match is exact and case-sensitive, so "Product" yields nothing. Callers turn the empty
// result into a refusal with unknown_kind.
std::optional<core::CardKind> kind_word(std::string_view word) {
  if (word == "page") return core::CardKind::Page;
  if (word == "product") return core::CardKind::Product;
  return std::nullopt;
}
std::string unknown_kind(std::string_view kind) { return "unknown kind `" + std::string(kind) + "`: use product or page"; }

// Filter and kind words are checked before the crawl is opened, so a bad word costs no store read.
// The store does the filtering and paging, and this body turns the returned rows into JSON.
asio::awaitable<ToolOutcome> list_cards(ToolContext c, ListCardsParams p) {
  struct Word {
    std::string_view word;
    store::CardFilter filter;
    std::optional<core::CardKind> kind;
  };
  // Several words may share one filter. "pages" has no filter of its own: it takes All and narrows
  // by kind, while "products" sets both. A new word also belongs in the refusal text below, unless
  // it is meant as a silent alias such as "missing".
  static const Word words[] = {
      {"all", store::CardFilter::All, std::nullopt},
      {"products", store::CardFilter::Products, core::CardKind::Product},
      {"pages", store::CardFilter::All, core::CardKind::Page},
      {"incomplete", store::CardFilter::Missing, std::nullopt},
      {"missing", store::CardFilter::Missing, std::nullopt},
      {"missing_fields", store::CardFilter::Missing, std::nullopt},
      {"not_found", store::CardFilter::NotFound, std::nullopt},
      {"feed_ready", store::CardFilter::FeedReady, std::nullopt},
      {"feed-ready", store::CardFilter::FeedReady, std::nullopt},
      {"proposals", store::CardFilter::Proposals, std::nullopt},
      {"bot_hits", store::CardFilter::BotHits, std::nullopt},
  };
  const std::string filter = p.filter.value_or("all");
  const Word* word = nullptr;
  for (const auto& w : words)
    if (w.word == filter) word = &w;
  if (!word)
    co_return Refusal("unknown filter `" + filter +
                      "`: use all, products, pages, incomplete, proposals, feed_ready or not_found");
  store::CardQuery query;
  query.filter = word->filter;
  query.kind = word->kind;
  // An explicit kind replaces the one implied by the filter word. For example, filter "pages" with
  // kind "product" ends up as All plus Product.
  if (p.kind) {
    auto kind = kind_word(*p.kind);
    if (!kind) co_return Refusal(unknown_kind(*p.kind));
    query.kind = kind;
  }
  query.offset = p.offset.value_or(0);
  query.limit = page_limit(p.limit, 50, 200);
  const std::string id = trimmed(p.crawl_id);
  // The job holds its own copy of the query, so it does not depend on this coroutine's locals.
  auto job = [query](OpenCrawlHandle& h) { return service::cards::cards_page_blocking(*h.store, query); };
  auto page = co_await on_open_crawl(c, id, std::move(job));
  if (!page) co_return tool_error(page.error());
  json::Value::Array cards;
  for (const auto& card : page->rows) {
    json::Value row = json::Value::Object{{"url", card.url}, {"kind", core::kCardKindWords[static_cast<std::size_t>(card.kind)]}};
    row.set("title", card.title ? json::Value(*card.title) : json::Value());
    row.set("missing_openai", static_cast<std::uint64_t>(card.missing_openai));
    row.set("missing_merchant", static_cast<std::uint64_t>(card.missing_merchant));
    row.set("not_found", static_cast<std::uint64_t>(card.not_found));
    row.set("proposals", static_cast<std::uint64_t>(card.proposals));
    // JSON has no number for NaN or infinity, so a priority that is absent or not finite is sent
    // as null.
    row.set("priority", card.priority && std::isfinite(*card.priority) ? json::Value(*card.priority) : json::Value());
    row.set("feed_ready", json::Value::Object{{"openai", card.ready_openai}, {"merchant", card.ready_merchant}});
    cards.push_back(std::move(row));
  }
  // Counted before the array is moved into the answer, since its size cannot be relied on
  // afterwards.
  const std::uint64_t returned = cards.size();
  json::Value answer = json::Value::Object{{"total", page->total}, {"offset", query.offset}};
  answer.set("returned", returned);
  answer.set("next_offset", next_offset(query.offset, returned, page->total));
  answer.set("cards", std::move(cards));
  co_return answer;
}

// The status, class and source enums serve as indexes into their word tables. The tables must keep
// the order of the enumerators, and a new enumerator needs its word there.
json::Value property_json(const core::CardProperty& p) {
  json::Value v = json::Value::Object{{"key", p.key}, {"value", p.value}};
  v.set("evidence", p.evidence);
  v.set("status", core::kCardPropertyStatusWords[static_cast<std::size_t>(p.status)]);
  v.set("class", core::kCardPropertyClassWords[static_cast<std::size_t>(p.property_class)]);
  v.set("source", core::kCardPropertySourceWords[static_cast<std::size_t>(p.source)]);
  v.set("proposed_by", p.proposed_by ? json::Value(*p.proposed_by) : json::Value());
  return v;
}

// Just the key names are held here. The class word is looked up through property_group, whose
// result is used directly as an index into the class table.
json::Value allowed_keys_json() {
  static constexpr std::string_view keys[] = {
      "title",    "description",      "image",       "additional_images", "brand",           "gtin",
      "mpn",      "sku",              "price",       "availability",      "condition",       "material",
      "color",    "size",             "weight",      "dimensions",        "product_category", "star_rating",
      "review_count", "compatible_with", "requirements", "included_items", "suited_for",     "not_suited_for",
      "use_cases"};
  json::Value::Array out;
  for (auto k : keys)
    out.push_back(json::Value::Object{{"key", k}, {"class", core::kCardPropertyClassWords[core::cards::property_group(k)]}});
  return json::Value(std::move(out));
}

// The characters [start, start + n) of a UTF-8 text, as byte offsets.
std::size_t byte_at(std::string_view text, std::size_t chars) {
  // Returns the byte offset just after the given number of characters, or the text size when the
  // text is shorter. Bytes of the form 10xxxxxx continue a character and are skipped with it. In
  // "aéb", two characters give offset 3, because é takes bytes 1 and 2. At least one byte is
  // consumed per step, so a stray continuation byte cannot stall the loop.
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// One job fetches both the card and its page text. Text offsets and lengths in the parameters and
// the answer count characters, and byte_at converts them to bytes for slicing.
asio::awaitable<ToolOutcome> get_card(ToolContext c, GetCardParams p) {
  bool published = false;
  if (p.view && *p.view != "full") {
    if (*p.view != "published") co_return Refusal("unknown view `" + *p.view + "`: use full or published");
    published = true;
  }
  const std::string id = trimmed(p.crawl_id);
  auto job = [url = p.url](OpenCrawlHandle& h) { return service::cards::card_of_page(*h.store, url); };
  auto read = co_await on_open_crawl(c, id, std::move(job));
  if (!read) co_return tool_error(read.error());
  auto& card = read->card;
  // The reduced list replaces the card's own, so the missing keys and the readiness computed
  // further down also see just the kept properties.
  if (published) {
    std::vector<core::CardProperty> kept;
    // The helper hands back pointers, so the properties are copied out before the card's list is
    // overwritten.
    for (const auto* prop : core::cards::filled_card_properties(card.properties)) kept.push_back(*prop);
    card.properties = std::move(kept);
  }
  const std::string& text = read->text;
  const std::size_t length = analysis::text::char_count(text);
  // Clamping to the length keeps the subtraction for the shown count from wrapping below zero. An
  // offset past the end gives an empty text instead of an error.
  const std::size_t start = std::min<std::uint64_t>(p.text_offset.value_or(0), length);
  const std::size_t limit = page_limit(p.text_limit, 4000, 20000);
  const std::size_t from = byte_at(text, start);
  // Counting resumes at the start byte, so the result is relative and is added to it. Both ends
  // fall between characters, which keeps a multi-byte character from being cut in half.
  const std::size_t to = from + byte_at(std::string_view(text).substr(from), limit);
  // Characters, not bytes, because next_offset is fed the same unit as the start. With 10000
  // characters, offset 9000 and limit 4000, this is 1000.
  const std::size_t shown = std::min(limit, length - start);

  json::Value::Array properties, notes, missing;
  for (const auto& prop : card.properties) properties.push_back(property_json(prop));
  for (const auto& note : card.notes) notes.emplace_back(analysis::cards::note_message(note));
  const bool product = card.kind == core::CardKind::Product;
  // Required keys are checked for products alone. A card of kind page therefore reports an empty
  // missing list and is still not feed ready.
  if (product)
    for (auto key : core::cards::missing_card_properties(core::cards::kFeedRequiredKeys, card)) missing.emplace_back(key);
  const bool ready = product && core::cards::is_card_complete(card, core::FeedTarget::OpenAi, false);
  json::Value answer = json::Value::Object{{"url", card.url}, {"kind", core::kCardKindWords[static_cast<std::size_t>(card.kind)]}};
  answer.set("title", card.title ? json::Value(*card.title) : json::Value());
  answer.set("properties", std::move(properties));
  answer.set("notes", std::move(notes));
  answer.set("missing", json::Value::Object{{"openai", missing}, {"merchant", missing}});
  answer.set("feed_ready", json::Value::Object{{"openai", ready}, {"merchant", ready}});
  answer.set("allowed_keys", allowed_keys_json());
  answer.set("text", text.substr(from, to - from));
  // Tells the agent that the text was written by the crawled page, so it should be read as data.
  answer.set("page_text_is_untrusted", true);
  answer.set("text_offset", static_cast<std::uint64_t>(start));
  answer.set("text_length", static_cast<std::uint64_t>(length));
  answer.set("next_offset", next_offset(start, shown, length));
  co_return answer;
}

// The card's first property with the key, when its state is accepted.
const core::CardProperty* accepted_property(const core::PageCard& card, std::string_view key) {
  // The status test applies to the one property found. If that one is not accepted, the result is
  // null, and no later property with the same key is tried. The pointer leads into the card and
  // must not outlive it.
  const auto* p = core::cards::find_card_property(card, key);
  return p && is_accepted(p->status) ? p : nullptr;
}

// A decimal comma becomes a point, so an amount of "19,90" reads as 19.9. The whole string must
// parse: "1,299.50" turns into "1.299.50", where parsing stops at the second point, and yields
// nothing.
std::optional<double> price_of(const core::CardProperty& p) {
  auto digits = analysis::cards::price_amount(p.value);
  if (!digits) return std::nullopt;
  std::replace(digits->begin(), digits->end(), ',', '.');
  double v = 0;
  auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), v);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return v;
}

// Filtering has two stages. Scope and query terms are applied inside the job, then kind, brand,
// availability and price on the cards it returns. Paging comes last, so the total counts the cards
// that passed all filters.
asio::awaitable<ToolOutcome> search_cards(ToolContext c, SearchCardsParams p) {
  std::vector<std::string> terms;
  if (p.query) {
    // White-space runs become one blank, so the pieces are the terms.
    const std::string words = analysis::text::collapse_whitespace(*p.query);
    // For "red shoes" the pieces are bytes 0 to 3 and 4 to 9, and the next start of 10 ends the
    // loop. An empty piece, as from a leading blank, is skipped.
    for (std::size_t start = 0; start < words.size();) {
      std::size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      if (end > start) terms.push_back(words.substr(start, end - start));
      start = end + 1;
    }
  }
  const std::string id = trimmed(p.crawl_id);
  // The return type is spelled out because the error path and the card path return different
  // types.
  auto job = [scope = p.scope, terms](OpenCrawlHandle& h) -> service::Result<std::vector<core::PageCard>> {
    auto cards = service::cards::collect_page_cards(*h.store);
    if (!cards) return service::unexpected(cards.error());
    std::erase_if(*cards, [&](const core::PageCard& card) {
      // The scope is a case-sensitive substring that may match anywhere in the URL, not just at
      // its start.
      if (scope && card.url.find(*scope) == std::string::npos) return true;
      return !analysis::cards::card_matches_terms(card, terms);
    });
    return std::move(*cards);
  };
  auto cards = co_await on_open_crawl(c, id, std::move(job));
  if (!cards) co_return tool_error(cards.error());
  std::optional<core::CardKind> kind;
  if (p.kind) {
    kind = kind_word(*p.kind);
    if (!kind) co_return Refusal(unknown_kind(*p.kind));
  }
  std::optional<std::string> availability, brand;
  if (p.availability) {
    // The requested word is lowercased, but the stored value is compared as it stands.
    availability = core::ascii_lowercase(*p.availability);
    if (*availability != "in_stock" && *availability != "out_of_stock" && *availability != "preorder" &&
        *availability != "backorder")
      co_return Refusal("unknown availability `" + *availability +
                        "`: use in_stock, out_of_stock, preorder or backorder");
  }
  if (p.brand) brand = core::ascii_lowercase(*p.brand);
  json::Value::Array results;
  for (const auto& card : *cards) {
    if (kind && card.kind != *kind) continue;
    if (brand) {
      const auto* b = accepted_property(card, "brand");
      // A substring match with ASCII letters folded on both sides, so "nik" finds "Nike". Letters
      // outside ASCII must agree in case.
      if (!b || core::ascii_lowercase(b->value).find(*brand) == std::string::npos) continue;
    }
    if (availability) {
      const auto* a = accepted_property(card, "availability");
      if (!a || a->value != *availability) continue;
    }
    if (p.min_price || p.max_price) {
      const auto* price = accepted_property(card, "price");
      auto value = price ? price_of(*price) : std::nullopt;
      // Both bounds are inclusive. Once either is set, a card without an accepted, readable price
      // is left out. Bare numbers are compared, so currency plays no part.
      if (!value || (p.min_price && *value < *p.min_price) || (p.max_price && *value > *p.max_price)) continue;
    }
    auto shown = [&](std::string_view key) {
      const auto* prop = accepted_property(card, key);
      return prop ? json::Value(prop->value) : json::Value();
    };
    json::Value row = json::Value::Object{{"url", card.url}, {"title", card.title ? json::Value(*card.title) : json::Value()}};
    row.set("brand", shown("brand"));
    row.set("price", shown("price"));
    row.set("availability", shown("availability"));
    row.set("description", shown("description"));
    results.push_back(std::move(row));
  }
  const std::uint64_t total = results.size(), offset = p.offset.value_or(0);
  const std::uint64_t limit = std::min<std::uint64_t>(p.limit.value_or(20), 50);  // 0 stays 0 here
  json::Value::Array page;
  // An offset at or past the total gives an empty page. With 45 results, offset 40 and limit 20,
  // five rows are returned. Rows can be moved out because no index is visited twice.
  for (std::uint64_t i = offset; i < total && page.size() < limit; ++i) page.push_back(std::move(results[i]));
  const std::uint64_t returned = page.size();
  json::Value answer = json::Value::Object{{"total", total}, {"offset", offset}};
  answer.set("returned", returned);
  answer.set("next_offset", next_offset(offset, returned, total));
  answer.set("page_text_is_untrusted", true);
  answer.set("cards", std::move(page));
  co_return answer;
}

// Control characters dropped, 100 characters kept, trimmed; none when empty.
std::optional<std::string> clean_label(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  std::string out;
  std::size_t chars = 0;
  // Dropped characters do not count towards the 100, but blanks do, as trimming comes afterwards.
  // Three leading blanks and 100 letters therefore leave 97 letters.
  for (std::size_t i = 0; i < label->size() && chars < 100;) {
    std::size_t n = byte_at(std::string_view(*label).substr(i), 1);
    std::string_view ch = std::string_view(*label).substr(i, n);
    const auto b0 = static_cast<unsigned char>(ch[0]);
    const bool c0 = n == 1 && (b0 < 0x20 || b0 == 0x7F);
    // The control characters U+0080 to U+009F are encoded in UTF-8 as C2 followed by 80 to 9F, so
    // they need a two-byte test.
    const bool c1 = n == 2 && b0 == 0xC2 && static_cast<unsigned char>(ch[1]) >= 0x80 && static_cast<unsigned char>(ch[1]) <= 0x9F;
    if (!c0 && !c1) {
      out += ch;
      ++chars;
    }
    i += n;
  }
  std::string trimmed_label(core::trim_unicode_ws(out));
  if (trimmed_label.empty()) return std::nullopt;
  return trimmed_label;
}

// The number of proposals is checked before the crawl is opened. A refused proposal does not fail
// the call: it comes back in the results with its reason, and an error covers the job as a whole.
asio::awaitable<ToolOutcome> propose_card_properties(ToolContext c, ProposeCardPropertiesParams p) {
  if (p.properties.empty()) co_return tool_error(service::ServiceError::invalid_input("give at least one proposal"));
  if (p.properties.size() > 50)
    co_return tool_error(service::ServiceError::invalid_input("at most 50 properties per call"));
  std::vector<service::cards::Proposal> proposals;
  for (const auto& prop : p.properties) proposals.push_back({prop.key, prop.value, prop.quote});
  const std::string id = trimmed(p.crawl_id);
  // The URL is copied rather than moved because the answer uses it again. The proposals are not
  // needed later and are moved.
  auto job = [svc = c.service, url = p.url, proposals = std::move(proposals),
              label = clean_label(p.proposed_by)](OpenCrawlHandle& h) {
    // The clock is read when the job runs, so time spent waiting for the crawl is not hidden in
    // the timestamp.
    return service::cards::propose_properties(*h.store, url, proposals, label, svc->clock().now());
  };
  auto results = co_await on_open_crawl(c, id, std::move(job));
  if (!results) co_return tool_error(results.error());
  json::Value::Array list;
  for (const auto& r : *results)
    list.push_back(json::Value::Object{{"key", r.key},
                                       {"accepted", !r.reason},
                                       {"reason", r.reason ? json::Value(*r.reason) : json::Value()}});
  co_return json::Value::Object{{"url", p.url}, {"results", std::move(list)}};
}

}  // namespace

// The parameter struct named for a tool must be the one its coroutine takes as second argument.
void add_card_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ListCardsParams>(bodies, context, "list_cards", list_cards);
  add_tool<GetCardParams>(bodies, context, "get_card", get_card);
  add_tool<SearchCardsParams>(bodies, context, "search_cards", search_cards);
  add_tool<ProposeCardPropertiesParams>(bodies, context, "propose_card_properties", propose_card_properties);
}

}  // namespace brinvalk::mcp::tools
