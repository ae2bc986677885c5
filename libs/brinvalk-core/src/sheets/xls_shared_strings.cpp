#include "sheets/xls_shared_strings.hpp"

#include <algorithm>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"
#include "sheets/biff_records.hpp"

namespace brinvalk::core::sheets {

namespace {

constexpr std::size_t kMaxRecord = 8224;  // a BIFF8 record's body
constexpr std::uint16_t kSst = 0x00FC, kContinue = 0x003C, kBoundSheet = 0x0085, kEof = 0x000A;
// UTF-16 units of a string whose head (3 bytes) and text fill one record.
constexpr std::size_t kMaxUnits = (kMaxRecord - 3) / 2;

using biff::Record;
using biff::record_at;

// The table's bytes as record pieces: the SST body after its 8-byte head,
// then the body of each CONTINUE after it.
class Pieces {
 public:
  explicit Pieces(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
  std::size_t left() const { return parts_[i_].size() - pos_; }
  bool next() {
    if (i_ + 1 >= parts_.size()) return false;
    ++i_;
    pos_ = 0;
    return true;
  }
  std::string_view take(std::size_t n) {
    auto v = parts_[i_].substr(pos_, n);
    pos_ += v.size();
    return v;
  }
  // Bytes that may run on into later pieces (formatting runs, extensions).
  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (left() == 0 && !next()) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, left()));
      pos_ += step;
      n -= step;
    }
    return true;
  }

 private:
  std::vector<std::string_view> parts_;
  std::size_t i_ = 0, pos_ = 0;
};

// The strings of the table as UTF-16LE bytes; none when a string is cut or
// its head is split (the checks refuse such a table).
std::optional<std::vector<std::string>> read_strings(Pieces& in, std::uint32_t count) {
  std::vector<std::string> out;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (in.left() == 0 && !in.next()) break;  // fewer than stated: as FreeXL reads them
    if (in.left() < 3) return std::nullopt;
    auto head = in.take(3);
    std::size_t units = biff::word(head, 0);
    const unsigned flags = biff::byte(head, 2);
    std::uint64_t extra = 0;
    if (flags & 8) {
      if (in.left() < 2) return std::nullopt;
      extra += std::uint64_t{biff::word(in.take(2), 0)} * 4;
    }
    if (flags & 4) {
      if (in.left() < 4) return std::nullopt;
      extra += biff::dword(in.take(4), 0);
    }
    bool wide = flags & 1;
    std::string text;
    text.reserve(units * 2);
    while (units > 0) {
      if (in.left() == 0) {
        // A text cut at a record's end goes on after an option byte.
        if (!in.next() || in.left() == 0) return std::nullopt;
        wide = biff::byte(in.take(1), 0) & 1;
        continue;
      }
      const std::size_t n = std::min(units, in.left() / (wide ? 2 : 1));
      if (n == 0) return std::nullopt;
      auto chars = in.take(n * (wide ? 2 : 1));
      if (wide) {
        text.append(chars);
      } else {
        for (char c : chars) {
          text.push_back(c);
          text.push_back('\0');
        }
      }
      units -= n;
    }
    if (!in.skip(extra)) return std::nullopt;
    out.push_back(std::move(text));
  }
  return out;
}

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

std::optional<SharedStringSplit> split_long_shared_strings(std::string_view stream) {
  auto bof = record_at(stream, 0);
  if (!bof || bof->type != 0x0809 || bof->body.size() < 2 || biff::word(bof->body, 0) != 0x0600) return std::nullopt;
  // The table in the workbook globals, with its CONTINUE records.
  std::optional<Record> sst;
  std::vector<std::string_view> parts;
  std::size_t table_end = 0;
  for (auto rec = record_at(stream, 0); rec && rec->type != kEof; rec = record_at(stream, rec->end())) {
    if (rec->type != kSst) continue;
    if (rec->body.size() < 8) return std::nullopt;
    sst = rec;
    parts.push_back(rec->body.substr(8));
    table_end = rec->end();
    for (auto more = record_at(stream, table_end); more && more->type == kContinue;
         more = record_at(stream, table_end)) {
      parts.push_back(more->body);
      table_end = more->end();
    }
    break;
  }
  if (!sst) return std::nullopt;
  Pieces pieces(std::move(parts));
  auto strings = read_strings(pieces, biff::dword(sst->body, 4));
  if (!strings) return std::nullopt;
  if (std::none_of(strings->begin(), strings->end(), [](const std::string& s) { return s.size() / 2 > kMaxUnits; }))
    return std::nullopt;

  // Every string starts a record when the one being filled cannot hold it,
  // so none runs on; a long one keeps its first character only (a whole
  // surrogate pair) and its text goes to the cells.
  SharedStringSplit split;
  std::string table, body(sst->body.substr(0, 8));
  std::uint16_t type = kSst;
  const auto flush = [&] {
    put16(table, type);
    put16(table, static_cast<std::uint32_t>(body.size()));
    table += body;
    type = kContinue;
    body.clear();
  };
  for (std::uint32_t index = 0; index < strings->size(); ++index) {
    const std::string& text = (*strings)[index];
    std::string_view kept = text;
    if (text.size() / 2 > kMaxUnits) {
      split.texts.emplace(index, utf16le_to_utf8(text));
      const bool pair = (biff::word(text, 0) & 0xFC00) == 0xD800;
      kept = kept.substr(0, pair ? 4 : 2);
    }
    if (body.size() + 3 + kept.size() > kMaxRecord) flush();
    put16(body, static_cast<std::uint32_t>(kept.size() / 2));
    body.push_back('\x01');
    body += kept;
  }
  flush();

  split.stream.reserve(stream.size() + table.size());
  split.stream.append(stream.substr(0, sst->at));
  split.stream += table;
  split.stream.append(stream.substr(table_end));
  // FreeXL finds each sheet by the stream position its BOUNDSHEET names.
  const auto moved = static_cast<std::int64_t>(table.size()) - static_cast<std::int64_t>(table_end - sst->at);
  for (auto rec = record_at(split.stream, 0); rec && rec->type != kEof; rec = record_at(split.stream, rec->end())) {
    if (rec->type != kBoundSheet || rec->body.size() < 4) continue;
    const std::uint32_t pos = biff::dword(rec->body, 0);
    if (pos < table_end) continue;
    const auto now = static_cast<std::uint32_t>(static_cast<std::int64_t>(pos) + moved);
    for (int i = 0; i < 4; ++i) split.stream[rec->at + 4 + i] = static_cast<char>((now >> (8 * i)) & 0xFF);
  }
  return split;
}

}  // namespace brinvalk::core::sheets
