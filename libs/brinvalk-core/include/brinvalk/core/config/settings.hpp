#pragma once
// The program-wide settings (settings.json), shared by both programs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brinvalk/core/config/schedule.hpp"

namespace brinvalk::core {

struct LightTheme {
  bool operator==(const LightTheme&) const = default;
};
struct DarkTheme {
  bool operator==(const DarkTheme&) const = default;
};
// light, dark, or a custom theme file.
using SettingsTheme = std::variant<LightTheme, DarkTheme, std::filesystem::path>;

struct McpSettings {
  bool enabled = false;  // the desktop program serves MCP over HTTP
  std::uint16_t port = 8765;
  std::optional<std::string> token;                 // bearer token; made on first need
  std::optional<std::filesystem::path> import_dir;  // imports only from inside it
  bool operator==(const McpSettings&) const = default;
};

struct CliSettings {
  bool enabled = false;  // off: brinvalk-cli refuses its commands
  bool operator==(const CliSettings&) const = default;
};

struct Settings {
  SettingsTheme theme = DarkTheme{};
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> chromium_dir;  // none: "chromium" in the data directory
  std::optional<std::string> default_profile;
  std::vector<std::string> issue_exclude_patterns;
  std::vector<Schedule> schedules;
  McpSettings mcp;
  CliSettings cli;
  std::vector<std::filesystem::path> recent_crawls;  // newest first, at most 20
  std::vector<std::string> disabled_plugins;
  std::optional<std::filesystem::path> cli_path;  // none: brinvalk-cli beside the running program
  std::optional<std::string> language;
  bool operator==(const Settings&) const = default;
};

// The settings a missing, unreadable or reset file gives, and from which a
// stored file takes every key it lacks.
Settings default_settings();

}  // namespace brinvalk::core

template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::SettingsTheme> {
  static constexpr std::string_view words[] = {"light", "dark", "custom"};
  static constexpr VariantKind kinds[] = {VariantKind::Unit, VariantKind::Unit, VariantKind::Newtype};
};

BRINVALK_JSON_VARIANT(brinvalk::core::SettingsTheme)
BRINVALK_JSON_RECORD(brinvalk::core::McpSettings)
BRINVALK_JSON_RECORD(brinvalk::core::CliSettings)
BRINVALK_JSON_RECORD(brinvalk::core::Settings)
