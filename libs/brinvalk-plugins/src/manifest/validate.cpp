// The comment block, id rules, manifest validation and the setting check.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "manifest/record_reader.hpp"

namespace brinvalk::plugins {

// Indexes by enumerator value, the reverse of read_enum. The order must match SettingType and the
// `words` array in read_setting, or a type would be written under another type's name.
std::string_view setting_type_word(SettingType t) {
  static constexpr std::string_view words[] = {"bool", "number", "text", "select"};
  return words[static_cast<int>(t)];
}

// Same rule as setting_type_word, against ColumnType and the words in read_column. The two orders
// differ: "bool" is 2 here and 0 there.
std::string_view column_type_word(ColumnType t) {
  static constexpr std::string_view words[] = {"text", "number", "bool", "url"};
  return words[static_cast<int>(t)];
}

core::json::Value column_to_json(const ColumnSpec& c) {
  core::json::Value::Object o;
  o.emplace_back("id", c.id);
  o.emplace_back("label", c.label);
  o.emplace_back("type", column_type_word(c.type));
  return o;
}

// Uses the key names that read_setting reads, and writes every key. An unset bound becomes null,
// which read_optional_number takes as no bound.
core::json::Value setting_to_json(const SettingSpec& s) {
  core::json::Value::Object o;
  o.emplace_back("id", s.id);
  o.emplace_back("label", s.label);
  o.emplace_back("type", setting_type_word(s.type));
  o.emplace_back("default", s.default_value);
  o.emplace_back("description", s.description);
  core::json::Value::Array options;
  for (const auto& opt : s.options) options.emplace_back(opt);
  o.emplace_back("options", std::move(options));
  o.emplace_back("min", s.min ? core::json::Value(*s.min) : core::json::Value());
  o.emplace_back("max", s.max ? core::json::Value(*s.max) : core::json::Value());
  return o;
}

namespace {

// 10 as "10", 0.5 as "0.5": plain decimal, no exponent.
std::string bound_text(double v) {
  // Enough for any finite double in fixed form: the largest has 309 digits, and the smallest need
  // some 330 to 350 characters. That is why the error code of to_chars is not looked at.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

namespace manifest {

std::string default_version() { return "0.1.0"; }

// Compares bytes with ASCII ranges, so the locale plays no part and non-ASCII letters fail. "a-b"
// passes only with `hyphens`; "_a" fails either way, since the first character must be a letter or
// digit.
bool is_valid_id(std::string_view id, bool hyphens) {
  if (id.empty() || id.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id[0])) return false;
  for (char c : id)
    if (!lower_or_digit(c) && c != '_' && !(hyphens && c == '-')) return false;
  return true;
}

// Collects the first run of `//!` lines, with the marker taken off. Only blank lines may come
// before it; a script that starts with code gives nullopt.
std::optional<std::string> extract_comment_block(std::string_view script) {
  std::string block;
  bool seen = false;
  std::size_t pos = 0;
  while (pos <= script.size()) {
    if (pos == script.size()) break;
    auto end = script.find('\n', pos);
    std::string_view line = script.substr(pos, end == std::string_view::npos ? script.size() - pos : end - pos);
    pos = end == std::string_view::npos ? script.size() : end + 1;
    // For files with CRLF line ends; otherwise the return would stay at the end of the content.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Leading Unicode white space only; trailing white space stays content.
    auto trimmed_full = core::trim_unicode_ws(line);
    // trim_unicode_ws cuts both ends, so only its start is used, as an offset into `line`. An
    // all-blank line is handled apart, with no pointer arithmetic on an empty result.
    std::string_view trimmed =
        trimmed_full.empty() ? std::string_view() : line.substr(static_cast<std::size_t>(trimmed_full.data() - line.data()));
    // Blank lines are skipped only before the block. After the first `//!` line a blank one ends
    // it.
    if (!seen && trimmed.empty()) continue;
    if (trimmed.size() >= 3 && trimmed.substr(0, 3) == "//!") {
      seen = true;
      auto content = trimmed.substr(3);
      // One space at most is removed, so deeper indentation stays: `//!   x` gives two spaces and
      // x.
      if (!content.empty() && content[0] == ' ') content.remove_prefix(1);
      block.append(content);
      // One output line for each `//!` line, even an empty one, so line n of the block is its nth
      // comment line.
      block += '\n';
      continue;
    }
    break;
  }
  if (!seen) return std::nullopt;
  return block;
}

// Takes the manifest by value and returns it completed, with empty labels and null defaults filled
// in. The first broken rule ends the check.
Expected<Manifest> validate(Manifest m) {
  if (!is_valid_id(m.id, true)) return tl::unexpected(fmt::format("id '{}' must match [a-z0-9][a-z0-9_-]{{0,63}}", m.id));
  if (core::trim_unicode_ws(m.name).empty()) return tl::unexpected(std::string("name must not be empty"));
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    auto& c = m.columns[i];
    if (!is_valid_id(c.id, false))
      return tl::unexpected(fmt::format("column id '{}' must match [a-z0-9][a-z0-9_]{{0,63}}", c.id));
    // Looks only at earlier columns, which is enough to find every pair once.
    for (std::size_t j = 0; j < i; ++j)
      if (m.columns[j].id == c.id) return tl::unexpected(fmt::format("duplicate column id '{}'", c.id));
    if (c.label.empty()) c.label = c.id;
  }
  for (std::size_t i = 0; i < m.settings.size(); ++i) {
    auto& s = m.settings[i];
    if (!is_valid_id(s.id, false))
      return tl::unexpected(fmt::format("setting id '{}' must match [a-z0-9][a-z0-9_]{{0,63}}", s.id));
    for (std::size_t j = 0; j < i; ++j)
      if (m.settings[j].id == s.id) return tl::unexpected(fmt::format("duplicate setting id '{}'", s.id));
    if (s.label.empty()) s.label = s.id;
    // Must come before the defaults are filled in: front() on an empty list is undefined.
    if (s.type == SettingType::Select && s.options.empty())
      return tl::unexpected(fmt::format("select setting '{}' needs options", s.id));
    // A filled-in default is checked like a given one. A number setting with min 1 and no default
    // gets 0 and fails with "must be >= 1".
    if (s.default_value.is_null()) {
      switch (s.type) {
        case SettingType::Bool: s.default_value = false; break;
        case SettingType::Number: s.default_value = 0; break;
        case SettingType::Text: s.default_value = ""; break;
        case SettingType::Select: s.default_value = s.options.front(); break;
      }
    }
    auto checked = context::validate_setting(s, s.default_value);
    if (!checked) return tl::unexpected("default of " + checked.error());
    s.default_value = std::move(*checked);
  }
  if (m.tab_title && core::trim_unicode_ws(*m.tab_title).empty())
    return tl::unexpected(std::string("tab_title must not be empty"));
  return m;
}

}  // namespace manifest

namespace context {

// Returns the value as given, with no conversion, so an integer stays an integer even though the
// bounds are compared as doubles.
Expected<core::json::Value> validate_setting(const SettingSpec& spec, const core::json::Value& value) {
  switch (spec.type) {
    case SettingType::Bool:
      if (!value.is_bool()) return tl::unexpected(fmt::format("'{}' expects a boolean", spec.id));
      return value;
    case SettingType::Number: {
      if (!value.is_number()) return tl::unexpected(fmt::format("'{}' expects a number", spec.id));
      double v = value.as_double();
      // Both bounds are inclusive: with min 0.5, 0.5 passes and 0.4 fails.
      if (spec.min && *spec.min > v) return tl::unexpected(fmt::format("'{}' must be >= {}", spec.id, bound_text(*spec.min)));
      if (spec.max && v > *spec.max) return tl::unexpected(fmt::format("'{}' must be <= {}", spec.id, bound_text(*spec.max)));
      return value;
    }
    case SettingType::Text:
      if (!value.is_string()) return tl::unexpected(fmt::format("'{}' expects a string", spec.id));
      return value;
    case SettingType::Select: {
      if (!value.is_string()) return tl::unexpected(fmt::format("'{}' expects a string", spec.id));
      for (const auto& o : spec.options)
        if (o == value.as_string()) return value;
      // The closing bracket is in the format string below, which gives `'size' must be one of
      // ["s", "m"]`.
      std::string list = "[";
      for (std::size_t i = 0; i < spec.options.size(); ++i)
        list += (i ? ", " : "") + manifest::reader::quoted(spec.options[i]);
      return tl::unexpected(fmt::format("'{}' must be one of {}]", spec.id, list));
    }
  }
  return value;
}

}  // namespace context
}  // namespace brinvalk::plugins
