// CSV, JSON, NDJSON and XML sinks, and the entry every tabular export ends in.
#include <cmath>

#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/export/xlsx.hpp"
#include "file_out.hpp"

namespace brinvalk::exports::writers {

namespace {

// Field separator, quotes only where needed, LF record ends, its own 8 KiB
// buffer in front of the file's. Its write failures are plain messages.
class CsvRecordWriter {
 public:
  CsvRecordWriter(FileOut& out, char delimiter) : out_(out), delimiter_(delimiter) { buf_.reserve(kBuffer); }

  template <class Fields>
  core::Status write_record(const Fields& fields) {
    std::size_t before = buf_.size();
    bool first = true;
    for (const auto& f : fields) {
      if (!first) buf_ += delimiter_;
      first = false;
      append_field(f);
    }
    if (buf_.size() == before) buf_ += "\"\"";  // no line is left empty
    buf_ += '\n';
    if (buf_.size() >= kBuffer) return push();
    return {};
  }

  core::Status finish() {
    if (buf_.empty()) return {};
    auto st = out_.write(buf_);
    buf_.clear();
    return st;
  }

 private:
  static constexpr std::size_t kBuffer = 8192;

  void append_field(std::string_view f) {
    bool quote = false;
    for (char c : f) {
      if (c == delimiter_ || c == '"' || c == '\r' || c == '\n') {
        quote = true;
        break;
      }
    }
    if (!quote) {
      buf_ += f;
      return;
    }
    buf_ += '"';
    for (char c : f) {
      if (c == '"') buf_ += '"';
      buf_ += c;
    }
    buf_ += '"';
  }

  core::Status push() {
    auto st = out_.write(buf_);
    buf_.clear();
    if (!st) return core::unexpected(core::CoreError{core::ErrorKind::Other, st.error().message, st.error().os_error});
    return {};
  }

  FileOut& out_;
  char delimiter_;
  std::string buf_;
};

class CsvSink final : public RowSink {
 public:
  CsvSink(FileOut& out, char delimiter, std::size_t columns) : writer_(out, delimiter), columns_(columns) {}

  core::Status header(const std::vector<std::string>& headers) {
    // Header names can come from crawled servers: guarded like any field.
    std::vector<std::string> fields;
    fields.reserve(headers.size());
    for (const auto& h : headers) fields.push_back(guard_formula(h));
    return writer_.write_record(fields);
  }

  core::Status write_row(Row row) override {
    std::size_t n = std::max(columns_, row.size());
    fields_.clear();
    for (std::size_t i = 0; i < n; ++i) fields_.push_back(i < row.size() ? guard_formula(cell_text(row[i])) : "");
    if (auto st = writer_.write_record(fields_); !st) return st;
    ++rows_;
    return {};
  }

  core::Status finish() { return writer_.finish(); }
  std::uint64_t rows() const { return rows_; }

 private:
  CsvRecordWriter writer_;
  std::size_t columns_;
  std::uint64_t rows_ = 0;
  std::vector<std::string> fields_;
};

class JsonSink final : public RowSink {
 public:
  JsonSink(FileOut& out, const std::vector<std::string>& headers, bool ndjson)
      : out_(out), keys_(unique_json_keys(headers)), ndjson_(ndjson) {}

  core::Status begin() { return ndjson_ ? core::Status{} : out_.write("["); }

  core::Status write_row(Row row) override {
    line_.clear();
    if (!ndjson_) line_ += rows_ == 0 ? "\n" : ",\n";
    line_ += '{';
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i) line_ += ',';
      core::json::append_escaped(line_, keys_[i]);
      line_ += ':';
      append_value(i < row.size() ? row[i] : Cell{});
    }
    line_ += '}';
    if (ndjson_) line_ += '\n';
    if (auto st = out_.write(line_); !st) return st;
    ++rows_;
    return {};
  }

  core::Status finish() {
    if (ndjson_) return {};
    return out_.write(rows_ ? "\n]\n" : "]\n");
  }
  std::uint64_t rows() const { return rows_; }

 private:
  void append_value(const Cell& c) {
    switch (c.index()) {
      case 1: line_ += std::get<bool>(c) ? "true" : "false"; break;
      case 2: line_ += std::to_string(std::get<std::int64_t>(c)); break;
      case 3: {
        double v = std::get<double>(c);
        if (std::isfinite(v))
          core::json::append_f64(line_, v);
        else
          line_ += "null";
        break;
      }
      case 4: core::json::append_escaped(line_, std::get<std::string>(c)); break;
      default: line_ += "null";
    }
  }

  FileOut& out_;
  std::vector<std::string> keys_;
  bool ndjson_;
  std::uint64_t rows_ = 0;
  std::string line_;
};

class XmlSink final : public RowSink {
 public:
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
      std::string t = i < row.size() ? cell_text(row[i]) : std::string();
      text_ += "    <";
      text_ += names_[i];
      if (t.empty()) {
        text_ += "/>\n";
        continue;
      }
      text_ += '>';
      text_ += xml_escape(t);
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
};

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
  table = stop_when_cancelled(std::move(table), options.cancel);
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
        if (auto st = out->write("\xEF\xBB\xBF"); !st) return core::unexpected(st.error());
      }
      CsvSink sink(*out, options.delimiter, table.headers.size());
      if (auto st = sink.header(table.headers); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
    case Format::Json:
    case Format::Ndjson: {
      JsonSink sink(*out, table.headers, format == Format::Ndjson);
      if (auto st = sink.begin(); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
    default: {
      XmlSink sink(*out, table.headers, options);
      if (auto st = sink.begin(); !st) return core::unexpected(st.error());
      return run_sink(sink, std::move(table), *out);
    }
  }
}

core::Result<WriteSummary> write_table_rows(const std::vector<std::string>& headers, const std::vector<Row>& rows,
                                            Format format, const std::filesystem::path& path) {
  auto source = make_source([&rows](RowSink& sink) -> core::Status {
    for (const auto& row : rows) {
      if (auto st = sink.write_row(row); !st) return st;
    }
    return {};
  });
  return write_table(ExportTable{headers, std::move(source)}, format, path, default_write_options());
}

}  // namespace brinvalk::exports::writers
