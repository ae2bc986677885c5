/*
 * Checks how stored rows become typed values, using real SQLite rows rather than fakes. Each test
 * builds an in-memory database from the schema script, writes literals chosen for their storage
 * class or range, selects them through the library's own column list and passes the row to the
 * decoder. Numbers out of range are mapped to a usable value, while a wrong storage class fails
 * the whole row with a message naming the column and its position. That position comes from the
 * select list, so reordering the list changes the expected messages.
 */
#include <gtest/gtest.h>

#include "brinvalk/store/cards/property_row.hpp"
#include "brinvalk/store/read/page_row.hpp"
#include "brinvalk/store/schema.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

// A ":memory:" database lives as long as its connection, so each test starts with empty tables and
// shares nothing with the others.
sqlite::Connection schema_db() {
  auto c = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c->exec(schema::create_script()));
  return std::move(*c);
}

// Decodes the one pages row after setting `column` to the SQL literal `value`.
core::Result<PageRow> page_with(sqlite::Connection& db, const std::string& column, const std::string& value) {
  // Clearing and reinserting before each case keeps an earlier case's value from leaking into the
  // next; columns other than id and url take their schema defaults.
  EXPECT_TRUE(db.exec("DELETE FROM pages; INSERT INTO pages(id,url) VALUES(1,'https://s/')"));
  if (!column.empty()) {
    // The value is pasted in as SQL, so the caller picks the storage class: -5 is an integer, 'OK'
    // with its quotes is text and x'00' is a blob.
    auto st = db.exec("UPDATE pages SET " + column + "=" + value);
    EXPECT_TRUE(st) << st.error().message;
  }
  auto st = db.prepare("SELECT " + read::page_select_list() + " FROM pages");
  EXPECT_TRUE(*st->step());
  return read::decode_page_row(st->row());
}

}  // namespace

