/*
 * Checks how crawler user agents map to catalogue ids, how robots.txt text decides whether a bot
 * may fetch a URL, and how log counts and hits become rows. Bots are compared by id, while the day
 * counts are keyed by catalogue index, so the tests also depend on the catalogue's order. Each
 * verdict case runs through both the free function and a RobotsVerdicts object, which have to
 * agree.
 */
#include "brinvalk/analysis/bots.hpp"

#include <gtest/gtest.h>

namespace brinvalk::analysis::logs {
namespace {

std::optional<std::string_view> bot_of(std::optional<std::string_view> ua) {
  std::string buffer;
  const auto i = classify_user_agent(ua, buffer);
  // The classifier yields an index into the catalogue, or nothing. The returned view comes from
  // the catalogue entry, not from buffer, which ends with this call.
  return i ? std::optional(kBotCatalogue[*i].id) : std::nullopt;
}

TEST(Bots, Classification) {
  // Matching ignores case, and a longer token is not taken for a shorter one: "Applebot-Extended"
  // is not applebot. Some extra tokens cancel a match, as "Google-Extended" does beside
  // "Googlebot", while "ChatGPT-User" leaves GPTBot recognised.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
       "gptbot"},
      {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "googlebot"},
      {"Googlebot-Image/1.0", "googlebot"},
      {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "bingbot"},
      {"Applebot-Extended/0.1", std::nullopt},
      {"Mozilla/5.0 (compatible; Applebot/0.1)", "applebot"},
      {"Googlebot Google-Extended", std::nullopt},
      {"meta-externalagent/1.1", "meta_externalagent"},
      {"ANTHROPIC-AI", "anthropic_ai"},
      {"Claude-User/1.0", std::nullopt},
      {"PerplexityBot Perplexity-User", "perplexitybot"},
      {"ChatGPT-User GPTBot", "gptbot"},
      {"Mozilla/5.0 (Windows NT 10.0)", std::nullopt},
  };
  for (const auto& [ua, id] : cases) EXPECT_EQ(bot_of(ua), id) << ua;
  EXPECT_EQ(bot_of(std::nullopt), std::nullopt);

  EXPECT_EQ(lowercase_bot_tokens().front(), "gptbot");
  // Pins a position in the token list, so reordering the catalogue can break it. The token has a
  // hyphen where the id has an underscore.
  EXPECT_EQ(lowercase_bot_tokens()[10], "meta-externalagent");
  EXPECT_EQ(bot_display_name("anthropic_ai"), "Anthropic AI");
  EXPECT_EQ(bot_display_name("somebot"), "somebot");
  // Lookup by id is case-sensitive, unlike the matching of user agents.
  EXPECT_EQ(bot_by_id("GPTBOT"), nullptr);
}

TEST(Bots, RobotsVerdicts) {
  const std::string_view gpt_only = "User-agent: GPTBot\nDisallow: /\n\nUser-agent: *\nAllow: /\n";
  struct Case {
    std::optional<std::string_view> robots;
    std::string_view bot, url;
    bool blocked;
  };
  const Case cases[] = {
      {gpt_only, "gptbot", "https://s.test/a", true},
      {gpt_only, "claudebot", "https://s.test/a", false},
      {"User-agent: *\nAllow: /\n", "gptbot", "https://s.test/a", false},
      {"USER-AGENT: *\nDISALLOW: /private\n", "googlebot", "https://s.test/private/x", true},
      {"USER-AGENT: *\nDISALLOW: /private\n", "googlebot", "https://s.test/public", false},
      {"User-agent: bingbot\nDisallow: /*.pdf$\n", "bingbot", "https://s.test/f.pdf", true},
      {"", "gptbot", "https://s.test/a", false},
      {"  \n", "gptbot", "https://s.test/a", false},
      {std::nullopt, "gptbot", "https://s.test/a", false},
      {gpt_only, "unknown", "https://s.test/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(robots_blocks_bot(c.robots, c.bot, c.url), c.blocked) << c.bot << " " << c.url;
    RobotsVerdicts verdicts(c.robots);
    EXPECT_EQ(verdicts.blocks(c.bot, c.url), c.blocked) << c.bot << " " << c.url;
  }
}

TEST(Bots, DayRowsAndHitRows) {
  EXPECT_TRUE(bot_day_rows({}).empty());
  // Keys are day and catalogue index. The rows follow the map's order, day first and then index,
  // so on day 20 index 12 (googlebot) precedes 14 (applebot).
  std::map<std::pair<std::int32_t, std::uint8_t>, std::uint64_t> days = {{{20, 14}, 1}, {{19, 12}, 2}, {{20, 12}, 3}};
  EXPECT_EQ(bot_day_rows(std::move(days)),
            (std::vector<BotDay>{{19, "googlebot", 2}, {20, "googlebot", 3}, {20, "applebot", 1}}));
  EXPECT_EQ(day_text(0), "1970-01-01");
  EXPECT_EQ(day_text(19789), "2024-03-07");

  std::vector<BotHit> hits(2);
  hits[0].url = "https://s.test/private";
  hits[0].bot_id = "gptbot";
  hits[1].url = "https://s.test/private";
  hits[1].bot_id = "googlebot";
  const auto rows = bot_hit_rows(hits, "User-agent: GPTBot\nDisallow: /private\n");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].family, BotFamily::Ai);
  EXPECT_TRUE((*rows)[0].robots_blocked);
  EXPECT_EQ((*rows)[1].family, BotFamily::Search);
  EXPECT_FALSE((*rows)[1].robots_blocked);

  // One unknown id fails the whole call, even though the first hit is still valid.
  hits[1].bot_id = "somebot";
  EXPECT_EQ(bot_hit_rows(hits, std::nullopt).error().display(),
            "log import: the reader returned the unknown bot 'somebot'");
}

}  // namespace
}  // namespace brinvalk::analysis::logs
