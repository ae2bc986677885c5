#include "brinvalk/mcp/overrides.hpp"

namespace brinvalk::mcp {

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

}  // namespace brinvalk::mcp
