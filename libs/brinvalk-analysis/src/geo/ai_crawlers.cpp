#include "brinvalk/analysis/ai_crawlers.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::geo {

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
  for (const auto& crawler : kAiCrawlers) out.push_back({crawler, parsed.rules_for(crawler.user_agent)});
  return out;
}

}  // namespace brinvalk::analysis::geo
