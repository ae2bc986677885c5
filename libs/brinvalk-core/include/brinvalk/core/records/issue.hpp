#pragma once
#include <optional>
#include <string>

namespace brinvalk::core {

// One finding of one page: an id of the issue catalogue (or of a plugin),
// the page's URL and an optional detail text.
struct Issue {
  std::string issue_id;
  std::string url;
  std::optional<std::string> detail;

  bool operator==(const Issue&) const = default;
};

}  // namespace brinvalk::core