TEST(PageRowDecoding, ClampsAndMapsValues) {
  auto db = schema_db();
  EXPECT_EQ(read::page_select_list().substr(0, 30), "id,url,status,status_text,reso");
  // The NULL url case further down cuts this list at ",status", which works only while there is no
  // space after the commas.
  EXPECT_EQ(read::page_select_list().find(' '), std::string::npos);

  auto plain = page_with(db, "", "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->id, 1);
  EXPECT_TRUE(plain->is_internal);  // the column's default
  EXPECT_EQ(plain->title_len, std::nullopt);

  // Out-of-range input does not have one common rule. A status of 70000 stops at 65535 and -5
  // becomes 0, but inlinks keeps the low 32 bits: 4294967301 is 2^32 + 5 and reads as 5. A
  // title_len of -1 gives 0, whereas an unset one stays nullopt, and crawled_at keeps its -1.
  struct Case {
    std::string column, value;
    std::function<bool(const PageRow&)> check;
  } cases[] = {
      {"status", "-5", [](auto& r) { return r.status == 0; }},
      {"status", "70000", [](auto& r) { return r.status == 65535; }},
      {"status", "404", [](auto& r) { return r.status == 404; }},
      {"resource_type", "3", [](auto& r) { return r.resource_type == core::ResourceType::Image; }},
      {"resource_type", "9", [](auto& r) { return r.resource_type == core::ResourceType::Unknown; }},
      {"resource_type", "-1", [](auto& r) { return r.resource_type == core::ResourceType::Unknown; }},
      {"indexability", "2", [](auto& r) { return r.indexability == core::Indexability::NonIndexable; }},
      {"indexability", "-1", [](auto& r) { return r.indexability == core::Indexability::NonIndexable; }},
      {"blocked", "5", [](auto& r) { return r.blocked_by_robots; }},
      {"depth", "-3", [](auto& r) { return r.depth == 0; }},
      {"title_len", "-1", [](auto& r) { return r.title_len == 0u; }},
      {"inlinks", "4294967296", [](auto& r) { return r.inlinks == 0; }},
      {"inlinks", "4294967301", [](auto& r) { return r.inlinks == 5; }},
      {"link_score", "42", [](auto& r) { return r.link_score == 42.0; }},
      {"word_count", "-7", [](auto& r) { return r.word_count == 0u; }},
      {"crawled_at", "-1", [](auto& r) { return r.crawled_at == -1; }},
      {"lists", "3", [](auto& r) { return r.lists == 3u; }},
  };
  for (const auto& c : cases) {
    auto r = page_with(db, c.column, c.value);
    ASSERT_TRUE(r) << c.column << ": " << r.error().message;
    EXPECT_TRUE(c.check(*r)) << c.column << "=" << c.value;
  }
}

// Text that does not look like a number stays TEXT even in a numeric column, which is how '42 pts'
// reaches the decoder.
TEST(PageRowDecoding, WrongStorageClassFailsTheRow) {
  auto db = schema_db();
  struct Case {
    std::string column, value, message;
  } cases[] = {
      {"link_score", "'42 pts'", "invalid column type TEXT at index 33 (link_score), expected REAL or NULL"},
      {"status", "'OK'", "invalid column type TEXT at index 2 (status), expected INTEGER"},
      {"title", "x'00'", "invalid column type BLOB at index 14 (title), expected TEXT or NULL"},
      {"title", "CAST(x'ff' AS TEXT)", "invalid UTF-8 text at index 14 (title)"},
  };
  for (const auto& c : cases) {
    auto r = page_with(db, c.column, c.value);
    ASSERT_FALSE(r) << c.column;
    EXPECT_EQ(r.error().display(), "storage: " + c.message);
  }
  // The schema refuses NULL urls, so read a row shaped like a pages row.
  std::string list = read::page_select_list();
  // Only "id,url" is replaced, so url keeps index 1 and the later columns keep their places.
  auto st = db.prepare("SELECT 1 AS id, NULL AS url" + list.substr(list.find(",status")) + " FROM pages");
  // Replaces the row left by the last case, whose title is not valid UTF-8.
  ASSERT_TRUE(db.exec("DELETE FROM pages; INSERT INTO pages(id,url) VALUES(1,'u')"));
  ASSERT_TRUE(*st->step());
  auto r = read::decode_page_row(st->row());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid column type NULL at index 1 (url), expected TEXT");
}

TEST(CardPropertyRows, WordsTimesAndFailures) {
  auto db = schema_db();
  auto decode = [&](const std::string& values) {
    EXPECT_TRUE(db.exec("DELETE FROM card_props; INSERT INTO card_props VALUES(" + values + ")"));
    auto st = db.prepare(std::string(cards::kCardPropertySelect) + " FROM card_props");
    EXPECT_TRUE(*st->step());
    return cards::decode_card_property_row(st->row());
  };
  auto p = decode("'u','price','9','json-ld','inference','stale','agent',NULL,1,0");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->property_class, core::CardPropertyClass::Inference);
  EXPECT_EQ(p->status, core::CardPropertyStatus::Stale);
  EXPECT_EQ(p->source, core::CardPropertySource::Agent);
  EXPECT_EQ(p->proposed_by, std::nullopt);
  EXPECT_EQ(p->created_at, core::millis_to_optional_datetime(1));
  EXPECT_EQ(p->updated_at, std::nullopt);

  // Capitalised class and status words are not recognised and fall back to Fact and Verified. An
  // empty proposed_by stays an empty string, distinct from NULL, and a time of -1 reads as none.
  auto q = decode("'u','k','v','e','Inference','Stale','JSON-LD','',-1,0");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->property_class, core::CardPropertyClass::Fact);
  EXPECT_EQ(q->status, core::CardPropertyStatus::Verified);
  EXPECT_EQ(q->source, core::CardPropertySource::JsonLd);
  EXPECT_EQ(q->proposed_by, "");
  EXPECT_EQ(q->created_at, std::nullopt);

  for (auto s : {"not_found", "not_checked", "proposed", "accepted", "rejected", "stale", "verified"})
    EXPECT_EQ(cards::status_word(cards::parse_property_status(s)), s);
  EXPECT_EQ(cards::parse_property_status(""), core::CardPropertyStatus::Verified);
  EXPECT_EQ(cards::parse_property_class(""), core::CardPropertyClass::Fact);

  // Untyped columns without NOT NULL keep the integer 5 and the NULL as they are; a TEXT column
  // would turn 5 into '5'.
  ASSERT_TRUE(db.exec("CREATE TABLE loose(url,key,value,evidence,class,status,source,proposed_by,created_at,updated_at);"
                      "INSERT INTO loose VALUES('u','k',5,'e','fact','verified','meta',NULL,0,0);"
                      "INSERT INTO loose VALUES('u','k','v','e','fact','verified','meta',NULL,NULL,0);"));
  auto st = db.prepare(std::string(cards::kCardPropertySelect) + " FROM loose");
  std::vector<std::string> errors;
  ASSERT_TRUE(st->each([&](const sqlite::Row& row) {
    auto r = cards::decode_card_property_row(row);
    errors.push_back(r ? "ok" : r.error().message);
  }));
  EXPECT_EQ(errors, (std::vector<std::string>{"invalid column type INTEGER at index 2 (value), expected TEXT",
                                              "invalid column type NULL at index 8 (created_at), expected INTEGER"}));
}
