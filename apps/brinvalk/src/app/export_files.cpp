/*
 * Maps an export format to its extension and builds on that one mapping the hint's translation
 * key, the completed save path and both suggested names. A new format needs a case in
 * export_extension and a hint translation whose key ends in the same extension.
 */
#include "app/export_files.hpp"

#include "brinvalk/export/writers.hpp"
#include "i18n/translate.hpp"
#include "labels/user_folders.hpp"

namespace brinvalk::desktop::app {

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xlsx: return "xlsx";
    case ExportFormat::Json: return "json";
    case ExportFormat::Ndjson: return "ndjson";
    case ExportFormat::Xml: return "xml";
    case ExportFormat::Csv: break;
  }
  return "csv";
}

std::string export_format_hint(ExportFormat format) {
  return i18n::translate_key("app.export.format.hint." + std::string(export_extension(format)));
}

std::string with_export_extension(const std::filesystem::path& path, ExportFormat format) {
  std::string text = path.string();
  const auto name = path.filename().string();
  if (!name.empty() && name != "." && name != "..") {
    const auto dot = name.rfind('.');
    // The name's own ending wins over the chosen format: "a.json" stays as it is even for Xlsx. A
    // dot in first place does not count, so ".csv" becomes ".csv.csv" for Csv.
    if (dot != std::string::npos && dot > 0 && exports::writers::parse_export_format(name.substr(dot + 1)))
      return text;
  }
  return text + "." + std::string(export_extension(format));
}

std::string tab_export_file_name(std::string_view tab, ExportFormat format) {
  std::string stem(tab);
  for (char& c : stem)
    if (c == '_') c = '-';
  return "brinvalk-" + stem + "." + std::string(export_extension(format));
}

std::string suggested_export_name(std::string_view stem, ExportFormat format) {
  std::string s(stem);
  for (char& c : s)
    if (c == '.') c = '-';
  return "brinvalk-" + s + "." + std::string(export_extension(format));
}

std::filesystem::path export_start_folder() { return labels::user_download_folder(); }

}  // namespace brinvalk::desktop::app
