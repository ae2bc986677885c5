#pragma once
// A URL of the bot-hits table as a row of a table file: the columns of the
// Bot hits tab's export, which both backends write for the table's view.
#include <array>
#include <string_view>

#include "brinvalk/export/table.hpp"
#include "brinvalk/store/log/log_tables.hpp"

namespace brinvalk::backend {

inline constexpr std::array<std::string_view, 10> kBotHitHeaders = {
    "URL", "In crawl", "Status", "Indexability", "Hits", "Googlebot", "Other search bots", "AI bots", "Last hit",
    "Errors"};

exports::Row bot_hit_cells(const store::BotUrlRow& row);

}  // namespace brinvalk::backend
