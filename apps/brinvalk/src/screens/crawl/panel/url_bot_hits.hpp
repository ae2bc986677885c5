#pragma once
// The URL detail panel's bot-hit rows: one per bot that requested the URL,
// its hits split by response class, under a header of the same widths.
#include <QWidget>
#include <cstddef>

#include "brinvalk/core/records/bot_hits.hpp"

namespace brinvalk::desktop::screens::crawl {

// "Bot", "Hits", "2xx" … "5xx", "Last access".
QWidget* url_bot_hit_header(QWidget* parent);
// Row `i` of `rows`; every row but the last has a bottom border.
QWidget* url_bot_hit_row(std::size_t i, const core::BotHit& hit, std::size_t rows, QWidget* parent);

}  // namespace brinvalk::desktop::screens::crawl
