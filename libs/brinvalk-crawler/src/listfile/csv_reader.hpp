#pragma once
// A streaming reader of delimited text (RFC 4180): quoted fields with doubled
// quotes, records of any length, CR, LF or CRLF ending a record, no header,
// no comments, no trimming; a UTF-8 byte-order mark at the start is skipped.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "listfile/workbook.hpp"

namespace brinvalk::crawler::listfile::detail {

class CsvReader {
 public:
  CsvReader(std::istream& in, char delimiter) : in_(in), delimiter_(delimiter) {}

  // The next record's fields (UTF-8 checked); false at the end of input.
  Outcome<bool> next(std::vector<std::string>& fields);

 private:
  int get();
  int peek();

  std::istream& in_;
  char delimiter_;
  std::uint64_t record_ = 0;
  std::uint64_t line_ = 1;
  bool started_ = false;
  std::string pending_;  // bytes read ahead at the start that were no byte-order mark
  char buf_[65536];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace brinvalk::crawler::listfile::detail
