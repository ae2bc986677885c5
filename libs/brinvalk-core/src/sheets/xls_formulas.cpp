#include "sheets/xls_formulas.hpp"

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "sheets/biff_records.hpp"

namespace brinvalk::core::sheets {

namespace {

using biff::byte;
using biff::dword;
using biff::record_at;
using biff::word;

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
// Per cell format (XF) of the workbook globals: whether its number format
// may show a date or time (a built-in date format, or one that names a
// year, month, day, hour or second), so its cells' serials are kept.
std::vector<bool> date_formats(std::string_view stream) {
  std::set<std::uint32_t> dates = {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47};
  std::vector<bool> xfs;
  std::size_t at = 0;
  while (auto rec = record_at(stream, at)) {
    at += 4 + rec->body.size();
    if (rec->type == 0x000A) break;
    const auto body = rec->body;
    if (rec->type == 0x041E && body.size() >= 5) {  // FORMAT
      auto text = biff8_text(body, 4, word(body, 2));
      if (text && text->find_first_of("yYmMdDhHsS") != std::string::npos) dates.insert(word(body, 0));
    } else if (rec->type == 0x00E0 && body.size() >= 4) {  // XF
      xfs.push_back(dates.contains(word(body, 2)));
    }
  }
  return xfs;
}

FormulaCells sheet_formulas(std::string_view stream, std::size_t at,
                            const std::map<std::uint32_t, std::string>& long_texts, const std::vector<bool>& date_xfs) {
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
    } else if (rec->type == 0x0203 || rec->type == 0x027E || rec->type == 0x00BD) {  // NUMBER, RK, MULRK
      // FreeXL gives a date or time as a text of whole seconds and a
      // duration without its days: the serial is kept from the file.
      const auto keep = [&](std::uint32_t col, std::uint32_t xf, double serial) {
        if (xf < date_xfs.size() && date_xfs[xf]) cells[{word(body, 0), col}] = DateSerial{serial};
      };
      if (rec->type == 0x0203 && body.size() >= 14) {
        double value = 0;
        std::memcpy(&value, body.data() + 6, sizeof value);
        keep(word(body, 2), word(body, 4), value);
      } else if (rec->type == 0x027E && body.size() >= 10) {
        keep(word(body, 2), word(body, 4), rk_double(dword(body, 6)));
      } else if (rec->type == 0x00BD && body.size() >= 6) {
        for (std::size_t i = 0; 4 + 6 * (i + 1) + 2 <= body.size(); ++i)
          keep(word(body, 2) + static_cast<std::uint32_t>(i), word(body, 4 + 6 * i), rk_double(dword(body, 6 + 6 * i)));
      }
    } else if (rec->type == 0x0205 && body.size() >= 8) {  // BOOLERR
      // FreeXL makes both a boolean and an error code an integer.
      const std::pair<std::uint32_t, std::uint32_t> cell{word(body, 0), word(body, 2)};
      if (byte(body, 7) == 0) cells[cell] = byte(body, 6) != 0;
      else cells[cell] = CellError{excel_error_text(static_cast<unsigned char>(byte(body, 6)))};
    } else if (rec->type == 0x00FD && body.size() >= 10 && !long_texts.empty()) {  // LABELSST
      if (auto t = long_texts.find(dword(body, 6)); t != long_texts.end()) cells[{word(body, 0), word(body, 2)}] = t->second;
    }
  }
  return cells;
}

}  // namespace

CellValue rk_value(std::uint32_t rk) {
  const bool div100 = rk & 1;
  if (rk & 2) {
    const auto n = static_cast<std::int64_t>(static_cast<std::int32_t>(rk) >> 2);
    if (!div100) return n;
    return static_cast<double>(n) / 100.0;
  }
  std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
  double d = 0;
  std::memcpy(&d, &bits, 8);
  return div100 ? d / 100.0 : d;
}

double rk_double(std::uint32_t rk) {
  const CellValue v = rk_value(rk);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  return std::get<double>(v);
}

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
  const auto date_xfs = date_formats(stream);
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
    if (name && start < stream.size()) sheets.emplace(std::move(*name), sheet_formulas(stream, start, long_texts, date_xfs));
  }
  return sheets;
}

}  // namespace brinvalk::core::sheets
