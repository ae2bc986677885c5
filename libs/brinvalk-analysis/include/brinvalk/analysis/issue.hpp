#pragma once
// One finding or filter membership of one page.
#include <optional>
#include <string>

namespace brinvalk::analysis {

struct Issue {
  std::string issue_id;               // a catalogue id, or one a plugin defined
  std::string url;                    // the page record's url, exactly
  std::optional<std::string> detail;  // what the rule measured; the store writes absent as ""

  bool operator==(const Issue&) const = default;
};

}  // namespace brinvalk::analysis
