#pragma once
// A plugin's declaration: id, name, the columns it fills, its settings and
// its tab. Read from a leading `//!` TOML comment block or from the value a
// `manifest()` function returns, then validated. Every function is pure and
// answers the first failing rule's text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/json/value.hpp"

namespace brinvalk::plugins {

template <class T>
using Expected = tl::expected<T, std::string>;

enum class SettingType : std::uint8_t { Bool, Number, Text, Select };
enum class ColumnType : std::uint8_t { Text, Number, Bool, Url };

std::string_view setting_type_word(SettingType t);
std::string_view column_type_word(ColumnType t);

struct ColumnSpec {
  std::string id;
  std::string label;
  ColumnType type = ColumnType::Text;
  bool operator==(const ColumnSpec&) const = default;
};

struct SettingSpec {
  std::string id;
  std::string label;
  SettingType type = SettingType::Text;
  core::json::Value default_value;
  std::string description;
  std::vector<std::string> options;
  std::optional<double> min;
  std::optional<double> max;
  bool operator==(const SettingSpec&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version = "0.1.0";
  std::string description;
  std::string author;
  std::optional<std::string> tab_title;
  std::vector<ColumnSpec> columns;
  std::vector<SettingSpec> settings;
  bool operator==(const Manifest&) const = default;
};

// JSON object forms as the command line lists them.
core::json::Value column_to_json(const ColumnSpec& c);
core::json::Value setting_to_json(const SettingSpec& s);

namespace manifest {

std::string default_version();
bool is_valid_id(std::string_view id, bool hyphens);
// The TOML text of the comment block; none when the script does not open with one.
std::optional<std::string> extract_comment_block(std::string_view script);
// Errors carry the line, the quoted line with a caret, and the description.
Expected<Manifest> parse_toml(std::string_view toml);
Expected<Manifest> from_json(const core::json::Value& value);
Expected<Manifest> validate(Manifest m);

}  // namespace manifest

namespace context {
Expected<core::json::Value> validate_setting(const SettingSpec& spec, const core::json::Value& value);
}  // namespace context

}  // namespace brinvalk::plugins
