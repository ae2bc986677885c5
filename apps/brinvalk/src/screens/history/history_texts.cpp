/*
 * Turns the plain fields of a history row into display strings and measures two columns from those
 * same strings, so a width follows what a cell shows. The functions keep no state.
 */
#include "screens/history/history_texts.hpp"

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/screen_lists.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

// Callers pass remainders below 60, so one leading zero is enough: 5 gives "05", 52 stays "52".
std::string two_digits(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string short_id(std::string_view id) {
  std::size_t chars = 0;
  // Counts lead bytes and cuts at the eleventh, so a UTF-8 sequence is not split: 10 characters
  // come back whole, 11 become 10 and the ellipsis.
  for (std::size_t i = 0; i < id.size(); ++i) {
    if ((static_cast<unsigned char>(id[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == 10) return std::string(id.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(id);
}

std::string duration_text(std::optional<std::uint64_t> secs) {
  if (!secs) return {};
  // 3725 s gives h 1, m 125 / 60 = 2 and s 5. Zero seconds gives "0:00", unlike an unknown
  // duration.
  const auto h = *secs / 3600, m = *secs % 3600 / 60, s = *secs % 60;
  if (h == 0) return std::to_string(m) + ":" + two_digits(s);
  return std::to_string(h) + ":" + two_digits(m) + ":" + two_digits(s);
}

std::string urls_text(std::uint64_t pages) {
  return i18n::translate_with_args("history.urls", pages, {{"n", i18n::format_count(pages)}});
}

std::string_view state_key(backend::CrawlState state) {
  using S = backend::CrawlState;
  switch (state) {
    case S::Idle: return "history.state.idle";
    case S::Running: return "history.state.running";
    case S::Paused: return "history.state.paused";
    case S::Analysing: return "history.state.analysing";
    case S::Finished: return "history.state.finished";
    case S::Failed: return "history.state.failed";
  }
  // Reached only by a value outside the named states; it reads as idle.
  return "history.state.idle";
}

std::string name_and_url_label(const backend::CrawlHistoryRow& row) { return row.name + " \u2014 " + row.start_url; }

std::string path_line(const backend::CrawlHistoryRow& row) { return row.created + "  \u00b7  " + row.location; }

float urls_column_width(const std::vector<backend::CrawlHistoryRow>& rows, std::string_view header) {
  std::vector<std::string> texts;
  for (const auto& r : rows) texts.push_back(urls_text(r.pages));
  return label_column_width(texts, header);
}

float health_width(const std::vector<backend::CrawlHistoryRow>& rows, std::string_view header) {
  std::vector<std::optional<std::uint8_t>> scores;
  for (const auto& r : rows) scores.push_back(r.health);
  return label_column_width(health_texts(scores), header);
}

}  // namespace brinvalk::desktop::screens::history
