/*
 * Recognises bots by their User-Agent, decides whether robots.txt blocks them from a URL, and
 * builds the rows for bot days and bot hits. The catalogue ties these together:
 * classify_user_agent returns an index into it, bot_day_rows turns such indexes back into ids, and
 * the robots checks start from an id looked up by bot_by_id. Reordering the catalogue changes the
 * indexes and which bot wins when several tokens match.
 */
#include "brinvalk/analysis/bots.hpp"

#include <cstdio>

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::logs {
namespace {

bool may_block(std::optional<std::string_view> robots_txt) {
  if (!robots_txt || core::trim_unicode_ws(*robots_txt).empty()) return false;
  // Without a disallow rule nothing is blocked; skip parsing.
  return core::ascii_lowercase(*robots_txt).find("disallow") != std::string::npos;
}

}  // namespace

std::string_view family_word(BotFamily family) { return family == BotFamily::Ai ? "ai" : "search"; }

std::string day_text(std::int32_t day) {
  std::int64_t y;
  unsigned m, d;
  core::civil_from_days(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

// Built once, on the first call, and kept in catalogue order, so an index into this array is also
// an index into kBotCatalogue.
const std::array<std::string, kBotCatalogue.size()>& lowercase_bot_tokens() {
  static const auto tokens = [] {
    std::array<std::string, kBotCatalogue.size()> out;
    for (std::size_t i = 0; i < kBotCatalogue.size(); ++i) out[i] = core::ascii_lowercase(kBotCatalogue[i].token);
    return out;
  }();
  return tokens;
}

// The buffer is the caller's, so its memory can be reused from line to line; its old content is
// dropped. A missing User-Agent is searched as an empty text.
std::optional<std::size_t> classify_user_agent(std::optional<std::string_view> user_agent, std::string& buffer) {
  buffer.clear();
  if (user_agent) {
    buffer.reserve(user_agent->size());
    for (char c : *user_agent) buffer.push_back(core::ascii_lower(c));
  }
  // Opt-out tokens: Applebot-Extended is not the search bot Applebot.
  if (buffer.find("google-extended") != std::string::npos || buffer.find("applebot-extended") != std::string::npos)
    return std::nullopt;
  const auto& tokens = lowercase_bot_tokens();
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (buffer.find(tokens[i]) != std::string::npos) return i;
  return std::nullopt;
}

const BotSpec* bot_by_id(std::string_view id) {
  for (const auto& bot : kBotCatalogue)
    if (bot.id == id) return &bot;
  return nullptr;
}

// An unknown id is returned as it came, so the view then lives only as long as the caller's text.
std::string_view bot_display_name(std::string_view id) {
  const BotSpec* bot = bot_by_id(id);
  return bot ? bot->name : id;
}

// Parses the text again on each call that gets past the checks; RobotsVerdicts parses once and
// suits many URLs.
bool robots_blocks_bot(std::optional<std::string_view> robots_txt, std::string_view bot_id, std::string_view url) {
  const BotSpec* bot = bot_by_id(bot_id);
  if (!bot || !may_block(robots_txt)) return false;
  return !core::robots::parse_robots_for(*robots_txt, bot->token).allowed(url);
}

// Without a possible block parsed_ stays null, and blocks() answers false for any URL.
RobotsVerdicts::RobotsVerdicts(std::optional<std::string_view> robots_txt) {
  if (may_block(robots_txt))
    parsed_ = std::make_unique<core::robots::RobotsTxt>(core::robots::RobotsTxt::parse(*robots_txt));
}

bool RobotsVerdicts::blocks(std::string_view bot_id, std::string_view url) {
  const BotSpec* bot = bot_by_id(bot_id);
  if (!bot || !parsed_) return false;
  // Rules are worked out on a bot's first URL and reused after that. The key is the catalogue's
  // id, which does not depend on the caller's view.
  auto it = rules_.find(bot->id);
  if (it == rules_.end()) it = rules_.emplace(bot->id, parsed_->rules_for(bot->token)).first;
  return !it->second.allowed(url);
}

std::vector<BotDay> bot_day_rows(std::map<std::pair<std::int32_t, std::uint8_t>, std::uint64_t>&& days) {
  std::vector<BotDay> rows;
  rows.reserve(days.size());
  while (!days.empty()) {
    // Taking nodes out one by one frees the map while the rows grow. Rows come out by day, then by
    // catalogue index; an index outside the catalogue makes at() throw.
    auto node = days.extract(days.begin());
    rows.push_back({node.key().first, std::string(kBotCatalogue.at(node.key().second).id), node.mapped()});
  }
  return rows;
}

core::Result<std::vector<BotHitRow>> bot_hit_rows(std::vector<BotHit> hits,
                                                  std::optional<std::string_view> robots_txt) {
  RobotsVerdicts verdicts(robots_txt);
  std::vector<BotHitRow> rows;
  rows.reserve(hits.size());
  for (auto& hit : hits) {
    const BotSpec* bot = bot_by_id(hit.bot_id);
    // One unknown id fails the whole call, and the rows built so far are dropped.
    if (!bot)
      return tl::unexpected(
          core::CoreError::other("log import: the reader returned the unknown bot '" + hit.bot_id + "'"));
    // Must come before the push below, which moves the hit and its URL away.
    const bool blocked = verdicts.blocks(bot->id, hit.url);
    rows.push_back({std::move(hit), bot->family, blocked});
  }
  return rows;
}

}  // namespace brinvalk::analysis::logs
