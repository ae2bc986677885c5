/*
 * Builds the refusal texts for free-form override objects and for values that still hold a masked
 * secret. An empty string or nullopt means nothing was found, so the result has to be tested
 * before it is used as an error.
 */
#include "brinvalk/mcp/overrides.hpp"

#include "brinvalk/core/config/secrets.hpp"

namespace brinvalk::mcp {

// Unknown keys keep the iteration order of `overrides`, while the valid names are sorted. With
// valid fields b and a and an override c, the text ends in "field(s): c. Valid fields: a, b".
std::string unknown_fields_text(std::string_view type_name, const core::json::Value& form,
                                const JsonObject& overrides) {
  std::string unknown;
  for (const auto& [key, value] : overrides) {
    if (form.find(key)) continue;
    if (!unknown.empty()) unknown += ", ";
    unknown += key;
  }
  if (unknown.empty()) return {};
  std::vector<std::string> keys;
  for (const auto& [key, value] : form.as_object()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  std::string text = "unknown " + std::string(type_name) + " field(s): " + unknown + ". Valid fields: ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) text += ", ";
    text += keys[i];
  }
  return text;
}

// The mask itself is quoted, so the sender can recognise which value to replace.
std::optional<std::string> masked_secret_refusal(const core::CrawlConfig& config) {
  auto left = core::masked_secret_left(config);
  if (!left) return std::nullopt;
  return "the configuration holds " + std::string(core::kSecretMask) + " in place of " + *left +
         " (get_config masks secrets): send the real value";
}

std::optional<std::string> masked_secret_refusal(const core::MirrorOptions& options) {
  auto left = core::masked_secret_left(options);
  if (!left) return std::nullopt;
  return "the mirror options hold " + std::string(core::kSecretMask) + " in place of " + *left +
         " (mirror jobs are shown with their secrets masked): send the real value";
}

}  // namespace brinvalk::mcp
