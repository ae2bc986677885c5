#pragma once
// The fixed limits of the plugin runtime, filled once by the service and
// copied into every loaded plugin and plugin context.
#include <chrono>
#include <cstdint>

namespace brinvalk::plugins {

struct PluginLimits {
  std::chrono::nanoseconds page_hook_time = std::chrono::milliseconds(500);
  std::chrono::nanoseconds other_hook_time = std::chrono::seconds(120);
  std::uint64_t page_hook_ops = 1'000'000;
  std::uint64_t other_hook_ops = 200'000'000;  // also the engine's own cap per run
  std::uint64_t call_depth = 16;
  std::uint64_t expr_depth = 64;            // Lua's parser limit stands in for both depths
  std::uint64_t fn_expr_depth = 32;
  std::uint64_t string_size = 1'048'576;
  std::uint64_t array_size = 100'000;
  std::uint64_t map_size = 10'000;
  std::uint64_t page_object_limit = 200'000;
  std::uint64_t state_size = 1'048'576;
  std::uint64_t script_size = 524'288;
  std::uint64_t hook_issues = 100;
  std::uint64_t tab_rows = 100'000;
  std::uint64_t regex_size = 262'144;
  std::uint64_t log_capacity = 200;
  std::uint32_t failure_threshold = 20;  // 0: never switched off
};

}  // namespace brinvalk::plugins
