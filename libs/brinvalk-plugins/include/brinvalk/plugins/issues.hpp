#pragma once
// An issue a plugin reported: its id is "plugin.<plugin id>.<issue id>".
#include <cstdint>
#include <optional>
#include <string>

namespace brinvalk::plugins {

struct PluginIssue {
  std::string id;
  std::string description;
  std::string fix;
  std::optional<std::string> detail;
  std::optional<std::string> url;
  std::uint8_t kind = 0;    // 0 error, 1 notice, 2 improvement
  std::uint8_t impact = 1;  // 0 low, 1 medium, 2 high
  bool operator==(const PluginIssue&) const = default;
};

}  // namespace brinvalk::plugins
