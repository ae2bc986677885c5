/*
 * Parses delimited text one record at a time, through a fixed buffer and a four-state machine for
 * quoting. peek refills the buffer and get consumes from it, while next builds the fields and
 * keeps both a field and a whole record within their limits. next gives true for a record, false
 * at the end of input, and an error for a failed read or an unclosed quote.
 */
#include "brinvalk/core/sheets/csv_reader.hpp"

#include <cerrno>
#include <system_error>

namespace brinvalk::core::sheets {

// Bytes come back as 0 to 255, so that 0xFF cannot be taken for the -1 that marks the end.
int CsvReader::peek() {
  if (pos_ == len_) {
    if (!in_) return -1;
    // Cleared first, so that a stale errno is not reported as the cause of this read's failure.
    errno = 0;
    in_.read(buf_, sizeof buf_);
    if (in_.bad()) read_errno_ = errno;
    len_ = static_cast<std::size_t>(in_.gcount());
    pos_ = 0;
    if (len_ == 0) return -1;
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

int CsvReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

Outcome<bool> CsvReader::next(std::vector<std::string>& fields) {
  if (!started_) {
    started_ = true;
    if (peek() == 0xEF) {
      // A byte-order mark only when all three bytes are there.
      std::string head;
      for (int i = 0; i < 3 && peek() >= 0; ++i) head.push_back(static_cast<char>(get()));
      if (head != "\xEF\xBB\xBF") {
        // Not a mark: give the bytes back to the parser below.
        pending_.assign(head);
      }
    }
  }
  fields.clear();
  cut_ = false;
  fields_cut_ = 0;
  std::size_t record_bytes = 0;  // held: the kept fields' bytes and their strings
  std::uint64_t quote_line = 0;
  enum class State { Start, Unquoted, Quoted, QuoteInQuoted } state = State::Start;
  std::string field;
  bool field_dropped = false;
  bool any = false;
  std::uint64_t first_line = line_;
  auto next_byte = [&]() -> int {
    if (!pending_.empty()) {
      int c = static_cast<unsigned char>(pending_.front());
      pending_.erase(0, 1);
      return c;
    }
    return get();
  };
  // Swapping with an empty vector frees the memory, which clear would keep. Parsing goes on
  // without storing, so the next call starts at the right record.
  auto cut_record = [&] {
    cut_ = true;
    std::vector<std::string>().swap(fields);
    std::string().swap(field);
  };
  auto put = [&](char ch) {
    if (cut_ || field_dropped) return;
    // With a limit of 4, the fifth byte of "abcde" empties the field; its other bytes are ignored
    // and the record gets an empty text in that place.
    if (field.size() == max_field_) {
      field_dropped = true;
      ++fields_cut_;
      record_bytes -= field.size();
      std::string().swap(field);
      return;
    }
    field.push_back(ch);
    if (++record_bytes > max_record_) cut_record();
  };
  auto end_field = [&] {
    if (!cut_) {
      fields.push_back(std::move(field));
      // A field costs its string too: a record of a million empty fields is
      // as large as its text is short.
      record_bytes += sizeof(std::string);
      if (record_bytes > max_record_) cut_record();
    }
    field.clear();
    field_dropped = false;
    state = State::Start;
  };
  for (;;) {
    int c = next_byte();
    if (c < 0) {
      if (in_.bad())
        return tl::unexpected("read error at line " + std::to_string(line_) +
                              (read_errno_ != 0 ? ": " + std::system_category().message(read_errno_) : std::string()));
      // No byte since the last record or blank line means a clean end; otherwise the last record
      // merely lacks its line break.
      if (!any) return false;
      if (state == State::Quoted)
        return tl::unexpected("quoted field opened at line " + std::to_string(quote_line) + " is never closed");
      end_field();
      break;
    }
    any = true;
    const char ch = static_cast<char>(c);
    bool end_record = false;
    switch (state) {
      case State::Start:
        if (ch == '"') {
          state = State::Quoted;
          quote_line = line_;
        } else if (ch == delimiter_) {
          end_field();
        } else if (ch == '\r' || ch == '\n') {
          end_record = true;
        } else {
          put(ch);
          state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (ch == delimiter_) end_field();
        else if (ch == '\r' || ch == '\n') end_record = true;
        else put(ch);
        break;
      case State::Quoted:
        if (ch == '"') state = State::QuoteInQuoted;
        else {
          if (ch == '\n') ++line_;
          put(ch);
        }
        break;
      // A quote inside quotes is either doubled or closing: "a""b" gives a"b, and text after a
      // closing quote, as in "ab"c, is joined on to give abc.
      case State::QuoteInQuoted:
        if (ch == '"') {
          put('"');
          state = State::Quoted;
        } else if (ch == delimiter_) {
          end_field();
        } else if (ch == '\r' || ch == '\n') {
          end_record = true;
        } else {
          put(ch);
          state = State::Unquoted;
        }
        break;
    }
    if (end_record) {
      // peek sees the buffer, not pending_, so CR LF is folded into one break only once pending_
      // is used up.
      if (ch == '\r' && pending_.empty() && peek() == '\n') get();
      ++line_;
      // A line holding nothing is no record.
      if (!cut_ && fields.empty() && field.empty() && state == State::Start) {
        any = false;
        first_line = line_;
        record_bytes = 0;
        continue;
      }
      end_field();
      break;
    }
  }
  ++record_;
  // Where the record began, even when quoted line breaks carried it over several lines.
  record_line_ = first_line;
  return true;
}

}  // namespace brinvalk::core::sheets
