#pragma once
// The texts of the compare screen without Qt: picker labels, change texts
// and how a handed-over crawl is found in the list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::desktop::screens::compare {

// "<start URL without trailing slashes>  ·  <created>".
std::vector<std::string> crawl_choice_labels(const std::vector<backend::CrawlHistoryRow>& crawls);
// The label of one change code; unknown codes with underscores as spaces.
std::string change_label(std::string_view code);
enum class ChangeTone : std::uint8_t { Removed, New, Changed };
struct ChangeText {
  std::string text;
  ChangeTone tone;
};
// "Removed", "New" (exactly), else the comma list as labels joined by ", ".
ChangeText change_text(std::string_view what);
// The first entry whose id, name or path is `key`, or whose file name without its
// extension is.
std::optional<std::size_t> find_crawl_entry(const std::vector<backend::CrawlHistoryRow>& crawls, std::string_view key);

}  // namespace brinvalk::desktop::screens::compare
