// Structured data, Open Graph and Twitter card tags, viewport and mobile
// alternate link.
#include <algorithm>
#include <charconv>

#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

using schema_org::SchemaSeverity;

bool is_invalid_json_message(std::string_view message) { return message.starts_with("invalid JSON"); }

// An empty script element is reported as a parse error, but it is no
// structured data: a page holding only such blocks has none.
bool is_empty_block_error(std::string_view error) {
  const auto& empty = core::json::kEmptyJsonLdBlock;
  return error.ends_with(empty) && error.substr(0, error.size() - empty.size()).ends_with(": ");
}

// The numbers of the JSON-LD blocks named in the parser's errors ("JSON-LD
// block N: …"), read once: looking each block up in every error took a page
// of 100,000 broken blocks hours.
std::vector<bool> parser_named_blocks(const std::vector<std::string>& parse_errors, std::size_t blocks) {
  constexpr std::string_view kPrefix = "JSON-LD block ";
  std::vector<bool> named(blocks + 1, false);
  for (const auto& e : parse_errors) {
    if (!e.starts_with(kPrefix)) continue;
    std::size_t n = 0;
    const char* end = e.data() + e.size();
    auto [at, ec] = std::from_chars(e.data() + kPrefix.size(), end, n);
    if (ec == std::errc() && n <= blocks && end - at >= 2 && at[0] == ':' && at[1] == ' ') named[n] = true;
  }
  return named;
}

// A finding's detail: the first texts it shows and how many there were. The
// texts past those are counted, not kept, for a block of a million nodes
// has millions of them.
struct Detail {
  std::vector<std::string> shown;
  std::size_t total = 0;
  template <class MakeText>
  void add(MakeText make) {
    if (shown.size() < kListDetailItems) shown.push_back(make());
    ++total;
  }
  std::string text() const { return list_detail(shown, total); }
};

// Sorts the validator's findings into the three details as they come.
class DetailSink final : public schema_org::IssueSink {
 public:
  Detail parse_errors, errors, warnings;
  bool block_named = false;  // the parser named the current block already

  void add(SchemaSeverity severity, std::string_view subject, std::optional<std::string_view> property,
           std::string_view message) override {
    if (is_invalid_json_message(message)) {
      if (!block_named) parse_errors.add([&] { return std::string(message); });
      return;
    }
    auto text = [&] {
      std::string s(subject);
      if (property) s.append(".").append(*property);
      return s.append(": ").append(message);
    };
    if (severity == SchemaSeverity::Error) errors.add(text);
    else warnings.add(text);
  }
};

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
  DetailSink found;
  for (const auto& e : sd.parse_errors) found.parse_errors.add([&] { return e; });
  const std::vector<bool> named = parser_named_blocks(sd.parse_errors, sd.json_ld.size());
  for (std::size_t i = 0; i < sd.json_ld.size(); ++i) {
    found.block_named = named[i + 1];
    schema_org::validate_json_ld(sd.json_ld[i], found);
  }
  found.block_named = false;
  schema_org::validate_type_names(sd, found);
  if (found.parse_errors.total) push_issue(ctx, "structured_data.parse_errors", found.parse_errors.text());
  if (found.errors.total) push_issue(ctx, "structured_data.validation_errors", found.errors.text());
  if (found.warnings.total) push_issue(ctx, "structured_data.validation_warnings", found.warnings.text());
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
