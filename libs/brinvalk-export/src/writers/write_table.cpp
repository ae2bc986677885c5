// CSV, JSON, NDJSON and XML sinks, and the entry every tabular export ends in.
#include <cmath>

#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/export/xlsx.hpp"
#include "file_out.hpp"

namespace brinvalk::exports::writers {

namespace {

// Texts longer than this go out piece by piece: a row's buffer never holds a
// whole long cell beside the cell itself.
constexpr std::size_t kPiece = 65536;

// The text of a cell without copying a text cell; `spare` holds the others.
std::string_view cell_view(const Cell& cell, std::string& spare) {
  // The view points into the cell or into `spare`, so it lasts only until either changes; the next
  // call with the same `spare` may overwrite it.
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  spare = cell_text(cell);
  return spare;
}

// Field separator, quotes only where needed, LF record ends, its own 8 KiB
// buffer in front of the file's. Its write failures are plain messages.
class CsvRecordWriter {
 public:
  CsvRecordWriter(FileOut& out, char delimiter) : out_(out), delimiter_(delimiter) { buf_.reserve(kBuffer); }

  // One field of the record; `guard` puts "'" before it (inside any quotes).
  core::Status field(std::string_view f, bool guard) {
    // The delimiter goes before every field but the record's first, so no record ends in a stray
    // one.
    if (fields_++ && !(put(std::string_view(&delimiter_, 1)))) return take_error();
    bool quote = needs_quotes(f);
    if (quote && !put("\"")) return take_error();
    if (guard && !put("'")) return take_error();
    // Each run ends with the quote it found, and a second quote follows it: a"b goes out as a",
    // then ", then b. An unquoted field is a single run.
    while (!f.empty()) {
      std::size_t q = quote ? f.find('"') : std::string_view::npos;
      std::string_view run = f.substr(0, q == std::string_view::npos ? f.size() : q + 1);
      if (!put(run) || (q != std::string_view::npos && !put("\""))) return take_error();
      f.remove_prefix(run.size());
    }
    if (quote && !put("\"")) return take_error();
    return {};
  }

  // A record that has put no bytes, such as a single empty field, is written as "" so that it
  // stays a record. Two empty fields already put a delimiter, so they are left alone.
  core::Status end_record() {
    // No line is left empty.
    if (written_ == 0 && !put("\"\"")) return take_error();
    bool ok = put("\n");
    fields_ = 0;
    written_ = 0;
    if (!ok) return take_error();
    return {};
  }

  // Must run after the last record and before the file is committed, or the tail still in the
  // buffer is lost.
  core::Status finish() {
    if (buf_.empty()) return {};
    auto st = out_.write(buf_);
    buf_.clear();
    return st;
  }

 private:
  static constexpr std::size_t kBuffer = 8192;

  // A plain loop: find_first_of searches the set once per byte of the field,
  // a quarter of the time of a large export.
  bool needs_quotes(std::string_view f) const {
    for (char c : f)
      if (c == delimiter_ || c == '"' || c == '\r' || c == '\n') return true;
    return false;
  }

  bool put(std::string_view bytes) {
    // Counts the record's bytes rather than the buffer's, so a flush in mid-record does not make
    // the record look empty to end_record.
    written_ += bytes.size();
    while (!bytes.empty()) {
      // Fills the remaining room, then pushes. With 8000 bytes buffered, 10000 more go in as 192,
      // 8192 and 1616, with a push after each of the first two. The inner min keeps the
      // subtraction from wrapping.
      std::size_t n = std::min(bytes.size(), kBuffer - std::min(kBuffer, buf_.size()));
      buf_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (buf_.size() >= kBuffer && !push()) return false;
    }
    return true;
  }

  bool push() {
    auto st = out_.write(buf_);
    buf_.clear();
    // The error is kept here because put reports only a bool; take_error hands it on.
    if (!st) error_ = core::CoreError{core::ErrorKind::Other, st.error().message, st.error().os_error};
    return static_cast<bool>(st);
  }

  // Moves the stored error out, so it is meaningful only once, right after put returned false.
  core::Status take_error() { return core::unexpected(std::move(error_)); }

  FileOut& out_;
  char delimiter_;
  std::string buf_;
  std::size_t fields_ = 0;
  std::uint64_t written_ = 0;
  core::CoreError error_;
};

// header() comes before the first row and is not counted in rows().
class CsvSink final : public RowSink {
 public:
  CsvSink(FileOut& out, char delimiter, std::size_t columns) : writer_(out, delimiter), columns_(columns) {}

