#pragma once
// Turning tool answers into MCP tool results, and shortening large answers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include <tl/expected.hpp>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::mcp {

// What a tool body ends with: its answer, or a text for the model.
using ToolOutcome = tl::expected<core::json::Value, std::string>;

// The one text item of a tools/call result.
struct ToolResult {
  std::string text;
  bool is_error = false;
};

// The answer as compact JSON, or the error text with is_error set. An answer
// that cannot be written (a non-finite number) is an error too.
ToolResult to_tool_result(const ToolOutcome& outcome);

// The failure text of a service error: its kind's label, ": ", the message
// with one final full stop and, for three kinds, a hint naming the tool that
// repairs the situation. `kind` is the service error kind's value (NotFound 0
// … Internal 9), so that this library needs no service at run time.
std::string format_tool_error(std::size_t kind, std::string_view message);
template <class ServiceError>
std::string format_tool_error(const ServiceError& e) {
  return format_tool_error(static_cast<std::size_t>(e.kind), e.message);
}

// The answer record as a JSON value.
template <class T>
ToolOutcome json_tool_result(const T& answer) {
  auto v = core::json::to_value(answer);
  if (!v) return tl::unexpected("internal error: could not serialise result: " + v.error().message);
  return std::move(*v);
}

// The first n characters (Unicode scalar values) and "…" when the text is longer.
std::string cut_text(std::string_view text, std::size_t n);
// Every array that is an object member's value keeps n elements; the member
// "<key>_total" records the length it had (added at the end, or replaced in place).
void cap_json_arrays(core::json::Value& v, std::size_t n);
// Every string longer than n characters is cut by cut_text; keys are kept.
void truncate_json_strings(core::json::Value& v, std::size_t n);

// A share rounded to one decimal place, half away from zero (12.25 → 12.3).
double round_percent(double v);

// The one-line advice of a crawl status answer: which tool to call next.
enum class CrawlStateWord : std::uint8_t { Idle, Running, Paused, Analysing, Finished, Failed };
std::string_view crawl_state_word(CrawlStateWord state);
std::string_view crawl_status_hint(CrawlStateWord state, bool needs_analysis);

// One page of a page's links: rows as written, strings cut at 200 characters,
// "next_offset" null on the last page.
core::json::Value links_page_answer(std::string_view crawl_id, std::string_view url, std::string_view direction,
                                    core::json::Value::Array rows, std::uint64_t total, std::uint64_t offset);

// Each character that is not a letter, digit or "_" becomes "-" (default export file names).
std::string sanitize_name_part(std::string_view text);

// The count of "internal.html" among a crawl's filter counts.
std::optional<std::pair<std::string, std::uint64_t>> find_internal_html_count(
    std::vector<std::pair<std::string, std::uint64_t>> counts);

// A tab, bulk export or report name given as free text: trimmed, then matched
// exactly; otherwise "invalid <label> '<given>'. Valid values: a, b, …".
template <class E>
tl::expected<E, std::string> parse_choice(std::string_view label, std::string_view given) {
  auto read = core::json::from_value<E>(core::json::Value(core::trim_unicode_ws(given)));
  if (read) return *read;
  std::string text = "invalid " + std::string(label) + " '" + std::string(given) + "'. Valid values: ";
  bool first = true;
  for (auto w : core::json::EnumInfo<E>::words) {
    if (!first) text += ", ";
    text += w;
    first = false;
  }
  return tl::unexpected(std::move(text));
}

}  // namespace brinvalk::mcp
