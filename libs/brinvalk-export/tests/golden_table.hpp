#pragma once
#include <limits>

#include "brinvalk/export/table.hpp"

namespace golden {

using namespace brinvalk::exports;

// The golden table: duplicate headers, a header that reads as a formula, a
// header that is no XML name, floats 2.0 and NaN, guarded and unguarded text,
// a short row and a long row.
inline ExportTable golden_table() {
  std::vector<std::string> headers = {"URL", "URL", "2xx", "Share (%)", "=cmd", "Note"};
  std::vector<Row> rows;
  rows.push_back(Row{std::string("https://a.test/"), std::string("https://a.test/x"), std::int64_t{-3}, 2.0,
                     true, std::string("=1+1")});
  rows.push_back(Row{std::string("https://a.test/b?q=1,2"), std::monostate{}, std::int64_t{200},
                     std::numeric_limits<double>::quiet_NaN(), false, std::string("-5")});
  rows.push_back(Row{std::string("say \"hi\"\nthere"), std::string("<&>\x01'"), std::monostate{}, 1.23456,
                     std::string("-x"), std::string("@home")});
  rows.push_back(Row{std::string("short")});
  rows.push_back(Row{std::string("long"), std::monostate{}, std::monostate{}, -0.00001, std::monostate{},
                     std::string("+1"), std::string("extra")});
  return prepared_table(std::move(headers), std::move(rows));
}

inline const std::string kDir = std::string(BRINVALK_TEST_DATA) + "/golden/";

}  // namespace golden
