#include "sheets/xls_formulas.hpp"

#include <cstring>
#include <optional>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::sheets {

namespace {

struct Record {
  std::uint16_t type = 0;
  std::string_view body;
};

// The record at `at`, or none when the stream ends or cuts it.
std::optional<Record> record_at(std::string_view stream, std::size_t at) {
  if (at + 4 > stream.size()) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(stream[at + i]); };
  const std::size_t len = b(2) | b(3) << 8;
  if (at + 4 + len > stream.size()) return std::nullopt;
  return Record{static_cast<std::uint16_t>(b(0) | b(1) << 8), stream.substr(at + 4, len)};
}

unsigned byte(std::string_view body, std::size_t i) { return i < body.size() ? static_cast<unsigned char>(body[i]) : 0; }
std::uint32_t word(std::string_view body, std::size_t i) { return byte(body, i) | byte(body, i + 1) << 8; }
std::uint32_t dword(std::string_view body, std::size_t i) { return word(body, i) | word(body, i + 2) << 16; }

// A BIFF8 string of `count` characters whose option byte is at `at`: bit 0
// set means two bytes a character, else one (the UTF-16 unit's low byte).
std::optional<std::string> biff8_text(std::string_view body, std::size_t at, std::size_t count) {
  if (at + 1 > body.size()) return std::nullopt;
  const bool wide = byte(body, at) & 1;
  const std::size_t bytes = count * (wide ? 2 : 1);
  if (at + 1 + bytes > body.size()) return std::nullopt;
  const std::string_view chars = body.substr(at + 1, bytes);
  if (wide) return utf16le_to_utf8(chars);
  std::string out;
  for (char c : chars) utf8_append(out, static_cast<unsigned char>(c));
  return out;
}

// The FORMULA and STRING records of one sheet, from its BOF to its EOF.
FormulaCells sheet_formulas(std::string_view stream, std::size_t at,
                            const std::map<std::uint32_t, std::string>& long_texts) {
  FormulaCells cells;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> awaiting_text;
  bool first = true;
  while (auto rec = record_at(stream, at)) {
    at += 4 + rec->body.size();
    const auto body = rec->body;
    if (first) {
      first = false;
      if (rec->type != 0x0809) break;  // no BOF where the sheet should start
      continue;
    }
    if (rec->type == 0x000A) break;  // EOF
    if (rec->type == 0x0006 && body.size() >= 20) {  // FORMULA
      const std::pair<std::uint32_t, std::uint32_t> cell{word(body, 0), word(body, 2)};
      awaiting_text.reset();
      if (byte(body, 12) == 0xFF && byte(body, 13) == 0xFF) {
        switch (byte(body, 6)) {
          case 0: awaiting_text = cell; break;  // the text comes in a STRING record
          case 1: cells[cell] = byte(body, 8) != 0; break;
          case 2: cells[cell] = CellError{excel_error_text(static_cast<unsigned char>(byte(body, 8)))}; break;
          default: break;  // an empty text
        }
      } else {
        double value = 0;
        std::memcpy(&value, body.data() + 6, sizeof value);
        cells[cell] = value;
      }
    } else if (rec->type == 0x0207 && awaiting_text) {  // STRING
      if (auto text = biff8_text(body, 2, word(body, 0))) cells[*awaiting_text] = std::move(*text);
      awaiting_text.reset();
    } else if (rec->type == 0x00FD && body.size() >= 10 && !long_texts.empty()) {  // LABELSST
      if (auto t = long_texts.find(dword(body, 6)); t != long_texts.end()) cells[{word(body, 0), word(body, 2)}] = t->second;
    }
  }
  return cells;
}

}  // namespace

std::string excel_error_text(unsigned char code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#DATA!";  // data still being fetched
    default: return "#N/A";
  }
}

std::map<std::string, FormulaCells> xls_formula_results(std::string_view stream,
                                                        const std::map<std::uint32_t, std::string>& long_texts) {
  std::map<std::string, FormulaCells> sheets;
  auto bof = record_at(stream, 0);
  if (!bof || bof->type != 0x0809 || word(bof->body, 0) != 0x0600) return sheets;
  // The workbook globals name each sheet and where its records start.
  std::size_t at = 0;
  while (auto rec = record_at(stream, at)) {
    at += 4 + rec->body.size();
    if (rec->type == 0x000A) break;
    const auto body = rec->body;
    // BOUNDSHEET of a worksheet: where its records start, and its name.
    if (rec->type != 0x0085 || body.size() < 8 || byte(body, 5) != 0) continue;
    auto name = biff8_text(body, 7, byte(body, 6));
    const std::size_t start = dword(body, 0);
    if (name && start < stream.size()) sheets.emplace(std::move(*name), sheet_formulas(stream, start, long_texts));
  }
  return sheets;
}

}  // namespace brinvalk::core::sheets
