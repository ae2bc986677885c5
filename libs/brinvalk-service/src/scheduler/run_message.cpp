/*
 * Turns the outcome of a run into one line of text and reads such a line back into its parts. The
 * format strings in run_message_text repeat the wording of the constants that the reader matches,
 * so the two must change together, and a new wording leaves lines written before it unreadable.
 * Text that doesn't fit gives no value rather than a partly filled message.
 */
#include "brinvalk/service/run_message.hpp"

#include <fmt/format.h>

#include <charconv>

namespace brinvalk::service::scheduler {

namespace {

constexpr std::string_view kCrawl = "crawl ";
constexpr std::string_view kFinished = " finished, ";
constexpr std::string_view kExports = " export file(s)";
constexpr std::string_view kNote = "; ";
constexpr std::string_view kMirror = "mirror ";
constexpr std::string_view kCompleted = " completed";

bool plain_id(std::string_view id) { return !id.empty() && id.find(' ') == std::string_view::npos; }

// Gets the text after "crawl ". For "ab finished, 3 export file(s); x; y" the id is ab, exports is
// 3 and the notes are x and y.
std::optional<RunMessage> read_crawl(std::string_view rest) {
  auto at = rest.find(kFinished);
  if (at == std::string_view::npos || !plain_id(rest.substr(0, at))) return std::nullopt;
  CrawlRunMessage out;
  out.crawl_id = std::string(rest.substr(0, at));
  rest.remove_prefix(at + kFinished.size());
  // from_chars stops at the first character that is not part of the number and reports overflow
  // through ec, so a count too large for the field rejects the whole line.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out.exports);
  if (ec != std::errc{} || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.starts_with(kExports)) return std::nullopt;
  rest.remove_prefix(kExports.size());
  while (!rest.empty()) {
    if (!rest.starts_with(kNote)) return std::nullopt;
    rest.remove_prefix(kNote.size());
    auto next = rest.find(kNote);
    out.notes.emplace_back(rest.substr(0, next));
    // The separator stays at the front of rest, because the next turn of the loop checks for it
    // and strips it.
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
  }
  return out;
}

}  // namespace

std::string run_message_text(const RunMessage& message) {
  if (const auto* m = std::get_if<MirrorRunMessage>(&message)) return fmt::format("mirror {} completed", m->job_id);
  const auto& c = std::get<CrawlRunMessage>(message);
  auto text = fmt::format("crawl {} finished, {} export file(s)", c.crawl_id, c.exports);
  for (const auto& note : c.notes) text += fmt::format("; {}", note);
  return text;
}

std::optional<RunMessage> read_run_message(std::string_view text) {
  if (text.starts_with(kCrawl)) return read_crawl(text.substr(kCrawl.size()));
  if (text.starts_with(kMirror) && text.ends_with(kCompleted)) {
    auto id = text.substr(kMirror.size(), text.size() - kMirror.size() - kCompleted.size());
    if (plain_id(id)) return MirrorRunMessage{std::string(id)};
  }
  return std::nullopt;
}

}  // namespace brinvalk::service::scheduler
