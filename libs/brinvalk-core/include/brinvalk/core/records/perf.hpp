#pragma once
// What the browser measured on a rendered page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::core {

// Times in milliseconds, sizes in bytes. The timings are absent when the
// browser reported none or no finite non-negative value.
struct PerfMetrics {
  std::optional<std::uint64_t> lcp_ms;
  std::optional<std::string> lcp_element;
  std::optional<double> cls;
  std::optional<std::uint64_t> tbt_ms;
  std::optional<std::uint64_t> fcp_ms;
  std::optional<std::uint64_t> ttfb_ms;
  std::optional<std::uint64_t> dcl_ms;
  std::optional<std::uint64_t> load_ms;
  std::uint64_t transfer_bytes = 0;
  std::uint32_t request_count = 0;
  std::uint64_t js_bytes = 0;
  std::uint64_t css_bytes = 0;
  std::uint64_t img_bytes = 0;
  bool throttled = false;

  bool operator==(const PerfMetrics&) const = default;
};

// One accessibility rule the page violates, as axe-core reported it.
struct AxeViolation {
  std::string id;
  std::string impact;
  std::string help;
  std::string help_url;
  std::vector<std::string> tags;
  std::uint32_t nodes = 0;  // how many elements violate the rule

  bool operator==(const AxeViolation&) const = default;
};

}  // namespace brinvalk::core
