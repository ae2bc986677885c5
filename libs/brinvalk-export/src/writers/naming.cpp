// Names and escaping shared by the writers, the report runner and presets.
#include <unicode/uchar.h>

#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::exports::writers {

WriteOptions default_write_options() { return WriteOptions{}; }

std::string_view format_extension(Format format) {
  switch (format) {
    case Format::Csv: return "csv";
    case Format::Xlsx: return "xlsx";
    case Format::Json: return "json";
    case Format::Ndjson: return "ndjson";
    case Format::Xml: return "xml";
  }
  // Reached only by a value outside the enumerators; it falls back to CSV.
  return "csv";
}

// The whole name must match, in any ASCII case: "CSV" is accepted, ".csv" is not. "jsonl" is only
// an input alias, as format_extension writes "ndjson".
std::optional<Format> parse_export_format(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto lower = core::ascii_lowercase(name);
  if (lower == "csv") return Format::Csv;
  if (lower == "xlsx") return Format::Xlsx;
  if (lower == "json") return Format::Json;
  if (lower == "jsonl" || lower == "ndjson") return Format::Ndjson;
  if (lower == "xml") return Format::Xml;
  return std::nullopt;
}

// Each run of other characters becomes one '_', with none at either end: "Page Títles (2)" gives
// "page_t_tles_2". The result holds only a-z, 0-9 and '_'.
std::string slugify(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  // Starting at false keeps a leading symbol from producing a leading '_'.
  bool last_alnum = false;
  for (char ch : title) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += ch;
      last_alnum = true;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      last_alnum = true;
    } else if ((c & 0xC0) == 0x80) {
      // A continuation byte belongs to the character already replaced.
    } else {
      if (last_alnum) out += '_';
      last_alnum = false;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // A title without ASCII letters or digits would otherwise leave a file name with nothing before
  // its extension.
  if (out.empty()) return "export";
  return out;
}

std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view name, Format format) {
  // Slugging also turns path separators in the name into '_', so the file lands directly in
  // `folder`.
  std::string file = slugify(name);
  file += '.';
  file += format_extension(format);
  return folder / file;
}

std::string xml_escape(std::string_view text) {
  // Characters that XML forbids cannot be written even as escapes, so they are dropped before
  // escaping.
  std::string clean = strip_xml_invalid_chars(text);
  std::string out;
  out.reserve(clean.size() + 8);
  for (char c : clean) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The result is never empty and can always start an element name: a name left as "2xx" becomes
// "_2xx", and one with no usable characters becomes "_".
std::string xml_name(std::string_view text) {
  std::string name = xml_name_chars(text);
  bool good_start = false;
  if (!name.empty()) {
    std::size_t i = 0;
    char32_t first = core::utf8_next(name, i);
    good_start = first == '_' || (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC) &&
                                  xml_name_start_char(first));
  }
  if (!good_start) name.insert(name.begin(), '_');
  return name;
}

// Position i of the result belongs to header i. Repeated names stay repeated, since XML allows
// sibling elements of the same name, unlike the keys from unique_json_keys.
std::vector<std::string> xml_element_names(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  for (const auto& h : headers) out.push_back(xml_name(h));
  return out;
}

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction and exponent ("12", ".5", "1.5e-3"): what a
// spreadsheet reads as a plain number after a leading "-".
bool plain_number(std::string_view s) {
  std::size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass but "." alone does not.
  std::size_t digits = 0;
  while (i < s.size() && ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = i;
    while (i < s.size() && ascii_digit(s[i])) ++i;
    // An exponent needs at least one digit: "1e" and "1e-" are not numbers.
    if (i == exp) return false;
  }
  // Leftover text disqualifies the field: for "2+3" the scan stops at index 1 of 3.
  return i == s.size();
}

}  // namespace

bool needs_formula_guard(std::string_view field) {
  if (field.empty()) return false;
  char c = field[0];
  // Negative numbers stay numbers; anything else after "-" ("-2+3",
  // "-1+cmd|'...'!A0") is evaluated as a formula by spreadsheets.
  if (c == '-') return !plain_number(field.substr(1));
  return c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r';
}

std::string guard_formula(std::string_view field) {
  if (!needs_formula_guard(field)) return std::string(field);
  std::string out;
  out.reserve(field.size() + 1);
  out += '\'';
  out += field;
  return out;
}

std::vector<std::string> unique_json_keys(const std::vector<std::string>& headers) {
  std::unordered_set<std::string> taken;
  std::vector<std::string> keys;
  keys.reserve(headers.size());
  for (const auto& h : headers) {
    std::string candidate = h;
    // The loop also steps over names that were themselves headers: "a", "a", "a (2)" become "a",
    // "a (2)", "a (2) (2)".
    for (int n = 2; taken.contains(candidate); ++n) candidate = h + " (" + std::to_string(n) + ")";
    // Inserted as a copy before the move below empties `candidate`.
    taken.insert(candidate);
    keys.push_back(std::move(candidate));
  }
  return keys;
}

std::vector<double> header_widths(const std::vector<std::string>& headers) {
  std::vector<double> out;
  out.reserve(headers.size());
  // Starting widths in characters plus some room, so "URL" gives 6. The XLSX sink widens them from
  // its first rows.
  for (const auto& h : headers) out.push_back(static_cast<double>(char_count(h)) + 3.0);
  return out;
}

}  // namespace brinvalk::exports::writers
