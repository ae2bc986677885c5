#include "brinvalk/service/data_dir.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/user_data_dir.hpp"

namespace brinvalk::service::settings {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The pointer's path, trimmed; none when missing, unreadable, not UTF-8 or
// blank. A relative path is taken from the pointer's own folder, so that
// every program names the same folder whatever its working folder.
std::optional<std::filesystem::path> read_pointer() {
  const auto pointer = data_dir_pointer_path();
  auto text = core::read_regular_file(pointer);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto trimmed = core::trim_unicode_ws(*text);
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path dir{std::string(trimmed)};
  if (dir.is_relative()) dir = (pointer.parent_path() / dir).lexically_normal();
  return dir;
}

}  // namespace

std::filesystem::path default_data_dir() { return core::user_data_dir() / "Brinvalk"; }

std::filesystem::path data_dir_pointer_path() { return default_data_dir() / "data_dir.txt"; }

std::filesystem::path configured_data_dir() { return read_pointer().value_or(default_data_dir()); }

std::filesystem::path resolve_data_dir() {
  if (auto v = env("BRINVALK_DATA_DIR")) return *v;
  return configured_data_dir();
}

}  // namespace brinvalk::service::settings
