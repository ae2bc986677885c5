/*
 * Works out which robots.txt rules apply to each listed AI crawler and marks the crawlers that
 * share a rule set. The result follows the order of kAiCrawlers, or is empty when the text is
 * absent, blank or holds no "disallow" in any letter case.
 */
#include "brinvalk/analysis/ai_crawlers.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::geo {
namespace {

// Compares the rules position by position, so the same rules in another order count as different.
bool same_rules(const core::robots::RobotsRules& a, const core::robots::RobotsRules& b) {
  const auto& x = a.rules();
  const auto& y = b.rules();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i].allow != y[i].allow || x[i].pattern != y[i].pattern) return false;
  return true;
}

}  // namespace

const AiCrawler kAiCrawlers[14] = {
    {"geo.bot_gptbot", "GPTBot"},
    {"geo.bot_oai_searchbot", "OAI-SearchBot"},
    {"geo.bot_chatgpt_user", "ChatGPT-User"},
    {"geo.bot_claudebot", "ClaudeBot"},
    {"geo.bot_anthropic_ai", "anthropic-ai"},
    {"geo.bot_perplexitybot", "PerplexityBot"},
    {"geo.bot_perplexity_user", "Perplexity-User"},
    {"geo.bot_google_extended", "Google-Extended"},
    {"geo.bot_ccbot", "CCBot"},
    {"geo.bot_bytespider", "Bytespider"},
    {"geo.bot_amazonbot", "Amazonbot"},
    {"geo.bot_applebot_extended", "Applebot-Extended"},
    {"geo.bot_meta_externalagent", "meta-externalagent"},
    {"geo.bot_duckassistbot", "DuckAssistBot"},
};

std::vector<AiCrawlerRules> ai_crawler_robots(std::optional<std::string_view> robots_txt) {
  std::vector<AiCrawlerRules> out;
  if (!robots_txt || core::trim_unicode_ws(*robots_txt).empty()) return out;
  if (core::ascii_lowercase(*robots_txt).find("disallow") == std::string::npos) return out;  // nothing can be blocked
  const auto parsed = core::robots::RobotsTxt::parse(*robots_txt);
  for (const auto& crawler : kAiCrawlers) {
    auto rules = parsed.rules_for(crawler.user_agent);
    // An entry starts as its own group and joins an earlier one only if that entry heads a group.
    // If the first and third rule sets match, same_as reads 0, 1, 0.
    std::size_t same_as = out.size();
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].same_as == i && same_rules(out[i].rules, rules)) {
        same_as = i;
        break;
      }
    out.push_back({crawler, std::move(rules), same_as});
  }
  return out;
}

}  // namespace brinvalk::analysis::geo
