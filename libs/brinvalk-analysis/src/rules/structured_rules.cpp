// Structured data, Open Graph and Twitter card tags, viewport and mobile
// alternate link.
#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

using schema_org::SchemaIssue;
using schema_org::SchemaSeverity;

std::string issue_text(const SchemaIssue& i) {
  std::string s = i.subject;
  if (i.property) s.append(".").append(*i.property);
  return s.append(": ").append(i.message);
}

bool is_invalid_json_message(const std::string& message) { return message.starts_with("invalid JSON"); }

// An empty script element is reported as a parse error, but it is no
// structured data: a page holding only such blocks has none.
bool is_empty_block_error(std::string_view error) {
  const auto& empty = core::json::kEmptyJsonLdBlock;
  return error.ends_with(empty) && error.substr(0, error.size() - empty.size()).ends_with(": ");
}

bool parser_named_block(const std::vector<std::string>& parse_errors, std::size_t number) {
  const std::string prefix = fmt::format("JSON-LD block {}: ", number);
  return std::any_of(parse_errors.begin(), parse_errors.end(), [&](const auto& e) { return e.starts_with(prefix); });
}

}  // namespace

void check_structured_data_rules(RuleContext& ctx, const core::PageData& data) {
  const core::StructuredData& sd = data.structured;
  const bool json_ld = std::any_of(sd.json_ld.begin(), sd.json_ld.end(), [](const auto& b) { return !is_blank(b); });
  const bool microdata = !sd.microdata_types.empty(), rdfa = !sd.rdfa_types.empty();
  if (json_ld) push_issue(ctx, "structured_data.json_ld");
  if (microdata) push_issue(ctx, "structured_data.microdata");
  if (rdfa) push_issue(ctx, "structured_data.rdfa");
  const bool unreadable = std::any_of(sd.parse_errors.begin(), sd.parse_errors.end(),
                                      [](const auto& e) { return !is_empty_block_error(e); });
  if (json_ld || microdata || rdfa || !sd.types.empty() || unreadable)
    push_issue(ctx, "structured_data.contains");
  else
    push_issue(ctx, "structured_data.missing");

  // A block the parser could not read is already named in its errors
  // ("JSON-LD block N: …"); the validator's "invalid JSON" line for the same
  // block would say it a second time.
  std::vector<SchemaIssue> found;
  for (std::size_t i = 0; i < sd.json_ld.size(); ++i) {
    const bool named = parser_named_block(sd.parse_errors, i + 1);
    for (auto& issue : schema_org::validate_json_ld(sd.json_ld[i]))
      if (!named || !is_invalid_json_message(issue.message)) found.push_back(std::move(issue));
  }
  schema_org::validate_type_names(sd, found);
  std::vector<std::string> parse_errors(sd.parse_errors), errors, warnings;
  for (const auto& i : found) {
    if (is_invalid_json_message(i.message)) parse_errors.push_back(i.message);
    if (i.severity == SchemaSeverity::Error && !is_invalid_json_message(i.message)) errors.push_back(issue_text(i));
    if (i.severity == SchemaSeverity::Warning) warnings.push_back(issue_text(i));
  }
  if (!parse_errors.empty()) push_issue(ctx, "structured_data.parse_errors", list_detail(parse_errors));
  if (!errors.empty()) push_issue(ctx, "structured_data.validation_errors", list_detail(errors));
  if (!warnings.empty()) push_issue(ctx, "structured_data.validation_warnings", list_detail(warnings));
}

void check_social_rules(RuleContext& ctx, const core::PageData& data) {
  if (data.og.empty()) {
    push_issue(ctx, "social.no_open_graph");
  } else {
    static constexpr std::pair<std::string_view, std::string_view> kRequired[] = {
        {"og:title", "social.og_missing_title"},
        {"og:description", "social.og_missing_description"},
        {"og:image", "social.og_missing_image"},
        {"og:url", "social.og_missing_url"},
    };
    for (const auto& [key, id] : kRequired) {
      const std::string* v = data.og.find(key);
      if (!v || is_blank(*v)) push_issue(ctx, id);
    }
  }
  const std::string* card = data.twitter.find("twitter:card");
  if (!card) {
    push_issue(ctx, "social.no_twitter_card");
  } else {
    const std::string c = core::ascii_lowercase(trimmed(*card));
    if (c != "summary" && c != "summary_large_image" && c != "app" && c != "player")
      push_issue(ctx, "social.twitter_invalid_card", c);
  }
}

void check_mobile_rules(RuleContext& ctx, const core::PageData& data) {
  if (!data.viewport || is_blank(*data.viewport)) {
    push_issue(ctx, "mobile.missing_viewport");
  } else {
    const std::string v = core::ascii_lowercase(trimmed(*data.viewport));
    const std::string compact = text::remove_white_space(v);
    if (compact.find("width=device-width") == std::string::npos) push_issue(ctx, "mobile.invalid_viewport", v);
    std::string_view rest = compact;
    for (;;) {
      const auto sep = rest.find_first_of(";,");
      const std::string_view part = rest.substr(0, sep);
      if (const auto eq = part.find('='); eq != std::string_view::npos) {
        const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
        bool disables = key == "user-scalable" && (value == "no" || value == "0" || value == "false");
        if (key == "maximum-scale")
          if (const auto scale = parse_decimal(value)) disables = *scale < 2;
        if (disables) {
          push_issue(ctx, "accessibility.zoom_disabled", v);
          break;
        }
      }
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 1);
    }
  }
  const bool mobile_alt = std::any_of(data.links.begin(), data.links.end(),
                                      [](const core::Link& l) { return l.kind == core::LinkKind::MobileAlt; });
  if (mobile_alt) push_issue(ctx, "mobile.alternate_link");
}

}  // namespace brinvalk::analysis::rules
