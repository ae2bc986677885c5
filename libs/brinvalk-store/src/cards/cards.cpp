/*
 * Stores the cards, their properties and the "cards." metadata, and answers the listing, paging
 * and single-card queries on them. Reads take a lease and turn rows into cards through read_card;
 * card writes meet in insert_cards, called through edit_write. The column list in kCardColumns,
 * the reads in read_card and the binds in insert_cards follow one order, so a new column has to go
 * into all three at the same place. Full listings pass rows to a visitor, while a page or a single
 * card is collected first.
 */
#include <span>

#include "../common/rows.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/store/cards/property_row.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::store {

using core::unexpected;

namespace {

constexpr const char* kCardColumns =
    "SELECT url,kind,title,missing_openai,missing_merchant,not_found,proposals,ready_openai,ready_merchant,"
    "has_html,internal_rank,priority,bot_hits,built_at FROM cards";

// Indexes the word table by the enum's value, so the words must stand in the enum's order.
std::string_view kind_word(core::CardKind k) { return core::kCardKindWords[static_cast<std::size_t>(k)]; }

// Decodes a row selected with kCardColumns, column by column in that order. A kind other than
// "product" reads as Page. A failed read is reported by the one check at the end, and the
// half-filled card is dropped.
core::Result<core::Card> read_card(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::Card c;
  auto count32 = [](std::int64_t v) { return static_cast<std::uint32_t>(rows::count(v)); };
  c.url = r.text();
  c.kind = r.text() == "product" ? core::CardKind::Product : core::CardKind::Page;
  c.title = r.opt_text();
  c.missing_openai = count32(r.int64());
  c.missing_merchant = count32(r.int64());
  c.not_found = count32(r.int64());
  c.proposals = count32(r.int64());
  c.ready_openai = r.int64() != 0;
  c.ready_merchant = r.int64() != 0;
  c.has_html = r.int64() != 0;
  c.internal_rank = r.opt_real();
  c.priority = r.opt_real();
  c.bot_hits = rows::count(r.int64());
  c.built_at = cards::card_time_from_millis(r.int64());
  if (!r.ok()) return unexpected(r.take_error());
  return c;
}

}  // namespace

core::Result<std::vector<core::CardProperty>> CrawlStore::card_props_for_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(cards::kCardPropertySelect) + " FROM card_props WHERE url=?1 ORDER BY key");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, cards::decode_card_property_row);
}

// Rows go to the visitor as they are decoded, ordered by URL so that the properties of one card
// arrive together. The lease is held until the walk ends.
core::Status CrawlStore::all_card_props(const Visitor<core::CardProperty>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(cards::kCardPropertySelect) + " FROM card_props ORDER BY url, key");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, cards::decode_card_property_row, visit);
}

core::Result<bool> CrawlStore::has_cards() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto n = query_count(lease->conn(), "SELECT COUNT(*) FROM cards");
  if (!n) return unexpected(std::move(n.error()));
  return *n > 0;
}

core::Status CrawlStore::list_cards(const Visitor<core::Card>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kCardColumns) + " ORDER BY url");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, read_card, visit);
}

// Builds one WHERE text and one parameter list and uses them for both the count and the page, so
// the total matches the rows being paged. For the product filter with a kind and a search, the
// text has three conditions and params holds the kind and the search text twice.
core::Result<CardPage> CrawlStore::query_cards_page(const CardQuery& query) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  // Indexed by the filter's enum value, so the order must follow the enum. The conditions with OR
  // need their parentheses: AND binds tighter, and a kind or search added later would otherwise
  // narrow only the second half.
  static constexpr const char* kFilters[] = {
      "",
      " WHERE kind='product'",
      " WHERE (missing_openai>0 OR missing_merchant>0)",
      " WHERE not_found>0",
      " WHERE (ready_openai=1 OR ready_merchant=1)",
      " WHERE proposals>0",
      " WHERE bot_hits>0",
  };
  // Indexed by the sort's enum value, like the filters. The first entry puts products before pages
  // when ascending, instead of sorting the kind words by alphabet.
  static constexpr const char* kSorts[] = {
      "CASE kind WHEN 'product' THEN 0 ELSE 1 END",
      "url",
      "title",
      "missing_openai",
      "missing_merchant",
      "not_found",
      "internal_rank",
      "priority",
      "bot_hits",
      "built_at",
  };
  std::string where = kFilters[static_cast<int>(query.filter)];
  std::vector<std::string> params;
  if (query.kind) {
    where += where.empty() ? " WHERE" : " AND";
    where += " kind=?";
    params.emplace_back(kind_word(*query.kind));
  }
  // A search of nothing but white space counts as no search.
  auto search = core::trim_unicode_ws(query.search);
  if (!search.empty()) {
    where += where.empty() ? " WHERE" : " AND";
    // Both sides in the same full lower case (the connection's utf8_lower).
    where += " (instr(utf8_lower(url),?)>0 OR instr(utf8_lower(title),?)>0)";
    params.push_back(core::utf8_lowercase(search));
    // One copy for each of the two placeholders, URL and title. A null title makes its half of the
    // OR null, so such a card is found by its URL alone. instr compares plain text, so % and _
    // have no special meaning.
    params.push_back(params.back());
  }
  auto bind_params = [&](sqlite::Statement& st) -> core::Status {
    // SQLite numbers plain ? placeholders from 1 in the order they appear, hence i + 1; params
    // must therefore grow in the same order as the WHERE text.
    for (std::size_t i = 0; i < params.size(); ++i)
      if (auto b = st.bind(static_cast<int>(i + 1), params[i]); !b) return b;
    return {};
  };
  CardPage page;
  page.offset = query.offset;
  {
    // The total counts every match, whatever the offset and limit. The block ends this statement
    // before the page is queried.
    auto st = conn.prepare("SELECT COUNT(*) FROM cards" + where);
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  // The URL as last sort key settles ties: without it, cards with equal priority could change
  // places between two queries and show up on two pages or on none. Only fixed strings go into the
  // text; values are bound.
  auto st = conn.prepare(std::string(kCardColumns) + where + " ORDER BY " + kSorts[static_cast<int>(query.sort)] +
                         (query.descending ? " DESC" : " ASC") + ", url LIMIT ? OFFSET ?");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
  // A limit of 0 asks for the default page size, and larger ones are cut to kMaxCardsPage.
  std::uint64_t limit = query.limit == 0 ? kDefaultCardsPage : std::min(query.limit, kMaxCardsPage);
  int n = static_cast<int>(params.size());
  // Limit and offset follow the filter's parameters: with a kind and a search, n is 3 and they are
  // bound at 4 and 5.
  if (auto b = st->bind(n + 1, static_cast<std::int64_t>(limit)); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(n + 2, rows::capped(query.offset)); !b) return unexpected(std::move(b.error()));
  auto cards = rows::collect(*st, read_card);
  if (!cards) return unexpected(std::move(cards.error()));
  page.cards = std::move(*cards);
  return page;
}

