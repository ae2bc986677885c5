#pragma once
// What the SERP screen computes from texts and widths, without Qt.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::desktop::screens::serp {

struct Limits {
  float title;
  float description;
  int card_width;
};
Limits limits(bool mobile);

// The host of a typed URL (its third "/" segment); the example domain when
// the text has fewer than two "/".
std::string host_line(std::string_view url);
// The display URL's path pieces after the host, two at most, joined by " › ".
std::string path_line(std::string_view display_url);
// The URL from the first "/" after its host on; the whole URL otherwise.
std::string address_text(std::string_view url);

enum class Tone : std::uint8_t { Normal, Warning, Danger, Success };
Tone title_width_tone(float px);
Tone description_width_tone(float px);
// The meter's fill: over the limit danger, under 35 % of it warning.
Tone meter_tone(float width, float limit);
std::size_t character_count(std::string_view text);

struct SerpRow {
  std::string url;
  std::string title;
  float title_px = 0;
  float desc_px = 0;
};
// HTML pages only (records without parsed data are skipped); stored widths
// where the crawl has them, else the estimate at 20 and 14 px.
std::vector<SerpRow> page_width_rows(const std::vector<core::PageRecord>& records);

}  // namespace brinvalk::desktop::screens::serp
