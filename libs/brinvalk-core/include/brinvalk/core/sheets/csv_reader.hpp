#pragma once
// A streaming reader of delimited text (RFC 4180): quoted fields with doubled
// quotes, records of any length, CR, LF or CRLF ending a record, no header,
// no comments, no trimming; a UTF-8 byte-order mark at the start is skipped
// and a line holding nothing is no record. Fields come as the bytes stood:
// callers decide what invalid UTF-8 means to them.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

class CsvReader {
 public:
  // A field longer than max_field_bytes (its quotes counted) is read to its
  // end without being held and comes as an empty field, counted in
  // fields_cut(), so one huge cell costs neither memory nor its neighbours.
  // A record holding more than max_record_bytes (the bytes of its held
  // fields and of their strings) is read to its end without being held: it
  // comes with no fields and record_cut() set.
  CsvReader(std::istream& in, char delimiter, std::size_t max_record_bytes = SIZE_MAX,
            std::size_t max_field_bytes = SIZE_MAX)
      : in_(in), delimiter_(delimiter), max_record_(max_record_bytes), max_field_(max_field_bytes) {}

  // The next record's fields; false at the end of input. Errors: a read
  // failure of the stream, and a quoted field still open at the end of input
  // (naming the line its quote opened on).
  Outcome<bool> next(std::vector<std::string>& fields);
  bool record_cut() const { return cut_; }
  // The fields of the record last read that came empty for their length.
  std::size_t fields_cut() const { return fields_cut_; }

  // The 1-based number of the record last read and the line it began on.
  std::uint64_t record_number() const { return record_; }
  std::uint64_t record_line() const { return record_line_; }

 private:
  int get();
  int peek();

  std::istream& in_;
  char delimiter_;
  std::size_t max_record_;
  std::size_t max_field_;
  bool cut_ = false;
  std::size_t fields_cut_ = 0;
  std::uint64_t record_ = 0;
  std::uint64_t record_line_ = 0;
  std::uint64_t line_ = 1;
  bool started_ = false;
  std::string pending_;  // bytes read ahead at the start that were no byte-order mark
  int read_errno_ = 0;   // the system's error of a failed read (a folder given as the file)
  char buf_[8192];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace brinvalk::core::sheets