  core::Status header(const std::vector<std::string>& headers) {
    // Header names can come from crawled servers: guarded like any field.
    for (const auto& h : headers)
      if (auto st = writer_.field(h, needs_formula_guard(h)); !st) return st;
    return writer_.end_record();
  }

  core::Status write_row(Row row) override {
    // Short rows are padded to the header count and long ones keep their extra fields: with three
    // columns, a row holding only x becomes "x,,", while a row of five cells keeps all five.
    std::size_t n = std::max(columns_, row.size());
    for (std::size_t i = 0; i < n; ++i) {
      std::string_view f = i < row.size() ? cell_view(row[i], spare_) : std::string_view();
      if (auto st = writer_.field(f, needs_formula_guard(f)); !st) return st;
    }
    if (auto st = writer_.end_record(); !st) return st;
    ++rows_;
    return {};
  }

  core::Status finish() { return writer_.finish(); }
  std::uint64_t rows() const { return rows_; }

 private:
  CsvRecordWriter writer_;
  std::size_t columns_;
  std::uint64_t rows_ = 0;
  std::string spare_;
};

// A row's text built in `line` and written out whenever it passes kPiece.
core::Status spill(FileOut& out, std::string& line) {
  if (line.size() < kPiece) return {};
  auto st = out.write(line);
  line.clear();
  return st;
}


// Writes either one JSON array or, for NDJSON, one object per line with nothing around them.
// begin() must precede the rows, and finish() closes the array.
class JsonSink final : public RowSink {
 public:
  JsonSink(FileOut& out, const std::vector<std::string>& headers, bool ndjson)
      : out_(out), keys_(unique_json_keys(headers)), ndjson_(ndjson) {}

  core::Status begin() { return ndjson_ ? core::Status{} : out_.write("["); }

  core::Status write_row(Row row) override {
    line_.clear();
    // The comma goes before each later row instead of after each one, because the sink cannot know
    // which row is last.
    if (!ndjson_) line_ += rows_ == 0 ? "\n" : ",\n";
    line_ += '{';
    // The keys set the shape of the object: missing cells become null and cells beyond the headers
    // are dropped, whereas CsvSink keeps them.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i) line_ += ',';
      core::json::append_escaped(line_, keys_[i]);
      line_ += ':';
      // A reference: `row[i]` beside a temporary would copy the cell.
      static const Cell kMissing;
      if (auto st = append_value(i < row.size() ? row[i] : kMissing); !st) return st;
    }
    line_ += '}';
    if (ndjson_) line_ += '\n';
    if (auto st = out_.write(line_); !st) return st;
    ++rows_;
    return {};
  }

  core::Status finish() {
    if (ndjson_) return {};
    // No rows gives "[]"; otherwise the closing bracket gets its own line.
    return out_.write(rows_ ? "\n]\n" : "]\n");
  }
  std::uint64_t rows() const { return rows_; }

 private:
  // The case numbers are positions in the Cell variant: 1 bool, 2 int64, 3 double, 4 string.
  // Reordering its alternatives would make std::get throw here, and the XLSX sink's switches rely
  // on the same order.
  core::Status append_value(const Cell& c) {
    switch (c.index()) {
      case 1: line_ += std::get<bool>(c) ? "true" : "false"; break;
      case 2: line_ += std::to_string(std::get<std::int64_t>(c)); break;
      case 3: {
        double v = std::get<double>(c);
        // JSON has no literal for NaN or infinity, so these become null.
        if (std::isfinite(v))
          core::json::append_f64(line_, v);
        else
          line_ += "null";
        break;
      }
      case 4: return append_text(std::get<std::string>(c));
      default: line_ += "null";
    }
    return {};
  }

  // A long text may leave `line_` in several writes, so after a failure the file can already hold
  // part of the row. Pieces are cut by byte count, while XmlSink asks piece_end where to cut.
  core::Status append_text(std::string_view text) {
    line_ += '"';
    while (!text.empty()) {
      std::size_t n = std::min(text.size(), kPiece);
      core::json::append_escaped_chars(line_, text.substr(0, n));
      text.remove_prefix(n);
      if (auto st = spill(out_, line_); !st) return st;
    }
    line_ += '"';
    return {};
  }

  FileOut& out_;
  std::vector<std::string> keys_;
  bool ndjson_;
  std::uint64_t rows_ = 0;
  std::string line_;
};

class XmlSink final : public RowSink {
 public:
  // The root and row names from the options pass through xml_name as the headers do, so whatever
  // text they hold yields a usable tag.
  XmlSink(FileOut& out, const std::vector<std::string>& headers, const WriteOptions& options)
      : out_(out),
        names_(xml_element_names(headers)),
        root_(xml_name(options.xml_root)),
        row_(xml_name(options.xml_row)) {}

