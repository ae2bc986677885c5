// The demo's own row orders of the bot-hits and imported-data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backend/demo/imported_data.hpp"
#include "backend/demo/server_logs.hpp"

namespace demo = brinvalk::backend::demo;
using brinvalk::backend::BotUrlRow;
using brinvalk::backend::ImportColumn;
using brinvalk::store::ImportedRow;

namespace {

BotUrlRow bot_row(std::string url, std::uint64_t hits, std::optional<std::uint16_t> status = std::nullopt,
                  std::optional<brinvalk::core::DateTime> last = std::nullopt) {
  BotUrlRow r;
  r.url = std::move(url);
  r.hits = hits;
  r.status = status;
  r.last = last;
  return r;
}

std::vector<std::string> bot_urls(std::vector<BotUrlRow> rows, std::optional<std::string> key, bool descending) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return demo::bot_url_order(key, descending, a, b); });
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.url);
  return out;
}

ImportedRow imported(std::string url, std::vector<ImportedRow::Cell> cells) {
  return ImportedRow{"gsc", std::move(url), true, std::move(cells)};
}

std::vector<std::string> imported_urls(std::vector<ImportedRow> rows, std::optional<std::string> key,
                                       const std::vector<ImportColumn>& columns, bool descending = false) {
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return demo::imported_row_order(key, descending, columns, a, b);
  });
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.url);
  return out;
}

}  // namespace

TEST(DemoTableOrders, BotHitsKeysTieBreaksAndTheDefault) {
  const std::vector<BotUrlRow> rows = {bot_row("/c", 5, 200, brinvalk::core::DateTime{100, 5}),
                                       bot_row("/a", 9, std::nullopt, brinvalk::core::DateTime{100, 7}),
                                       bot_row("/b", 5, 404), bot_row("/d", 1, 200)};
  using V = std::vector<std::string>;
  // Ties on the key go by URL ascending, also when descending.
  EXPECT_EQ(bot_urls(rows, "hits", true), (V{"/a", "/b", "/c", "/d"}));
  EXPECT_EQ(bot_urls(rows, "hits", false), (V{"/d", "/b", "/c", "/a"}));
  // A key the demo does not sort by, or none: most hits first whatever the flag.
  for (const auto& key : {std::optional<std::string>("googlebot"), std::optional<std::string>()})
    for (bool descending : {false, true}) EXPECT_EQ(bot_urls(rows, key, descending), (V{"/a", "/b", "/c", "/d"}));
  // Absent before present.
  EXPECT_EQ(bot_urls(rows, "status", false), (V{"/a", "/c", "/d", "/b"}));
  // The fraction of a second counts.
  EXPECT_EQ(bot_urls(rows, "last", false), (V{"/b", "/d", "/c", "/a"}));
  EXPECT_EQ(bot_urls(rows, "last", true), (V{"/a", "/c", "/b", "/d"}));
}

TEST(DemoTableOrders, ImportedRowsByColumn) {
  using Cell = ImportedRow::Cell;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ImportedRow> rows = {
      imported("/half", {{"0.5", 0.5}, {"b", std::nullopt}}), imported("/none", {{"", std::nullopt}}),
      imported("/minus", {{"-1", -1.0}, {"a", std::nullopt}}), imported("/nan", {{"x", nan}, {"c", std::nullopt}}),
      imported("/short", {})};
  using V = std::vector<std::string>;
  const std::vector<ImportColumn> columns = {{"clicks", true}, {"query", false}};
  // A missing number is 0: after -1, before 0.5; NaN at the end.
  EXPECT_EQ(imported_urls(rows, "clicks", columns), (V{"/minus", "/none", "/short", "/half", "/nan"}));
  EXPECT_EQ(imported_urls(rows, "clicks", columns, true), (V{"/nan", "/half", "/none", "/short", "/minus"}));
  // A missing text is empty.
  EXPECT_EQ(imported_urls(rows, "query", columns), (V{"/none", "/short", "/minus", "/half", "/nan"}));
  // An unknown column, no key, or every source shown (no columns): by URL.
  const V by_url{"/half", "/minus", "/nan", "/none", "/short"};
  EXPECT_EQ(imported_urls(rows, "position", columns), by_url);
  EXPECT_EQ(imported_urls(rows, std::nullopt, columns), by_url);
  EXPECT_EQ(imported_urls(rows, "clicks", {}), by_url);
  // Two columns of one name: the first one decides.
  const std::vector<ImportColumn> twice = {{"clicks", false}, {"clicks", true}};
  EXPECT_EQ(imported_urls({imported("/1", {Cell{"b", std::nullopt}, Cell{"", 1.0}}),
                           imported("/2", {Cell{"a", std::nullopt}, Cell{"", 2.0}})},
                          "clicks", twice),
            (V{"/2", "/1"}));
}
