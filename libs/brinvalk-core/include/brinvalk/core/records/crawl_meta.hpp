#pragma once
// Small records a crawl file keeps beside its pages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::core {

enum class CrawlState : std::uint8_t { Idle, Running, Paused, Analysing, Finished, Failed };

struct HealthRecord {
  std::uint8_t score = 0;  // percent of pages without errors
  std::uint64_t pages = 0;
  std::uint64_t pages_with_errors = 0;

  bool operator==(const HealthRecord&) const = default;
};

struct SiteFacts {
  std::string origin;  // scheme, host and port, no path
  std::optional<std::string> robots_txt;
  std::uint16_t llms_txt_status = 0;

  bool operator==(const SiteFacts&) const = default;
};

// The imported column a crawl uses as its priority.
struct ImportPriority {
  std::string source;
  std::string column;

  bool operator==(const ImportPriority&) const = default;
};

// A reason for a recommended page, resting on a quote of its published card.
struct Reason {
  std::string text;
  std::string quote;

  bool operator==(const Reason&) const = default;
};

struct Recommendation {
  std::string url;
  std::vector<Reason> reasons;

  bool operator==(const Recommendation&) const = default;
};

}  // namespace brinvalk::core
