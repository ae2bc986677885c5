#include <algorithm>

#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::store {

using core::unexpected;

// Ids beyond this are always asked of the file (bounds the map to 32 MiB).
constexpr std::int64_t kKnownIdLimit = std::int64_t{1} << 28;

namespace {

// A list's start URLs, up to millions, come in pieces that all wait at the
// first depth; three statements per piece, where one URL at a time took three
// per URL.
bool one_start_depth(const std::vector<FrontierEntry>& entries) {
  return entries.size() > 1 &&
         std::all_of(entries.begin(), entries.end(), [](const FrontierEntry& e) { return e.depth == 0; });
}

std::string json_url_list(const std::vector<FrontierEntry>& entries) {
  std::string list = "[";
  for (const auto& e : entries) {
    if (list.size() > 1) list += ',';
    core::json::append_escaped(list, e.url);
  }
  list += ']';
  return list;
}

}  // namespace

// The same rows as one entry at a time: URL ids in list order, a URL already
// waiting or crawled not queued again, one waiting deeper moved up.
core::Status CrawlStore::enqueue_start_rows(const std::vector<FrontierEntry>& entries, std::uint64_t& added,
                                            std::vector<std::int64_t>& asked) {
  const std::string urls = json_url_list(entries);
  const sqlite::StaticText list{urls};
  if (auto st = writer_.execute(
          "INSERT INTO urls(url) SELECT value FROM json_each(?1) WHERE true ON CONFLICT(url) DO NOTHING", list);
      !st)
    return st;
  auto insert = writer_.cached(
      "INSERT OR IGNORE INTO frontier(url_id,depth,state)\n"
      "                     SELECT u.id,0,0 FROM json_each(?1) j JOIN urls u ON u.url=j.value\n"
      "                      WHERE NOT EXISTS (SELECT 1 FROM pages WHERE id=u.id)\n"
      "                     RETURNING url_id");
  if (!insert) return unexpected(std::move(insert.error()));
  if (auto b = insert->bind(1, list); !b) return b;
  if (auto st = insert->each([&](const sqlite::Row& r) -> core::Status {
        auto id = r.int64(0);
        if (!id) return unexpected(std::move(id.error()));
        asked.push_back(*id);
        ++added;
        return {};
      });
      !st)
    return st;
  return writer_.execute(
      "UPDATE frontier SET depth=0 WHERE state=0 AND depth>0\n"
      "                     AND url_id IN (SELECT u.id FROM json_each(?1) j JOIN urls u ON u.url=j.value)",
      list);
}

core::Status CrawlStore::enqueue_rows(const std::vector<FrontierEntry>& entries, std::uint64_t& added,
                                      std::vector<std::int64_t>& asked) {
  if (one_start_depth(entries)) return enqueue_start_rows(entries, added, asked);
  auto known = [&](std::int64_t id) {
    return id >= 0 && static_cast<std::uint64_t>(id) < frontier_known_.size() && frontier_known_[static_cast<std::size_t>(id)];
  };
  // A waiting URL found again by a shorter path waits at the lower depth.
  auto lower = [&](std::int64_t id, std::uint32_t depth) {
    return writer_.execute("UPDATE frontier SET depth=?2 WHERE url_id=?1 AND state=0 AND depth>?2", id, depth);
  };
  for (const auto& e : entries) {
    // Start URLs, a list's among them (up to millions), are not cached: they
    // would push out the ids of the URLs the crawl's pages link to.
    auto id = e.depth == 0 ? stored_url_id(e.url) : intern_url_id(e.url);
    if (!id) return unexpected(std::move(id.error()));
    if (known(*id)) {
      if (auto st = lower(*id, e.depth); !st) return st;
      continue;
    }
    asked.push_back(*id);
    if (auto st = writer_.execute(
            "INSERT OR IGNORE INTO frontier(url_id,depth,state)\n"
            "                     SELECT ?1,?2,0 WHERE NOT EXISTS (SELECT 1 FROM pages WHERE id=?1)",
            *id, e.depth);
        !st)
      return st;
    const auto changed = writer_.changes();
    added += static_cast<std::uint64_t>(changed);
    if (changed == 0)
      if (auto st = lower(*id, e.depth); !st) return st;
  }
  return {};
}

