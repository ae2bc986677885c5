#pragma once
// The configuration form without widgets: every typed text, the custom rule
// rows and the authentication method. Switches and choices write straight
// into the configuration copy the form edits (the "base"); typed texts are
// read and checked only when the form is applied, all or nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "screens/config/sections.hpp"

namespace brinvalk::desktop::screens::config {

// The 25 typed fields, in the order the form creates them.
enum class Field : std::uint8_t {
  MaxUrls, MaxDepth, MaxRedirects, MaxUrlLength, MaxPageSize, MaxLinks, MaxQueryStrings,
  Threads, MaxRps, Timeout, Retries,
  UserAgent, RobotsToken, Proxy, Headers,
  Include, Exclude, CdnDomains, IssueHide, RemoveParams, RegexReplace,
  ContentInclude, ContentExclude,
  Username, Password,
};
inline constexpr std::size_t kFieldCount = 25;

enum class InputKind : std::uint8_t { Line, Area, Masked };

struct FieldDef {
  std::string_view label_key;   // the row's label ("" for the untranslated "User-Agent")
  InputKind kind;
  int area_rows;                 // visible rows of an area
  std::string_view placeholder;  // a fixed example, or empty
  std::string_view placeholder_key;  // translated when the language changes, or empty
  std::string_view example;      // the "example" argument of placeholder_key
};
const FieldDef& field_def(Field f);

struct SearchRow {
  std::string name;
  std::string pattern;
  bool is_regex = false;
  bool must_contain = true;
};
struct ExtractorRow {
  std::string name;
  std::string expr;
  std::string attribute;
  std::uint8_t kind = 1;  // 0 XPath, 1 CSS path, 2 regex
};
struct ScriptRow {
  std::string name;
  std::string code;
  bool action = false;
};

enum class AuthMethod : std::uint8_t { None = 0, Http = 1, FormLogin = 2 };

struct ConfigFormState {
  std::array<std::string, kFieldCount> texts;
  std::array<std::string, kThresholdCount> thresholds;
  // The texts the form was built with: a number whose text is unchanged
  // keeps its stored value (4 MB shown for 5,000,000 bytes stays 5,000,000).
  std::array<std::string, kFieldCount> initial_texts;
  std::array<std::string, kThresholdCount> initial_thresholds;
  std::vector<SearchRow> searches;
  std::vector<ExtractorRow> extractors;
  std::vector<ScriptRow> scripts;
  AuthMethod auth = AuthMethod::None;

  std::string& text(Field f) { return texts[static_cast<std::size_t>(f)]; }
  const std::string& text(Field f) const { return texts[static_cast<std::size_t>(f)]; }
};

// The form's texts and rows for a configuration.
ConfigFormState form_from_config(const core::CrawlConfig& config);

// The configuration the form stands for: `base` (the configuration copy with
// the switches and choices) with every typed field read back and checked, or
// the first error text in the form's fixed order. Reads the state only.
tl::expected<core::CrawlConfig, std::string> config_from_form(const ConfigFormState& state,
                                                              const core::CrawlConfig& base);

// Rules <-> rows.
std::vector<SearchRow> search_rows(const std::vector<core::CustomSearch>& searches);
std::vector<ExtractorRow> extractor_rows(const std::vector<core::CustomExtractor>& extractors);
std::vector<ScriptRow> script_rows(const std::vector<core::CustomScript>& scripts);
// Rows with a blank pattern, expression or code are left out; a blank script
// name becomes "script N", N the row's 1-based position (left-out rows count).
std::vector<core::CustomSearch> search_rows_to_records(const std::vector<SearchRow>& rows);
std::vector<core::CustomExtractor> extractor_rows_to_records(const std::vector<ExtractorRow>& rows);
std::vector<core::CustomScript> script_rows_to_records(const std::vector<ScriptRow>& rows);

// Removes row `index`; an index past the end (a stale click) changes nothing.
template <class Row>
bool remove_row(std::vector<Row>& rows, std::size_t index) {
  if (index >= rows.size()) return false;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace brinvalk::desktop::screens::config
