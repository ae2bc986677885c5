#pragma once
// The JSON forms that only the command line prints: the error object, the
// doctor report, the filter catalogue listing, the snippet preview and the
// MCP client snippets of `serve`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/serp.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::cli::forms {

struct ErrorBody {
  std::optional<std::string> kind;  // the service error's kind name
  std::string message;
};
struct ErrorObject {
  ErrorBody error;
};

struct DoctorReport {
  std::string version;
  std::string os;
  std::string arch;
  std::string data_dir;
  bool data_dir_exists = false;
  bool data_dir_writable = false;
  std::optional<std::string> write_error;
  std::optional<std::uint64_t> crawls;
  std::optional<std::uint64_t> plugins;
  std::optional<std::uint64_t> schedules;
  std::optional<bool> mcp_enabled;
  std::optional<std::uint16_t> mcp_port;
  std::optional<core::json::Value> chromium;  // the Chromium status, when it is known
};

struct FilterInfo {
  std::string id;
  std::string filter;
  std::optional<std::string> kind;
  std::optional<std::string> impact;
  bool is_issue = false;
  std::string description;
};
struct TabInfo {
  std::string tab;
  std::string label;
  std::vector<FilterInfo> filters;
};

// One AI-client connection snippet in the `serve` report.
struct ClientSnippetForm {
  std::string label;
  std::string text;
};

}  // namespace brinvalk::cli::forms

BRINVALK_JSON_RECORD(brinvalk::cli::forms::ErrorBody)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::ErrorObject)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::DoctorReport)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::FilterInfo)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::TabInfo)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::ClientSnippetForm)
BRINVALK_JSON_RECORD(brinvalk::analysis::serp::SerpPreview)
