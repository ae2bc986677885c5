#pragma once
// The URL detail panel's bot-hit rows: one per bot that requested the URL,
// its hits split by response class, under a header of the same widths.
#include <QWidget>
#include <cstddef>
#include <vector>

#include "brinvalk/core/records/bot_hits.hpp"

namespace brinvalk::desktop::screens::crawl {

// The widths of the Hits column and of each status column: 60 and 44 px, or
// wider where the largest count of `hits` needs it.
struct BotHitColumns {
  int hits = 60;
  int status = 44;
};
BotHitColumns url_bot_hit_columns(const std::vector<core::BotHit>& hits);

// "Bot", "Hits", "2xx" … "5xx", "Last access".
QWidget* url_bot_hit_header(const BotHitColumns& columns, QWidget* parent);
// Row `i` of `rows`; every row but the last has a bottom border.
QWidget* url_bot_hit_row(std::size_t i, const core::BotHit& hit, std::size_t rows, const BotHitColumns& columns,
                         QWidget* parent);

}  // namespace brinvalk::desktop::screens::crawl
