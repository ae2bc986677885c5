#include "app/export_files.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "brinvalk/export/writers.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto h = env("HOME")) return std::filesystem::path(*h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs: "$HOME/Downloads" or an absolute path.
std::optional<std::filesystem::path> download_folder(const std::optional<std::filesystem::path>& home) {
  std::filesystem::path config;
  if (auto c = env("XDG_CONFIG_HOME")) config = *c;
  else if (home) config = *home / ".config";
  else return std::nullopt;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(kKey)) continue;
    std::string v = line.substr(kKey.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.starts_with("$HOME")) {
      if (!home) return std::nullopt;
      v = home->string() + v.substr(5);
    }
    if (v.empty() || v.front() != '/') return std::nullopt;
    return std::filesystem::path(v);
  }
  return std::nullopt;
}

}  // namespace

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
  return s + "." + std::string(export_extension(format));
}

std::filesystem::path export_start_folder() {
  const auto home = home_folder();
  if (auto d = download_folder(home)) return *d;
  if (home) return *home;
  if (auto t = env("TMPDIR")) return *t;
  return "/tmp";
}

}  // namespace brinvalk::desktop::app
