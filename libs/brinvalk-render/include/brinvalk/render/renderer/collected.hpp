#pragma once
// What a page's DevTools events leave behind while it renders, and the
// page results derived from it: console lines and performance metrics.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/perf.hpp"

namespace brinvalk::render {

enum class ConsoleLevel : std::uint8_t { Debug, Log, Info, Warning, Error };
enum class ConsoleSource : std::uint8_t { Console, Exception, Network, Security, Browser };

struct ConsoleEntry {
  ConsoleLevel level = ConsoleLevel::Log;
  ConsoleSource source = ConsoleSource::Console;
  std::string text;
  std::optional<std::string> url;
  std::optional<std::uint32_t> line;    // zero-based
  std::optional<std::uint32_t> column;  // zero-based
};

struct JsErrorEntry {
  std::string message;
  std::optional<std::string> stack;
  std::optional<std::string> url;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
};

struct RequestEntry {
  std::string url;
  std::string method;
  std::string resource_type;
  std::optional<std::uint16_t> status;
  std::optional<std::string> mime_type;
  bool blocked = false;
  std::optional<std::string> failed;
  bool from_cache = false;
  std::optional<std::uint64_t> encoded_bytes;
  std::optional<std::string> document_url;
};

struct LoadTimings {
  std::uint64_t navigation_ms = 0;  // until the navigation was answered
  std::uint64_t load_ms = 0;        // the load event, from the navigation's start
  std::uint64_t wait_ms = 0;        // the settle wait after it
  std::uint64_t total_ms = 0;       // the whole render
};

struct CollectedPage {
  std::string final_url;
  bool js_redirect = false;
  std::optional<std::uint16_t> document_status;
  std::vector<RequestEntry> requests;
  std::vector<ConsoleEntry> console;
  std::vector<JsErrorEntry> js_errors;
  std::optional<core::json::Value> vitals;
  // How many of `requests` there were when the vitals were taken: what the
  // audit and the screenshot load afterwards is not the page's weight.
  std::optional<std::size_t> measured_requests;
  LoadTimings timings;
  bool throttled = false;
};

namespace collect {
// "[warning] text (url:10:5)"; exceptions are labelled "exception".
std::string console_line(const ConsoleEntry& entry);
// Nothing without vitals or with an "error" member.
std::optional<core::PerfMetrics> perf_metrics(const CollectedPage& page);
}  // namespace collect

}  // namespace brinvalk::render

BRINVALK_JSON_ENUM(brinvalk::render::ConsoleLevel, "ConsoleLevel", "debug", "log", "info", "warning", "error")
BRINVALK_JSON_ENUM(brinvalk::render::ConsoleSource, "ConsoleSource", "console", "exception", "network", "security",
                   "browser")
BRINVALK_JSON_RECORD(brinvalk::render::ConsoleEntry)
BRINVALK_JSON_RECORD(brinvalk::render::JsErrorEntry)
BRINVALK_JSON_RECORD(brinvalk::render::RequestEntry)
BRINVALK_JSON_RECORD(brinvalk::render::LoadTimings)