  core::Status begin() { return out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root_ + ">\n"); }

  core::Status write_row(Row row) override {
    text_.clear();
    text_ += "  <" + row_ + ">\n";
    for (std::size_t i = 0; i < names_.size(); ++i) {
      std::string_view t = i < row.size() ? cell_view(row[i], spare_) : std::string_view();
      text_ += "    <";
      text_ += names_[i];
      // Missing and empty cells both become a self-closing element, so each row holds every
      // column's element, in header order.
      if (t.empty()) {
        text_ += "/>\n";
        continue;
      }
      text_ += '>';
      while (!t.empty()) {
        std::size_t n = piece_end(t, kPiece);
        // Escaping can lengthen a piece: 65536 quote characters become 393216 bytes of &quot;. The
        // spill below therefore comes after every piece, not only at the end of the row.
        text_ += xml_escape(t.substr(0, n));
        t.remove_prefix(n);
        if (auto st = spill(out_, text_); !st) return st;
      }
      text_ += "</";
      text_ += names_[i];
      text_ += ">\n";
    }
    text_ += "  </" + row_ + ">\n";
    if (auto st = out_.write(text_); !st) return st;
    ++rows_;
    return {};
  }

  core::Status finish() { return out_.write("</" + root_ + ">\n"); }
  std::uint64_t rows() const { return rows_; }

 private:
  FileOut& out_;
  std::vector<std::string> names_;
  std::string root_;
  std::string row_;
  std::uint64_t rows_ = 0;
  std::string text_;
  std::string spare_;
};

// The order matters: the rows are drained first, the sink then writes its tail, and only then is
// the file committed. Any failure returns before commit. The 1 takes the place where
// add_table_to_book reports its sheet count.
template <class Sink>
core::Result<WriteSummary> run_sink(Sink& sink, ExportTable table, FileOut& out) {
  if (auto st = drain_table(std::move(table), sink); !st) return core::unexpected(st.error());
  if (auto st = sink.finish(); !st) return core::unexpected(st.error());
  if (auto st = out.commit(); !st) return core::unexpected(st.error());
  return WriteSummary{sink.rows(), 1};
}

}  // namespace

core::Result<WriteSummary> write_table(ExportTable table, Format format, const std::filesystem::path& path,
                                       const WriteOptions& options) {
  if (auto st = create_parent(path); !st) return core::unexpected(st.error());
  // Wrapped before the formats part, so cancelling works for the workbook route as well as for the
  // streamed ones.
  table = stop_when_cancelled(std::move(table), options.cancel);
  // XLSX leaves before FileOut::create, since save_book opens the output itself. The summary is
  // returned only once the save has succeeded.
  if (format == Format::Xlsx) {
    XlsxBook book(options.rows_per_sheet);
    auto summary = add_table_to_book(book, options.sheet_name, std::move(table));
    if (!summary) return summary;
    if (auto st = save_book(std::move(book), path); !st) return core::unexpected(st.error());
    return summary;
  }
  auto out = FileOut::create(path);
  if (!out) return core::unexpected(out.error());
  switch (format) {
    case Format::Csv: {
      if (options.csv_bom) {
        // Goes straight to the file while the sink's own buffer does not exist yet, so the mark
        // comes before the header bytes.
        if (auto st = out->write("\xEF\xBB\xBF"); !st) return core::unexpected(st.error());
      }
      CsvSink sink(*out, options.delimiter, table.headers.size());
      // The headers must be used before the table is moved into run_sink. The JSON and XML sinks
      // build their own names from them and keep no reference to the table.
      if (auto st = sink.header(table.headers); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
    case Format::Json:
    case Format::Ndjson: {
      JsonSink sink(*out, table.headers, format == Format::Ndjson);
      if (auto st = sink.begin(); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
    // In practice this is XML, as the other formats have been handled above.
    default: {
      XmlSink sink(*out, table.headers, options);
      if (auto st = sink.begin(); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
  }
}

core::Result<WriteSummary> write_table_rows(const std::vector<std::string>& headers, const std::vector<Row>& rows,
                                            Format format, const std::filesystem::path& path) {
  // Captures `rows` by reference, which holds because write_table drains the source before it
  // returns. The sink takes each row by value, so the caller's rows stay as they are.
  auto source = make_source([&rows](RowSink& sink) -> core::Status {
    for (const auto& row : rows) {
      if (auto st = sink.write_row(row); !st) return st;
    }
    return {};
  });
  return write_table(ExportTable{headers, std::move(source)}, format, path, default_write_options());
}

}  // namespace brinvalk::exports::writers
