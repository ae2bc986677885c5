#pragma once
// The streaming table model of every export: a header list and a source that
// hands its rows, one at a time, to a sink (the file writer). A table is
// never held whole unless its producer built it in memory on purpose.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::exports {

// True for a URL whose findings the user excluded: findings exports and
// finding filters leave it out. Empty: nothing is excluded.
using UrlExclusion = std::function<bool(std::string_view url)>;

// Empty, Bool, Int, Float, Text: in this order.
using Cell = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;

inline Cell empty_cell() { return std::monostate{}; }
inline Cell int_cell(std::int64_t v) { return v; }
inline Cell float_cell(double v) { return v; }
// An empty text is the Empty cell, never an empty Text.
Cell text_cell(std::string text);
Cell text_cell(const std::optional<std::string>& text);

// A row of the cells given, each moved in. Row{...} would copy every cell
// out of its initializer list: a long text twice in memory.
template <class... Cells>
Row make_row(Cells&&... cells) {
  Row row;
  row.reserve(sizeof...(cells));
  (row.emplace_back(std::forward<Cells>(cells)), ...);
  return row;
}

class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual core::Status write_row(Row row) = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Hands every row to the sink in order; stops at the first error (its own
  // or the sink's) and returns it. Called at most once.
  virtual core::Status drain(RowSink& sink) = 0;
};

struct ExportTable {
  std::vector<std::string> headers;
  std::unique_ptr<RowSource> rows;
};

// A source around a callable `Status(RowSink&)`.
template <class F>
class FunctionSource final : public RowSource {
 public:
  explicit FunctionSource(F f) : f_(std::move(f)) {}
  core::Status drain(RowSink& sink) override { return f_(sink); }

 private:
  F f_;
};

template <class F>
std::unique_ptr<RowSource> make_source(F f) {
  return std::make_unique<FunctionSource<F>>(std::move(f));
}

// Hands over rows held in memory, in order, moving each one out.
std::unique_ptr<RowSource> rows_from_slice(std::vector<Row> rows);
ExportTable prepared_table(std::vector<std::string> headers, std::vector<Row> rows);

// Runs the table's source into the sink, then releases the table.
core::Status drain_table(ExportTable table, RowSink& sink);

// Set by whoever gives up on an export (an MCP client that cancelled its call).
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// Whether the flag is set; no flag never is.
bool is_cancelled(const CancelFlag& cancel);
// The error of an export its flag stopped: "cancelled".
core::CoreError cancelled_error();

// The table whose rows stop with the error "cancelled" once the flag is set,
// read before each row: the writer then keeps no file. Unchanged without a flag.
ExportTable stop_when_cancelled(ExportTable table, CancelFlag cancel);

// "", "True"/"False", decimal digits, float_text, the text unchanged.
std::string cell_text(const Cell& cell);
// Four decimals, trailing zeros and point cut, "-0" as "0"; "" when not finite.
std::string float_text(double x);

// Rounds half away from zero to n decimals.
double round_to(double x, int decimals);

}  // namespace brinvalk::exports
