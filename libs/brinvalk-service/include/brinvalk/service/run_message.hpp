// The message a successful scheduled run stores. The stored text stays
// English (the command line and MCP show it as it is); the desktop reads its
// facts back to show them in the user's language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brinvalk::service::scheduler {

struct CrawlRunMessage {
  std::string crawl_id;
  std::uint64_t exports = 0;       // export files, not changes.json
  std::vector<std::string> notes;  // texts of failed imports, in order
  bool operator==(const CrawlRunMessage&) const = default;
};

struct MirrorRunMessage {
  std::string job_id;
  bool operator==(const MirrorRunMessage&) const = default;
};

using RunMessage = std::variant<CrawlRunMessage, MirrorRunMessage>;

// "crawl <id> finished, <n> export file(s)" and a "; <note>" per note, or
// "mirror <id> completed".
std::string run_message_text(const RunMessage& message);

// The facts of a text made by run_message_text; none for any other text.
std::optional<RunMessage> read_run_message(std::string_view text);

}  // namespace brinvalk::service::scheduler