// Only once committed: rows of a rolled-back transaction are gone.
void CrawlStore::remember_known(const std::vector<std::int64_t>& ids) {
  for (auto id : ids) {
    if (id < 0 || id >= kKnownIdLimit) continue;
    auto at = static_cast<std::size_t>(id);
    if (at >= frontier_known_.size()) frontier_known_.resize(std::max(at + 1, frontier_known_.size() * 2));
    frontier_known_[at] = true;
  }
}

core::Result<std::uint64_t> CrawlStore::enqueue_frontier(std::vector<FrontierEntry> entries) {
  if (entries.empty()) return std::uint64_t{0};
  auto lock = lock_writer_for_crawl();
  if (!lock) return unexpected(std::move(lock.error()));
  std::uint64_t added = 0;
  std::vector<std::int64_t> asked;
  if (grouping()) {
    auto st = write_in_group([&] { return enqueue_rows(entries, added, asked); });
    if (!st) return unexpected(std::move(st.error()));
    group_->count(0, static_cast<std::int64_t>(added), 0);
    frontier_queued_ += static_cast<std::int64_t>(added);
    group_->known_ids.insert(group_->known_ids.end(), asked.begin(), asked.end());
    group_->keep_frontier_writes(std::move(entries), {});
    if (auto due = commit_group_if_due(); !due) return unexpected(std::move(due.error()));
    return added;
  }
  auto st = writer_transaction([&] { return enqueue_rows(entries, added, asked); });
  if (!st) return unexpected(std::move(st.error()));
  remember_known(asked);
  frontier_queued_ += static_cast<std::int64_t>(added);
  return added;
}

core::Result<std::vector<FrontierEntry>> CrawlStore::claim_frontier_batch(std::uint64_t max, std::uint32_t deepest) {
  std::vector<FrontierEntry> out;
  if (max == 0) return out;
  auto lock = lock_writer_for_crawl();
  if (!lock) return unexpected(std::move(lock.error()));
  std::vector<std::pair<std::int64_t, std::int64_t>> claimed_ids;  // (depth, url_id)
  auto claim_rows = [&]() -> core::Status {
    auto& claimed = claimed_ids;
    claimed.clear();
    {
      // No deeper than one level below the shallowest waiting URL: the
      // pages claimed with it cannot lead to those any more by a shorter path.
      auto claim = writer_.cached(
          "UPDATE frontier SET state=1 WHERE url_id IN\n"
          "                       (SELECT url_id FROM frontier WHERE state=0\n"
          "                          AND depth<=MIN(?2,(SELECT MIN(depth) FROM frontier WHERE state=0)+1)\n"
          "                        ORDER BY depth, url_id LIMIT ?1)\n"
          "                     RETURNING url_id, depth");
      if (!claim) return unexpected(std::move(claim.error()));
      if (auto b = claim->bind(1, static_cast<std::int64_t>(std::min<std::uint64_t>(max, INT64_MAX))); !b) return b;
      if (auto b = claim->bind(2, static_cast<std::int64_t>(deepest)); !b) return b;
      if (auto s = claim->each([&](const sqlite::Row& r) -> core::Status {
            auto id = r.int64(0);
            auto depth = r.int64(1);
            if (!id) return unexpected(std::move(id.error()));
            if (!depth) return unexpected(std::move(depth.error()));
            claimed.emplace_back(*depth, *id);
            return {};
          });
          !s)
        return s;
    }
    std::sort(claimed.begin(), claimed.end());
    out.reserve(claimed.size());
    for (const auto& [depth, id] : claimed) {
      auto url = writer_.query_value<std::string>("SELECT url FROM urls WHERE id=?1", id);
      if (!url) return unexpected(std::move(url.error()));
      if (!*url) return unexpected(core::CoreError::storage("frontier row without URL: " + std::to_string(id)));
      out.push_back({std::move(**url), static_cast<std::uint32_t>(depth < 0 ? 0 : depth)});
    }
    return {};
  };
  if (grouping()) {
    auto st = write_in_group(claim_rows);
    if (!st) return unexpected(std::move(st.error()));
    const auto n = static_cast<std::int64_t>(out.size());
    group_->count(0, -n, n);
    frontier_queued_ -= n;
    frontier_in_progress_ += n;
    for (const auto& [depth, id] : claimed_ids) group_->claims.push_back({id, depth});
    // A failed commit puts this call's claims back in the queue: the caller
    // gets none of them. The group's earlier claims are claimed again.
    if (auto due = commit_group_if_due(); !due) {
      auto& again = group_retry_.claims;
      again.resize(again.size() >= claimed_ids.size() ? again.size() - claimed_ids.size() : 0);
      return unexpected(std::move(due.error()));
    }
    return out;
  }
  auto st = sqlite::with_transaction(writer_, claim_rows);
  if (!st) return unexpected(std::move(st.error()));
  frontier_queued_ -= static_cast<std::int64_t>(out.size());
  frontier_in_progress_ += static_cast<std::int64_t>(out.size());
  return out;
}

