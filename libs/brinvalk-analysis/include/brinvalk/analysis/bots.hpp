#pragma once
// The crawler bots the server-log features know: twelve AI crawlers and
// assistants and four search-engine crawlers, recognised by a product token
// in the User-Agent.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/analysis/log_records.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/robots/robots_txt.hpp"

namespace brinvalk::analysis::logs {

struct BotSpec {
  std::string_view id;     // stored with hits and days
  std::string_view name;   // display name
  std::string_view token;  // searched in User-Agents; the robots.txt user agent
  BotFamily family;
};

// In this order: the first token found in a User-Agent decides.
inline constexpr std::array<BotSpec, 16> kBotCatalogue = {{
    {"gptbot", "GPTBot", "GPTBot", BotFamily::Ai},
    {"oai_searchbot", "OAI-SearchBot", "OAI-SearchBot", BotFamily::Ai},
    {"chatgpt_user", "ChatGPT-User", "ChatGPT-User", BotFamily::Ai},
    {"claudebot", "ClaudeBot", "ClaudeBot", BotFamily::Ai},
    {"anthropic_ai", "Anthropic AI", "anthropic-ai", BotFamily::Ai},
    {"perplexitybot", "PerplexityBot", "PerplexityBot", BotFamily::Ai},
    {"perplexity_user", "Perplexity-User", "Perplexity-User", BotFamily::Ai},
    {"ccbot", "CCBot", "CCBot", BotFamily::Ai},
    {"bytespider", "Bytespider", "Bytespider", BotFamily::Ai},
    {"amazonbot", "Amazonbot", "Amazonbot", BotFamily::Ai},
    {"meta_externalagent", "Meta External Agent", "meta-externalagent", BotFamily::Ai},
    {"duckassistbot", "DuckAssistBot", "DuckAssistBot", BotFamily::Ai},
    {"googlebot", "Googlebot", "Googlebot", BotFamily::Search},
    {"bingbot", "Bingbot", "bingbot", BotFamily::Search},
    {"applebot", "Applebot", "Applebot", BotFamily::Search},
    {"yandexbot", "YandexBot", "YandexBot", BotFamily::Search},
}};

// The tokens ASCII lower-cased, in catalogue order; built once per process.
const std::array<std::string, kBotCatalogue.size()>& lowercase_bot_tokens();

// The catalogue position of the bot a User-Agent names, or none. `buffer` is
// reused across calls for the lower-cased text.
std::optional<std::size_t> classify_user_agent(std::optional<std::string_view> user_agent, std::string& buffer);
const BotSpec* bot_by_id(std::string_view id);
// The bot's name, or the id itself outside the catalogue.
std::string_view bot_display_name(std::string_view id);

// Whether the robots.txt keeps the bot away from the URL. False without a
// robots.txt, without the word "disallow" in it, and for unknown bots.
bool robots_blocks_bot(std::optional<std::string_view> robots_txt, std::string_view bot_id, std::string_view url);

// The same verdicts for many hits against one robots.txt: it is parsed once,
// and the rules of each bot are picked once.
class RobotsVerdicts {
 public:
  explicit RobotsVerdicts(std::optional<std::string_view> robots_txt);
  bool blocks(std::string_view bot_id, std::string_view url);

 private:
  std::unique_ptr<core::robots::RobotsTxt> parsed_;  // null: nothing can be blocked
  std::map<std::string_view, core::robots::RobotsRules> rules_;
};

// (day, catalogue position) -> hits, consumed into rows in key order.
std::vector<BotDay> bot_day_rows(std::map<std::pair<std::int32_t, std::uint8_t>, std::uint64_t>&& days);

// The rows the crawl file keeps for the hits of an import: each bot's family
// and the robots.txt verdict. Fails on a bot id outside the catalogue.
core::Result<std::vector<BotHitRow>> bot_hit_rows(std::vector<BotHit> hits, std::optional<std::string_view> robots_txt);

}  // namespace brinvalk::analysis::logs
