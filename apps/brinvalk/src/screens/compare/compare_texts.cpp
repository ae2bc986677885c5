/*
 * Makes the texts that the pickers and the change column show, and finds a crawl from a loose key.
 * The functions hold no state and read the current language at each call.
 */
#include "screens/compare/compare_texts.hpp"

#include <filesystem>

#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"

namespace brinvalk::desktop::screens::compare {

std::vector<std::string> crawl_choice_labels(const std::vector<backend::CrawlHistoryRow>& crawls) {
  std::vector<std::string> out;
  for (const auto& c : crawls) {
    std::string_view url = c.start_url;
    while (url.ends_with('/')) url.remove_suffix(1);
    out.push_back(std::string(url) + "  \u00b7  " + c.created);
  }
  // Two crawls of one site started in the same minute would read alike: those
  // name their crawl id too.
  std::vector<bool> twin(out.size(), false);
  // All pairs are compared before any id is added. Adding ids in the same pass would alter the
  // first label of three equal ones before the third was compared with it.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t j = i + 1; j < out.size(); ++j)
      if (out[i] == out[j]) twin[i] = twin[j] = true;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (twin[i]) out[i] += "  \u00b7  " + crawls[i].id;
  return out;
}

std::string change_label(std::string_view code) { return i18n::compare_change_label(code); }

// Takes the raw change value of a row. "Removed" and "New" stand for the whole URL; anything else
// is read as a list of codes and gets the Changed tone.
ChangeText change_text(std::string_view what) {
  if (what == "Removed") return {i18n::translate_key("compare.changes.removed"), ChangeTone::Removed};
  if (what == "New") return {i18n::translate_key("compare.changes.new"), ChangeTone::New};
  std::string text;
  // For "a,b" the first pass takes the part from 0 to the comma at 1 and sets start to 2; the
  // second finds no comma, adds ", " and the rest, and stops. An empty value still makes one pass,
  // with an empty code.
  std::size_t start = 0;
  while (true) {
    const auto comma = what.find(',', start);
    if (start > 0) text += ", ";
    text += change_label(what.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return {text, ChangeTone::Changed};
}

// All four comparisons are made for one row before the next, so an earlier row that matches by
// file name wins over a later one that matches by id.
std::optional<std::size_t> find_crawl_entry(const std::vector<backend::CrawlHistoryRow>& crawls, std::string_view key) {
  for (std::size_t i = 0; i < crawls.size(); ++i) {
    const auto& c = crawls[i];
    if (c.id == key || c.name == key || c.path == key || std::filesystem::path(c.path).stem().string() == key)
      return i;
  }
  return std::nullopt;
}

}  // namespace brinvalk::desktop::screens::compare