core::Status CrawlStore::mark_done_rows(const std::vector<std::string>& urls, std::int64_t& done_queued,
                                      std::int64_t& done_in_progress) {
  for (const auto& url : urls) {
    if (auto s = writer_.execute(
            "UPDATE frontier SET state=2 WHERE state=0 AND url_id=(SELECT id FROM urls WHERE url=?1)", url);
        !s)
      return s;
    done_queued += writer_.changes();
    if (auto s = writer_.execute(
            "UPDATE frontier SET state=2 WHERE state=1 AND url_id=(SELECT id FROM urls WHERE url=?1)", url);
        !s)
      return s;
    done_in_progress += writer_.changes();
  }
  return {};
}

core::Status CrawlStore::claim_rows_again(const std::vector<write::ClaimedRow>& claims, std::int64_t& claimed) {
  for (const auto& c : claims) {
    auto s = writer_.execute("UPDATE frontier SET state=1, depth=?2 WHERE url_id=?1 AND state=0", c.url_id, c.depth);
    if (!s) return s;
    claimed += writer_.changes();
  }
  return {};
}

// The crawl ignores a failed mark (the URL is only fetched again later): a
// failed group is kept for the crawl's next write, as the timer's is.
core::Status CrawlStore::mark_urls_done(const std::vector<std::string>& urls) {
  auto lock = lock_writer_for_crawl(true);
  if (!lock) return unexpected(std::move(lock.error()));
  std::int64_t done_queued = 0, done_in_progress = 0;
  if (grouping()) {
    if (auto st = write_in_group([&] { return mark_done_rows(urls, done_queued, done_in_progress); }); !st) {
      if (!group_ && !group_failure_) group_failure_ = st.error();  // the group went with it
      return st;
    }
    group_->count(0, -done_queued, -done_in_progress);
    frontier_queued_ -= done_queued;
    frontier_in_progress_ -= done_in_progress;
    group_->keep_frontier_writes({}, std::vector<std::string>(urls));
    auto due = commit_group_if_due();
    if (!due && !group_failure_) group_failure_ = due.error();
    return due;
  }
  auto st = sqlite::with_transaction(writer_, [&] { return mark_done_rows(urls, done_queued, done_in_progress); });
  if (!st) return st;
  frontier_queued_ -= done_queued;
  frontier_in_progress_ -= done_in_progress;
  return {};
}

core::Status CrawlStore::reset_in_progress() {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  // The waiting count goes on from the handle's, which the open counted
  // through the index and every write since kept: counting the waiting rows
  // again took 0.1 s at 2 million of them, twice for each resume.
  std::int64_t requeued = 0;
  auto st = sqlite::with_transaction(writer_, [&]() -> core::Status {
    if (auto s = writer_.execute("UPDATE frontier SET state=2 WHERE state=1 AND url_id IN (SELECT id FROM pages)"); !s)
      return s;
    if (auto s = writer_.execute("UPDATE frontier SET state=0 WHERE state=1"); !s) return s;
    requeued = writer_.changes();
    return {};
  });
  if (!st) return st;
  frontier_queued_ += requeued;
  frontier_in_progress_ = 0;
  return {};
}

core::Result<bool> CrawlStore::is_known_url(std::string_view url) {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto v = lease->conn().query_value<std::int64_t>(
      "SELECT EXISTS(SELECT 1 FROM urls u JOIN frontier f ON f.url_id=u.id WHERE u.url=?1)\n"
      "                 OR EXISTS(SELECT 1 FROM urls u JOIN pages p ON p.id=u.id WHERE u.url=?1)",
      url);
  if (!v) return unexpected(std::move(v.error()));
  return v->value_or(0) != 0;
}

}  // namespace brinvalk::store
