/*
 * Holds the screen's rules that need no widget: the limits per device, the cutting of URLs into
 * display lines, the tones for pixel widths, and the turning of page records into table rows. The
 * functions keep no state, so their results depend on the arguments.
 */
#include "screens/serp/serp_texts.hpp"

#include "labels/text_width.hpp"

namespace brinvalk::desktop::screens::serp {
namespace {

constexpr std::string_view kExampleHost = "www.example.com";
constexpr std::string_view kSeparator = " \u203a ";

// Keeps empty pieces, so "a//b" split by "/" gives "a", "" and "b", and an empty text gives one
// empty piece. The separator must not be empty, or start would stop advancing and the loop would
// not end.
std::vector<std::string_view> split(std::string_view text, std::string_view by) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(by, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + by.size();
  }
}

}  // namespace

Limits limits(bool mobile) { return mobile ? Limits{580, 680, 390} : Limits{561, 985, 660}; }

std::string host_line(std::string_view url) {
  const auto parts = split(url, "/");
  if (parts.size() < 3) return std::string(kExampleHost);
  return std::string(parts[2]);
}

std::string path_line(std::string_view display_url) {
  const auto parts = split(display_url, kSeparator);
  std::string out;
  // Skips piece 0, the host, and takes at most two more: a host followed by a, b and c gives a and
  // b.
  for (std::size_t i = 1; i < parts.size() && i <= 2; ++i) {
    if (i > 1) out += kSeparator;
    out += parts[i];
  }
  return out;
}

std::string address_text(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto rest = url.substr(scheme + 3);
  if (const auto again = rest.find("://"); again != std::string_view::npos) rest = rest.substr(0, again);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(url);
  // From that "/" on, path and query, in the URL itself.
  return std::string(url.substr(scheme + 3 + slash));
}

Tone title_width_tone(float px) {
  if (px > 561) return Tone::Danger;
  if (px > 0 && px < 200) return Tone::Warning;
  // A missing title is worse than a short one: 0 gives Danger, 150 Warning and 200 Normal. A
  // description of width 0 gets Warning below.
  if (px == 0) return Tone::Danger;
  return Tone::Normal;
}

Tone description_width_tone(float px) {
  if (px > 985) return Tone::Danger;
  if (px < 400) return Tone::Warning;
  return Tone::Normal;
}

Tone meter_tone(float width, float limit) {
  if (width > limit) return Tone::Danger;
  // For a limit of 561 the border is 196.35, so 196 warns and 197 succeeds.
  if (width < 0.35f * limit) return Tone::Warning;
  return Tone::Success;
}

std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that do not continue a UTF-8 sequence, so "é", two bytes long, counts as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<SerpRow> page_width_rows(const std::vector<core::PageRecord>& records) {
  std::vector<SerpRow> out;
  for (const auto& r : records) {
    if (!r.data) continue;
    SerpRow row;
    row.url = r.url;
    row.title = r.data->titles.empty() ? std::string() : r.data->titles.front();
    const std::string desc = r.data->meta_descriptions.empty() ? std::string() : r.data->meta_descriptions.front();
    // A width stored in the record wins, even 0; the estimate fills in when there is none. Its
    // sizes, 20 and 14, match the fonts of the preview's title and description.
    row.title_px = r.title_px ? static_cast<float>(*r.title_px) : ui::estimate_text_width(row.title, 20);
    row.desc_px = r.desc_px ? static_cast<float>(*r.desc_px) : ui::estimate_text_width(desc, 14);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace brinvalk::desktop::screens::serp
