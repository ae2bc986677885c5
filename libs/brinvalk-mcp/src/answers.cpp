/*
 * Turns the outcome of a tool into the text a client receives, and shapes the JSON and messages
 * that go into it. The functions keep no state between calls: they work on their arguments alone,
 * and the two that shorten JSON change the value in place. One chain runs through them:
 * links_page_answer cuts its rows with truncate_json_strings, which leaves each string to
 * cut_text. The others stand alone.
 */
#include "brinvalk/mcp/answers.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <utility>
#include <vector>

namespace brinvalk::mcp {

namespace json = core::json;

// The flag in the result marks an error: a failed outcome passes its text on with it set, and so
// does a value that the writer cannot serialise.
ToolResult to_tool_result(const ToolOutcome& outcome) {
  if (!outcome) return {outcome.error(), true};
  json::Writer w(false);
  w.value(*outcome);
  auto text = w.take();
  if (!text) return {"internal error: could not serialise result: " + text.error().message, true};
  return {std::move(*text), false};
}

// Counts decoded characters, not bytes, so a cut never splits a multi-byte one. The ellipsis comes
// on top of n: "abcd" with n = 3 gives "abc…", with n = 4 it stays as it is.
std::string cut_text(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    core::utf8_next(text, i);
    ++count;
  }
  if (i >= text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out += "\u2026";
  return out;
}

// Shortens only arrays that are members of an object, at any depth. An array at the top or
// directly inside another keeps its length, having no key to name a total after. With n = 2,
// {"a":[1,2,3]} becomes {"a":[1,2],"a_total":3}.
void cap_json_arrays(json::Value& v, std::size_t n) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) cap_json_arrays(e, n);
    return;
  }
  if (!v.is_object()) return;
  // Totals wait here until the loop ends, since adding members to the object while iterating over
  // it could invalidate the iteration.
  std::vector<std::pair<std::string, std::size_t>> totals;
  for (auto& [key, member] : v.as_object()) {
    if (member.is_array() && member.as_array().size() > n) {
      totals.emplace_back(key + "_total", member.as_array().size());
      member.as_array().resize(n);
    }
    // Runs after the resize, so dropped elements are not walked.
    cap_json_arrays(member, n);
  }
  for (auto& [key, total] : totals) v.set(std::move(key), json::Value(total));
}

// Cuts string values at any depth; object keys stay whole.
void truncate_json_strings(json::Value& v, std::size_t n) {
  switch (v.type()) {
    case json::Value::Type::String: {
      auto& s = v.as_string();
      if (s.size() > n) s = cut_text(s, n);  // n bytes hold at most n characters
      return;
    }
    case json::Value::Type::Array:
      for (auto& e : v.as_array()) truncate_json_strings(e, n);
      return;
    case json::Value::Type::Object:
      for (auto& [key, member] : v.as_object()) truncate_json_strings(member, n);
      return;
    default: return;
  }
}

// The kind indexes the table, so its order must match the callers' numbering; a number past the
// end reads as the last entry. Kind 2 with "already running.." gives "conflict: already running."
// and then the hint.
std::string format_tool_error(std::size_t kind, std::string_view message) {
  struct Label {
    std::string_view label, hint;
  };
  static constexpr Label labels[] = {
      {"not found",
       " Hint: crawl ids come from start_crawl/list_crawls (a saved crawl must be loaded with open_crawl first); mirror "
       "job ids come from mirror_site/list_mirrors."},
      {"invalid input", ""},
      {"conflict", " Hint: check the current state with crawl_status or mirror_status and retry."},
      {"I/O error", ""},
      {"storage error", ""},
      {"network error", ""},
      {"configuration error", ""},
      {"rendering error", " Hint: JavaScript rendering needs Chromium; call chromium_status."},
      {"plugin error", ""},
      {"internal error", ""},
  };
  const Label& l = labels[kind < std::size(labels) ? kind : std::size(labels) - 1];
  // A full stop after a URL reads as part of it (and a URL's own final dots
  // would be cut): a message that ends with one stays as it is.
  const std::string_view last_word = message.substr(message.find_last_of(" \t\n") + 1);
  // In a message without white space, npos + 1 wraps to 0, so the whole message counts as the last
  // word.
  const bool ends_with_url = last_word.find("://") != std::string_view::npos;
  if (!ends_with_url)
    while (!message.empty() && message.back() == '.') message.remove_suffix(1);
  std::string text(l.label);
  text += ": ";
  text += message;
  if (!ends_with_url) text += '.';
  text += l.hint;
  return text;
}

// One decimal, halves away from zero: 12.345 gives 12.3.
double round_percent(double v) { return std::round(v * 10.0) / 10.0; }

// The enum's value is the index, so the words must keep the order of its enumerators.
std::string_view crawl_state_word(CrawlStateWord state) {
  static constexpr std::string_view words[] = {"idle", "running", "paused", "analysing", "finished", "failed"};
  return words[static_cast<std::size_t>(state)];
}

std::string_view crawl_status_hint(CrawlStateWord state, bool needs_analysis) {
  // A crawl whose analysis was cut off shows as failed; what it needs is the analysis.
  if (needs_analysis && state != CrawlStateWord::Running && state != CrawlStateWord::Analysing)
    return "crawl data complete but analysis did not finish: call run_analysis";
  switch (state) {
    case CrawlStateWord::Idle: return "idle: resume_crawl continues queued URLs, or the crawl never started";
    case CrawlStateWord::Running:
    case CrawlStateWord::Analysing: return "still working: call crawl_status again (wait_seconds lets the server wait)";
    case CrawlStateWord::Paused: return "paused: resume_crawl continues it";
    case CrawlStateWord::Finished:
      return needs_analysis ? "crawl data complete but analysis did not finish: call run_analysis"
                            : "done: list_issues, query_urls, export";
    case CrawlStateWord::Failed: return "failed: see `error`; resume_crawl may continue it";
  }
  return {};
}

json::Value links_page_answer(std::string_view crawl_id, std::string_view url, std::string_view direction,
                              json::Value::Array rows, std::uint64_t total, std::uint64_t offset) {
  json::Value links(std::move(rows));
  truncate_json_strings(links, 200);
  const std::uint64_t returned = links.as_array().size();
  // next_offset starts as null and stays so on the last page. With total 180, offset 100 and 50
  // rows it becomes 150; offset 150 with 30 rows leaves null.
  json::Value out = json::Value::Object{{"crawl_id", crawl_id}, {"url", url},           {"direction", direction},
                                        {"total", total},       {"offset", offset},     {"returned", returned},
                                        {"next_offset", nullptr}};
  if (offset + returned < total) out.set("next_offset", offset + returned);
  out.set("links", std::move(links));
  return out;
}

// Each character that is no letter, digit, other numeric sign or underscore becomes one hyphen,
// and runs are not merged: "a b/ç" gives "a-b-ç", "a//b" gives "a--b".
std::string sanitize_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = core::utf8_next(text, i);
    if (c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || u_isdigit(static_cast<UChar32>(c)) ||
        u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      out.append(text.substr(start, i - start));
    else
      out += '-';
  }
  return out;
}

// Takes the list by value so that the first match can be moved out; no entry gives nullopt, which
// stays distinct from a count of 0.
std::optional<std::pair<std::string, std::uint64_t>> find_internal_html_count(
    std::vector<std::pair<std::string, std::uint64_t>> counts) {
  for (auto& c : counts)
    if (c.first == "internal.html") return std::move(c);
  return std::nullopt;
}

}  // namespace brinvalk::mcp
