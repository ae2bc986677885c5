// The demo's own row orders of the bot-hits and imported-data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/demo/imported_data.hpp"
#include "backend/demo/page_builder.hpp"
#include "backend/demo/page_query.hpp"
#include "backend/demo/server_logs.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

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
  // The error share, not the error count; a row without hits has no share.
  auto shares = std::vector<BotUrlRow>{bot_row("/many", 100), bot_row("/one", 1), bot_row("/none", 0)};
  shares[0].errors = 2;
  shares[1].errors = 1;
  EXPECT_EQ(bot_urls(shares, "error_share", true), (V{"/one", "/many", "/none"}));
  EXPECT_EQ(bot_urls(shares, "errors", true), (V{"/many", "/one", "/none"}));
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

// The pages table sorts its text columns without regard to case and its
// length columns by characters; no listed column is left unsorted.
TEST(DemoTableOrders, PageColumnsSortByCaseFreeTextsAndCharacterCounts) {
  constexpr std::uint64_t kPages = 300;
  for (std::uint8_t column : {4, 7, 10, 13})
    EXPECT_TRUE(std::holds_alternative<double>(demo::page_sort_key(0, kPages, column).value())) << int(column);
  for (std::uint64_t i = 0; i < kPages; ++i) {
    const auto page = demo::build_page(i, kPages);
    const std::string title = page.data && !page.data->titles.empty() ? page.data->titles.front() : std::string();
    EXPECT_EQ(std::get<std::string>(*demo::page_sort_key(i, kPages, 6)), brinvalk::core::ascii_lowercase(title));
    EXPECT_EQ(std::get<double>(*demo::page_sort_key(i, kPages, 7)),
              static_cast<double>(brinvalk::analysis::text::char_count(title)));
    EXPECT_EQ(std::get<double>(*demo::page_sort_key(i, kPages, 4)), static_cast<double>(page.indexability));
  }
  // Sorted by title, a lower-case initial never comes after a later capital one.
  const auto order = demo::scan_pages(kPages, 0, "", brinvalk::backend::TableSort{6, true});
  std::vector<std::string> titles;
  for (auto i : order) {
    const auto page = demo::build_page(i, kPages);
    titles.push_back(page.data && !page.data->titles.empty() ? page.data->titles.front() : std::string());
  }
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
    return brinvalk::core::ascii_lowercase(a) < brinvalk::core::ascii_lowercase(b);
  }));
}
