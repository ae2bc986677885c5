/*
 * Makes table cells and row streams for the exporters and turns cells into text. Rows are pushed:
 * a source is drained into a sink, each write returns a status, and the slice source stops at the
 * first error. Cancellation is a wrapper around a table's source, with a guarding sink that reads
 * the shared flag before passing a row on.
 */
#include "brinvalk/export/table.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace brinvalk::exports {

Cell text_cell(std::string text) {
  if (text.empty()) return std::monostate{};
  return text;
}

Cell text_cell(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::monostate{};
  return *text;
}

namespace {

class SliceSource final : public RowSource {
 public:
  explicit SliceSource(std::vector<Row> rows) : rows_(std::move(rows)) {}
  core::Status drain(RowSink& sink) override {
    // The rows are moved out, so a source can be drained once; a second drain writes nothing and
    // still succeeds.
    auto rows = std::move(rows_);
    for (auto& row : rows) {
      if (auto st = sink.write_row(std::move(row)); !st) return st;
    }
    return {};
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace

std::unique_ptr<RowSource> rows_from_slice(std::vector<Row> rows) {
  return std::make_unique<SliceSource>(std::move(rows));
}

ExportTable prepared_table(std::vector<std::string> headers, std::vector<Row> rows) {
  return ExportTable{std::move(headers), rows_from_slice(std::move(rows))};
}

bool is_cancelled(const CancelFlag& cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

core::CoreError cancelled_error() { return core::CoreError::other("cancelled"); }

namespace {

core::Status cancelled() { return core::unexpected(cancelled_error()); }

class CancellableSink final : public RowSink {
 public:
  CancellableSink(RowSink& inner, const std::atomic<bool>& cancel) : inner_(inner), cancel_(cancel) {}
  core::Status write_row(Row row) override {
    if (cancel_.load(std::memory_order_relaxed)) return cancelled();
    return inner_.write_row(std::move(row));
  }

 private:
  RowSink& inner_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

// Without a flag or a source there is nothing to guard, and the table goes back unwrapped. The
// flag is read before the walk, at each row and after the walk.
ExportTable stop_when_cancelled(ExportTable table, CancelFlag cancel) {
  if (!cancel || !table.rows) return table;
  auto source = make_source([inner = std::move(table.rows), cancel = std::move(cancel)](RowSink& sink) {
    if (is_cancelled(cancel)) return cancelled();
    CancellableSink guarded(sink, *cancel);
    auto st = inner->drain(guarded);
    // A source that swallows the sink's error must not pass for a whole table.
    if (st && is_cancelled(cancel)) return cancelled();
    return st;
  });
  return ExportTable{std::move(table.headers), std::move(source)};
}

core::Status drain_table(ExportTable table, RowSink& sink) {
  auto source = std::move(table.rows);
  table.headers.clear();
  if (!source) return {};
  return source->drain(sink);
}

std::string float_text(double x) {
  if (!std::isfinite(x)) return {};
  // to_chars: the C locale must not turn the point into a comma.
  char buf[400];
  // Four fixed decimals, then trailing zeros and a bare point are cut: 1.5 goes "1.5000" to "1.5",
  // and 2 goes "2.0000" to "2". A tiny negative such as -0.00001 ends as "-0" and is written "0".
  // The largest double needs about 315 characters, so the buffer holds it.
  auto written = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  std::string s(buf, written.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-0" || s == "-") return "0";
  return s;
}

std::string cell_text(const Cell& cell) {
  // The numbers are the positions of the types inside Cell; reordering them would make std::get
  // throw. An empty cell gives empty text.
  switch (cell.index()) {
    case 1: return std::get<bool>(cell) ? "True" : "False";
    case 2: return std::to_string(std::get<std::int64_t>(cell));
    case 3: return float_text(std::get<double>(cell));
    case 4: return std::get<std::string>(cell);
    default: return {};
  }
}

double round_to(double x, int decimals) {
  // Halves round away from zero. For 0.12345 and 3 decimals: 123.45 becomes 123, then 0.123.
  double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

}  // namespace brinvalk::exports