core::Result<std::optional<std::string>> CrawlStore::cards_meta(std::string_view name) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // The same prefix as in set_cards_meta, so the name "x" is kept under "cards.x", apart from
  // other metadata.
  return read_meta(lease->conn(), "cards." + std::string(name));
}

namespace {

// Writes card rows; with `replace` a row of the same URL is replaced, else
// a second row of one URL fails.
core::Status insert_cards(sqlite::Connection& conn, std::span<const core::Card> cards, bool replace) {
  auto st = conn.prepare(std::string(replace ? "INSERT OR REPLACE" : "INSERT") +
                         " INTO cards(url,kind,title,missing_openai,missing_merchant,not_found,proposals,"
                         "ready_openai,ready_merchant,has_html,internal_rank,priority,bot_hits,built_at) "
                         "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)");
  if (!st) return unexpected(std::move(st.error()));
  // The statement is prepared once and bound again for each card; the first failing row ends the
  // loop, and its error goes back to the caller.
  for (const auto& c : cards) {
    if (auto b = st->bind_all(c.url, kind_word(c.kind), c.title, c.missing_openai, c.missing_merchant, c.not_found,
                              c.proposals, c.ready_openai ? 1 : 0, c.ready_merchant ? 1 : 0, c.has_html ? 1 : 0,
                              c.internal_rank, c.priority, static_cast<std::int64_t>(c.bot_hits),
                              cards::card_time_to_millis(c.built_at));
        !b)
      return b;
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

}  // namespace

core::Status CrawlStore::replace_cards(const std::vector<core::Card>& cards) {
  return edit_write([&]() -> core::Status {
    // The old rows go first, as the plain INSERT that follows would fail on any URL still present.
    // Two cards with one URL in the new list fail as well, and an empty list leaves the table
    // empty.
    if (auto st = writer_.execute("DELETE FROM cards"); !st) return st;
    return insert_cards(writer_, cards, false);
  });
}

core::Result<std::optional<core::Card>> CrawlStore::card_row(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kCardColumns) + " WHERE url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto rows = rows::collect(*st, read_card);
  if (!rows) return unexpected(std::move(rows.error()));
  // No card for the URL is an empty optional, not an error.
  if (rows->empty()) return std::optional<core::Card>();
  return std::optional<core::Card>(std::move(rows->front()));
}

core::Status CrawlStore::save_card_row(const core::Card& card) {
  // Passes the card as a span of one, with replacement on, so the URL's earlier row gives way to
  // it.
  return edit_write([&]() -> core::Status { return insert_cards(writer_, std::span(&card, 1), true); });
}

core::Status CrawlStore::save_card_props(const std::vector<core::CardProperty>& props) {
  return edit_write([&]() -> core::Status {
    auto st = writer_.prepare(
        "INSERT OR REPLACE INTO card_props(url,key,value,evidence,class,status,source,proposed_by,created_at,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    if (!st) return unexpected(std::move(st.error()));
    for (const auto& p : props) {
      std::int64_t created = cards::card_time_to_millis(p.created_at);
      // A property without an updated_at takes its created_at, so one never changed carries the
      // same time in both columns.
      if (auto b = st->bind_all(p.url, p.key, p.value, p.evidence, cards::class_word(p.property_class),
                                cards::status_word(p.status), cards::source_word(p.source), p.proposed_by, created,
                                p.updated_at ? cards::card_time_to_millis(p.updated_at) : created);
          !b)
        return b;
      if (auto r = st->run(); !r) return r;
    }
    return {};
  });
}

core::Status CrawlStore::set_cards_meta(std::string_view name, std::string_view value) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  return write_meta(writer_, "cards." + std::string(name), value);
}

}  // namespace brinvalk::store
