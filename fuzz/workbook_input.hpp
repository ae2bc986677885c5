#pragma once
// Fuzz input for the workbook readers. Input that starts as a ZIP file is the
// workbook file itself; any other input holds the texts of the archive's
// members in a fixed order (each cut as FuzzedDataProvider's random-length
// strings are: a backslash escapes the next byte, a lone one ends the text),
// which are stored uncompressed into a fresh archive, so that mutations reach
// the readers' own parsing rather than ZIP checksums. The workbook is then
// read whole, every sheet, as list-mode crawls and data import read it.
#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"
#include "temp_file.hpp"

namespace fuzz {

// Opens a workbook and reads its first sheets whole, as the importers do.
inline void read_workbook(const std::filesystem::path& path, brinvalk::core::sheets::WorkbookFormat format) {
  namespace sheets = brinvalk::core::sheets;
  auto book = sheets::open_workbook_as(path, format);
  if (!book) return;
  const auto names = (*book)->sheet_names();
  for (std::size_t s = 0; s < names.size() && s < 8; ++s) {
    auto cells = (*book)->read_cells(s);
    if (!cells) continue;
    for (const auto& c : *cells) (void)sheets::cell_text(c.value);
    (void)sheets::used_range_rows(*cells);
  }
}

inline void read_workbook_input(const std::uint8_t* data, std::size_t size, std::string_view extension,
                                std::initializer_list<const char*> members) {
  namespace sheets = brinvalk::core::sheets;
  const auto path = temp_dir() / ("input." + std::string(extension));
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("PK\x03\x04")) {
    write_temp(bytes, extension);
  } else {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < members.size(); ++i) texts.push_back(in.ConsumeRandomLengthString(size));
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return;
    std::size_t i = 0;
    for (const char* name : members) {
      const auto& text = texts[i++];
      if (text.empty()) continue;  // an empty text leaves the member out
      zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
      const zip_int64_t at = src ? zip_file_add(z, name, src, ZIP_FL_OVERWRITE) : -1;
      if (at < 0) {
        if (src) zip_source_free(src);
        continue;
      }
      zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) {
      zip_discard(z);
      return;
    }
  }
  read_workbook(path, *sheets::format_of_extension(extension));
}

}  // namespace fuzz
