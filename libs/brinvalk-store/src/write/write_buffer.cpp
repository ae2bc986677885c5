#include <algorithm>
#include <chrono>
#include <tuple>

#include "brinvalk/store/accepted/accepted.hpp"
#include "brinvalk/store/codec/blob.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/write/checkpointer.hpp"
#include "brinvalk/store/write/list_moves.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;
using write::append;
using write::DbValue;
using write::prepend;

namespace {

// Multi-row inserts of 128, 8 and 1 rows: one statement step stores many
// rows, and SQLite's work per statement (binding aside) is shared by them.
struct RowsInsert {
  std::array<std::string, 3> sql;  // for 128, 8 and 1 rows
  int columns;
};

// `head` followed by "(?1,…,?k),(?k+1,…)" for each size, k = columns.
RowsInsert rows_insert(std::string_view head, int columns) {
  auto make = [&](std::size_t rows) {
    std::string s(head);
    for (std::size_t r = 0; r < rows; ++r) {
      s += r ? ",(" : "(";
      for (int c = 1; c <= columns; ++c) {
        if (c > 1) s += ',';
        s += '?' + std::to_string(r * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c));
      }
      s += ')';
    }
    return s;
  };
  return RowsInsert{{make(128), make(8), make(1)}, columns};
}

// Rows 0 to n - 1, in order; bind(statement, base, i) binds row i's values
// after parameter `base`.
template <class Bind>
core::Status insert_rows(sqlite::Connection& conn, const RowsInsert& insert, std::size_t n, Bind&& bind) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t left = n - i;
    const std::size_t k = left >= 128 ? 128 : left >= 8 ? 8 : 1;
    auto st = conn.cached(insert.sql[k == 128 ? 0 : k == 8 ? 1 : 2]);
    if (!st) return unexpected(std::move(st.error()));
    for (std::size_t r = 0; r < k; ++r)
      if (auto bound = bind(*st, static_cast<int>(r) * insert.columns, i + r); !bound) return bound;
    if (auto s = st->run(); !s) return s;
    i += k;
  }
  return {};
}

// OR FAIL: a failing row ends the statement without undoing its earlier rows,
// so SQLite keeps no statement journal (a copy of every page a 128-row insert
// touches). A failure rolls the whole batch back in any case.
const RowsInsert& link_insert() {
  static const RowsInsert insert = rows_insert(
      "INSERT OR FAIL INTO links(from_id,to_id,kind,anchor,alt,nofollow,position,path_type,target,rel,rendered_only)"
      " VALUES",
      11);
  return insert;
}

const RowsInsert& issue_insert() {
  static const RowsInsert insert = rows_insert("INSERT OR IGNORE INTO issues(issue_id,url_id,detail) VALUES", 3);
  return insert;
}

// The batch outlives its statements: texts and blobs are bound without a copy.
core::Status bind_value(sqlite::Statement& st, int index, const DbValue& v) {
  return std::visit(
      [&](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) return st.bind(index, sqlite::StaticText{x});
        else return st.bind(index, x);
      },
      v);
}

std::optional<sqlite::StaticBlob> static_blob(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return sqlite::StaticBlob{*v};
}

int bind_static_text(sqlite3_stmt* st, int index, std::string_view text) {
  return sqlite3_bind_text64(st, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

int bind_static_text(sqlite3_stmt* st, int index, const std::optional<std::string>& text) {
  return text ? bind_static_text(st, index, std::string_view(*text)) : sqlite3_bind_null(st, index);
}

// The 11 values of one links row after parameter `base`; the first failing
// SQLite code, else SQLITE_OK. Texts stay alive until the batch ends.
int bind_link(sqlite3_stmt* st, int base, std::int64_t from_id, std::int64_t to_id, const core::Link& l) {
  int rc = sqlite3_bind_int64(st, base + 1, from_id);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 2, to_id);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 3, static_cast<std::int64_t>(l.kind));
  if (rc == SQLITE_OK) rc = bind_static_text(st, base + 4, std::string_view(l.anchor));
  if (rc == SQLITE_OK) rc = bind_static_text(st, base + 5, l.alt);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 6, l.nofollow ? 1 : 0);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 7, static_cast<std::int64_t>(l.position));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 8, static_cast<std::int64_t>(l.path_type));
  if (rc == SQLITE_OK) rc = bind_static_text(st, base + 9, l.target);
  if (rc == SQLITE_OK) rc = bind_static_text(st, base + 10, l.rel);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, base + 11, l.in_rendered_only ? 1 : 0);
  return rc;
}

std::int64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

// Queuing.

core::Status CrawlStore::enqueue(write::PendingWrites rows) {
  bool do_flush = false;
  std::uint64_t call;
  const std::uint64_t link_units = write::PendingWrites::link_units_of(rows.links);
  {
    std::lock_guard lock(buffer_mu_);
    call = ++next_call_;
    for (auto& p : rows.pages) p.call = call;
    for (auto& l : rows.links) l.call = call;
    for (auto& i : rows.issues) i.call = call;
    auto now = std::chrono::steady_clock::now();
    if (!pending_.first_queued_at) pending_.first_queued_at = now;
    append(pending_.pages, std::move(rows.pages));
    append(pending_.links, std::move(rows.links));
    append(pending_.issues, std::move(rows.issues));
    pending_link_units_ += link_units;
    do_flush = write::PendingWrites::weight_of(pending_.pages.size(), pending_link_units_, pending_.issues.size()) >=
                   kBatchLimit ||
               now - *pending_.first_queued_at >= std::chrono::milliseconds(1000);
  }
  if (!do_flush) return {};
  core::Status st;
  // Declared before the lock: the stored rows are freed after it is released.
  write::PendingWrites spent;
  {
    auto lock = lock_writer_for_crawl();
    if (!lock) {
      st = unexpected(std::move(lock.error()));
    } else {
      // While this call waited for the writer, another flush may have stored
      // its rows; the rows queued since wait for the flush rule again.
      if (call <= stored_through_call_) return {};
      st = write_pending(&spent, true);
    }
  }
  if (st) {
    keep_spare(std::move(spent));
    return st;
  }
  // The call failed: take its rows back out, so that nothing of it is stored
  // later and a retry stores it once. Rows of other calls stay buffered.
  bool ours = false;
  {
    std::lock_guard lock(buffer_mu_);
    auto mine = [&](const auto& r) { return r.call == call; };
    ours |= std::erase_if(pending_.pages, mine) > 0;
    ours |= std::erase_if(pending_.links, mine) > 0;
    ours |= std::erase_if(pending_.issues, mine) > 0;
    pending_link_units_ = pending_.link_units();
    if (pending_.empty()) pending_.first_queued_at.reset();
  }
  return ours ? st : core::Status{};
}

namespace {

// Link rows with their targets' hashes, worked out here rather than by the writer.
std::vector<write::PendingLink> pending_links(std::vector<core::Link>&& links) {
  std::vector<write::PendingLink> rows;
  rows.reserve(links.size());
  for (auto& l : links) {
    const std::size_t hash = write::url_hash(l.to);
    rows.push_back({std::move(l), 0, hash});
  }
  return rows;
}

core::Result<write::PendingPage> pending_page(const core::PageRecord& record, bool store_html) {
  write::PendingPage p;
  auto blob = codec::encode_page_record(record);
  if (!blob) return unexpected(std::move(blob.error()));
  p.record_blob = std::move(*blob);
  const auto& f = record.fetch;
  if (store_html && (!f.body.empty() || f.rendered_html)) {
    p.has_html = true;
    if (!f.body.empty()) {
      auto raw = codec::encode_blob(f.body);
      if (!raw) return unexpected(std::move(raw.error()));
      p.raw_html = std::move(*raw);
    }
    if (f.rendered_html) {
      auto rendered = codec::encode_blob(*f.rendered_html);
      if (!rendered) return unexpected(std::move(rendered.error()));
      p.rendered_html = std::move(*rendered);
    }
  }
  p.screenshot = f.screenshot_png;
  if (record.data && record.data->letter_words.text_bytes) p.letter_words = record.data->letter_words;
  p.url = record.url;
  p.row = write::page_row_from_record(record, now_millis());
  return p;
}

}  // namespace

core::Status CrawlStore::queue_page(const core::PageRecord& record) {
  auto page = pending_page(record, store_html_.load());
  if (!page) return unexpected(std::move(page.error()));
  write::PendingWrites rows;
  rows.pages.push_back(std::move(*page));
  return enqueue(std::move(rows));
}

core::Status CrawlStore::queue_links(const std::vector<core::Link>& links) {
  if (links.empty()) return {};
  return queue_links(std::vector<core::Link>(links));
}

core::Status CrawlStore::queue_links(std::vector<core::Link>&& links) {
  if (links.empty()) return {};
  write::PendingWrites rows;
  rows.links = pending_links(std::move(links));
  return enqueue(std::move(rows));
}

core::Status CrawlStore::queue_issues(const std::vector<core::Issue>& issues) {
  if (issues.empty()) return {};
  write::PendingWrites rows;
  rows.issues.reserve(issues.size());
  for (const auto& i : issues) rows.issues.push_back({i, 0});
  return enqueue(std::move(rows));
}

core::Status CrawlStore::queue_page_with(const core::PageRecord& record, const std::vector<core::Link>& links,
                                         const std::vector<core::Issue>& issues) {
  auto page = prepare_page(record, std::vector<core::Link>(links), issues);
  if (!page) return unexpected(std::move(page.error()));
  return queue_prepared(std::move(*page));
}

core::Result<PreparedPage> CrawlStore::prepare_page(const core::PageRecord& record, std::vector<core::Link>&& links,
                                                    const std::vector<core::Issue>& issues) {
  auto page = pending_page(record, store_html_.load());
  if (!page) return unexpected(std::move(page.error()));
  write::PendingWrites rows;
  rows.pages.push_back(std::move(*page));
  rows.links = pending_links(std::move(links));
  rows.issues.reserve(issues.size());
  for (const auto& i : issues) rows.issues.push_back({i, 0});
  PreparedPage prepared;
  prepared.rows = std::move(rows);
  return prepared;
}

core::Result<PreparedPage> CrawlStore::prepare_stored_page(std::int64_t id, const core::PageRecord& record) {
  auto page = prepare_page(record, {}, {});
  if (page && id > 0) page->rows->pages.front().id = id;
  return page;
}

core::Status CrawlStore::queue_prepared(PreparedPage&& page) {
  if (!page.rows) return StoreWriteSeam::queue_prepared(std::move(page));
  return enqueue(std::move(*page.rows));
}

// Writing.

std::int64_t CrawlStore::log_pages_written() { return write::log_pages_written(writer_); }

core::Result<std::int64_t> CrawlStore::intern_url_id(std::string_view url) {
  return intern_url_id(url, write::url_hash(url));
}

core::Result<std::int64_t> CrawlStore::intern_url_id(std::string_view url, std::size_t hash) {
  if (auto id = url_ids_.find(url, hash)) return *id;
  auto id = stored_url_id(url);
  if (id) url_ids_.put(url, *id);
  return id;
}

core::Result<std::int64_t> CrawlStore::stored_url_id(std::string_view url) {
  auto id = writer_.query_value<std::int64_t>("SELECT id FROM urls WHERE url=?1", url);
  if (!id) return unexpected(std::move(id.error()));
  if (*id) return **id;
  if (auto st = writer_.execute("INSERT INTO urls(url) VALUES(?1)", url); !st) return unexpected(std::move(st.error()));
  return writer_.last_insert_rowid();
}

void CrawlStore::keep_spare(write::PendingWrites&& spent) {
  // Lists larger than a usual batch's are let go.
  constexpr std::size_t kMostPages = 4 * kBatchLimit, kMostRows = 40 * kBatchLimit;
  if (spent.pages.capacity() > kMostPages || spent.links.capacity() > kMostRows ||
      spent.issues.capacity() > kMostRows)
    return;
  // A write into a commit group hands back no lists: the spare the group's
  // commit kept stays.
  if (spent.pages.capacity() == 0 && spent.links.capacity() == 0 && spent.issues.capacity() == 0) return;
  spent.pages.clear();
  spent.links.clear();
  spent.issues.clear();
  spent.first_queued_at.reset();
  std::lock_guard lock(buffer_mu_);
  spare_ = std::move(spent);
}

core::Status CrawlStore::write_pending(write::PendingWrites* spent, bool grouped) {
  write::PendingWrites batch;
  std::uint64_t through_call;
  {
    std::lock_guard lock(buffer_mu_);
    batch = std::move(pending_);
    pending_ = std::exchange(spare_, write::PendingWrites{});
    pending_link_units_ = 0;
    // The next batch's links are about as many as this one's: their list is
    // made that long at once. Grown from one page's links by doubling, it
    // moved its rows and faulted in new memory at every step.
    if (pending_.links.capacity() < batch.links.size()) pending_.links.reserve(batch.links.size());
    through_call = next_call_;
  }
  if (batch.empty()) return {};
  if (before_write_) before_write_();

  std::uint64_t new_pages = 0;
  std::int64_t done_queued = 0, done_in_progress = 0;
  auto give_back = [&] {
    std::lock_guard lock(buffer_mu_);
    prepend(pending_.pages, std::move(batch.pages));
    prepend(pending_.links, std::move(batch.links));
    prepend(pending_.issues, std::move(batch.issues));
    pending_link_units_ = pending_.link_units();
    pending_.first_queued_at = batch.first_queued_at;
  };
  if (grouped && grouping()) {
    stored_through_call_ = through_call;
    if (!group_)
      if (auto st = begin_group(); !st) {
        give_back();
        return st;
      }
    // In the group before it is written: a group given back whole gives it
    // back in its place.
    const std::uint64_t batch_bytes = batch.held_bytes();
    group_->weight += batch.weight();
    group_->bytes += batch_bytes;
    if (!batch.links.empty()) group_links_ = true;
    group_->batches.push_back(std::move(batch));
    const write::PendingWrites& rows = group_->batches.back();
    auto st = write_in_group([&] { return write_batch(rows, new_pages, done_queued, done_in_progress); });
    if (!st) {
      if (group_) {
        batch = std::move(group_->batches.back());
        group_->batches.pop_back();
        group_->weight -= batch.weight();
        group_->bytes -= batch_bytes;
        give_back();
      }
      return st;
    }
    group_->count(new_pages, -done_queued, -done_in_progress);
    page_count_ += new_pages;
    frontier_queued_ -= done_queued;
    frontier_in_progress_ -= done_in_progress;
    return commit_group_if_due();
  }

  const std::int64_t written_before = log_pages_written();
  checkpointer_->before_batch(written_before, last_batch_pages_);
  // Immediate: the write lock is taken (or waited for) before the batch reads
  // anything, so that a short lock of a reader elsewhere delays the batch
  // instead of failing it.
  auto st = writer_.exec("BEGIN IMMEDIATE");
  if (st) st = write_batch(batch, new_pages, done_queued, done_in_progress);
  if (st) st = sqlite::commit_or_rollback(writer_);
  if (!st) {
    if (writer_.in_transaction()) (void)writer_.exec("ROLLBACK");
    forget_url_ids();
    give_back();
    return st;
  }
  const std::int64_t written = log_pages_written();
  last_batch_pages_ = written - written_before;
  checkpointer_->committed(written);
  stored_through_call_ = through_call;
  page_count_ += new_pages;
  frontier_queued_ -= done_queued;
  frontier_in_progress_ -= done_in_progress;
  if (spent) *spent = std::move(batch);
  return {};
}

core::Status CrawlStore::write_batch(const write::PendingWrites& batch, std::uint64_t& new_pages,
                                     std::int64_t& done_queued, std::int64_t& done_in_progress) {
  for (const auto& page : batch.pages) {
    auto id = page.id > 0 ? core::Result<std::int64_t>(page.id) : intern_url_id(page.url);
    if (!id) return unexpected(std::move(id.error()));
    text_counts_.note(*id, page.letter_words ? &*page.letter_words : nullptr);
    // A stored row is updated in the columns that changed only: an update
    // rewrites every index on each column it names (44 of them), and a page
    // written back after the analysis changes a few.
    std::optional<std::vector<std::size_t>> changed;
    {
      auto select = writer_.cached(write::page_select_sql());
      if (!select) return unexpected(std::move(select.error()));
      if (auto st = select->bind(1, *id); !st) return st;
      auto found = select->step();
      if (!found) return unexpected(std::move(found.error()));
      if (*found) changed = write::changed_page_columns(select->row(), page.row);
      select->reset();
    }
    if (changed && !changed->empty()) {
      auto update = writer_.cached(write::page_update_sql(*changed));
      if (!update) return unexpected(std::move(update.error()));
      if (auto st = update->bind(1, *id); !st) return st;
      for (std::size_t i : *changed)
        if (auto st = bind_value(*update, static_cast<int>(i + 2), page.row[i]); !st) return st;
      if (auto st = update->run(); !st) return st;
    }
    if (!changed) {
      auto insert = writer_.cached(write::page_insert_sql());
      if (!insert) return unexpected(std::move(insert.error()));
      if (auto st = insert->bind(1, *id); !st) return st;
      for (std::size_t i = 0; i < page.row.size(); ++i)
        if (auto st = bind_value(*insert, static_cast<int>(i + 2), page.row[i]); !st) return st;
      if (auto st = insert->run(); !st) return st;
      ++new_pages;
    }
    if (auto st = writer_.execute("INSERT OR REPLACE INTO page_blobs(id,data) VALUES(?1,?2)", *id,
                                  sqlite::StaticBlob{page.record_blob});
        !st)
      return st;
    if (page.has_html) {
      if (auto st = writer_.execute("INSERT OR REPLACE INTO page_html(id,body,rendered) VALUES(?1,?2,?3)", *id,
                                    static_blob(page.raw_html), static_blob(page.rendered_html));
          !st)
        return st;
    }
    if (page.screenshot) {
      if (auto st = writer_.execute("INSERT OR REPLACE INTO page_screens(id,png) VALUES(?1,?2)", *id,
                                    sqlite::StaticBlob{*page.screenshot});
          !st)
        return st;
    }
    // A page stored before left its frontier row done in the same write, and
    // a URL with a stored page is not queued again: a page written again (the
    // analysis's write-back of each page) has no frontier row to change.
    if (changed) continue;
    // A crawled page was claimed (state 1): a URL has one frontier row, so
    // the waiting state is looked for only when the claimed one was not.
    if (auto st = writer_.execute("UPDATE frontier SET state=2 WHERE url_id=?1 AND state=1", *id); !st) return st;
    const auto claimed = writer_.changes();
    done_in_progress += claimed;
    if (claimed == 0) {
      if (auto st = writer_.execute("UPDATE frontier SET state=2 WHERE url_id=?1 AND state=0", *id); !st) return st;
      done_queued += writer_.changes();
    }
  }

  // The links of a page follow each other: their source is looked up once.
  const auto& links = batch.links;
  std::string_view last_from;
  std::int64_t last_from_id = 0;
  auto bind_link_row = [&](sqlite::Statement& st, int base, std::size_t i) -> core::Status {
    const write::PendingLink& row = links[i];
    const core::Link& l = row.value;
    if (last_from.empty() || l.from != last_from) {
      auto from = intern_url_id(l.from);
      if (!from) return unexpected(std::move(from.error()));
      last_from = l.from;
      last_from_id = *from;
    }
    auto to = intern_url_id(l.to, row.to_hash);
    if (!to) return unexpected(std::move(to.error()));
    if (bind_link(st.handle(), base, last_from_id, *to, l) != SQLITE_OK) return unexpected(st.error());
    return {};
  };
  if (auto st = insert_rows(writer_, link_insert(), links.size(), bind_link_row); !st) return st;

  if (!batch.issues.empty()) {
    if (auto st = insert_issue_rows(batch.issues.size(), [&](std::size_t i) -> const core::Issue& {
          return batch.issues[i].value;
        });
        !st)
      return st;
    if (auto st = accepted::sync_shelved_issues(writer_); !st) return st;
  }

  return write_meta(writer_, "page_count", std::to_string(page_count_.load() + new_pages));
}

// The rows go in in the issues table's key order (issue id, URL id,
// detail) when they come page by page: a page's findings name some thirty
// issues, and each row was a descent to another part of the tree. The table
// holds the same rows in any order. The issues of a page follow each other:
// its URL is looked up once, in the order given, as ids are handed out.
core::Status CrawlStore::insert_issue_rows(std::size_t n, const std::function<const core::Issue&(std::size_t)>& at) {
  struct Row {
    std::string_view issue_id;
    std::int64_t url_id;
    std::string_view detail;
  };
  std::vector<Row> rows;
  rows.reserve(n);
  std::string_view last_url;
  std::int64_t last_id = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const core::Issue& issue = at(i);
    if (last_url.empty() || issue.url != last_url) {
      auto id = intern_url_id(issue.url);
      if (!id) return unexpected(std::move(id.error()));
      last_url = issue.url;
      last_id = *id;
    }
    rows.push_back({issue.issue_id, last_id, issue.detail ? std::string_view(*issue.detail) : std::string_view()});
  }
  // Findings already grouped by issue (the analysis writes them rule by
  // rule) go in as they come: their descents are close together already.
  std::size_t changes = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) changes += rows[i].issue_id != rows[i - 1].issue_id ? 1 : 0;
  if (changes * 16 > rows.size())
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return std::tie(a.issue_id, a.url_id, a.detail) < std::tie(b.issue_id, b.url_id, b.detail);
    });
  auto bind_issue = [&](sqlite::Statement& st, int base, std::size_t i) -> core::Status {
    const Row& row = rows[i];
    sqlite3_stmt* h = st.handle();
    int rc = bind_static_text(h, base + 1, row.issue_id);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(h, base + 2, row.url_id);
    if (rc == SQLITE_OK) rc = bind_static_text(h, base + 3, row.detail);
    if (rc != SQLITE_OK) return unexpected(st.error());
    return {};
  };
  return insert_rows(writer_, issue_insert(), n, bind_issue);
}

core::Status CrawlStore::insert_issues(const std::vector<core::Issue>& issues) {
  if (issues.empty()) return {};
  if (auto st = insert_issue_rows(issues.size(), [&](std::size_t i) -> const core::Issue& { return issues[i]; }); !st)
    return st;
  return accepted::sync_shelved_issues(writer_);
}

core::Status CrawlStore::delete_issue_prefix(std::optional<std::string_view> prefix) {
  if (!prefix) {
    if (auto st = writer_.execute("DELETE FROM issues_shelved"); !st) return st;
    return writer_.execute("DELETE FROM issues");
  }
  std::string p(*prefix);
  std::string upper = p + "\xF4\x8F\xBF\xBF";
  if (auto st = writer_.execute("DELETE FROM issues_shelved WHERE issue_id >= ?1 AND issue_id < ?2", p, upper); !st)
    return st;
  return writer_.execute("DELETE FROM issues WHERE issue_id >= ?1 AND issue_id < ?2", p, upper);
}

core::Status CrawlStore::insert_link_opportunities(const std::vector<LinkOpportunity>& opportunities) {
  if (auto st = writer_.execute("DELETE FROM link_opportunities"); !st) return st;
  for (const auto& o : opportunities) {
    auto source = intern_url_id(o.source_url);
    if (!source) return unexpected(std::move(source.error()));
    auto target = intern_url_id(o.target_url);
    if (!target) return unexpected(std::move(target.error()));
    if (auto st = writer_.execute(
            "INSERT OR REPLACE INTO link_opportunities(source_id,target_id,keyword,anchor,context,via_redirect) "
            "VALUES(?1,?2,?3,?4,?5,?6)",
            *source, *target, o.keyword, o.anchor, o.context, o.via_redirect ? 1 : 0);
        !st)
      return st;
  }
  return {};
}

core::Status CrawlStore::writer_transaction(const std::function<core::Status()>& body) {
  auto st = sqlite::with_transaction(writer_, body);
  if (!st) forget_url_ids();
  return st;
}

core::Status CrawlStore::locked_write(const std::function<core::Status()>& body) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  return writer_transaction(body);
}

core::Status CrawlStore::edit_write(const std::function<core::Status()>& body) {
  auto st = locked_write(body);
  if (st) note_edit();
  return st;
}

core::Status CrawlStore::bulk_write(const std::function<core::Status()>& body) {
  if (auto st = edit_write(body); !st) return st;
  auto lock = lock_writer();
  if (!lock) return {};  // written; the log is emptied at the close
  auto hold = checkpointer_->pause();
  // Readers of an older snapshot are waited for a little; where one holds
  // on, the log is copied later and emptied at the close.
  (void)writer_.busy_timeout(std::chrono::seconds(5));
  (void)writer_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  (void)writer_.busy_timeout(std::chrono::seconds(30));
  return {};
}

core::Status CrawlStore::clear_issues(std::optional<std::string_view> prefix) {
  return locked_write([&] { return delete_issue_prefix(prefix); });
}

core::Status CrawlStore::clear_issue_id(std::string_view id) {
  return locked_write([&]() -> core::Status {
    if (auto st = writer_.execute("DELETE FROM issues_shelved WHERE issue_id = ?1", id); !st) return st;
    return writer_.execute("DELETE FROM issues WHERE issue_id = ?1", id);
  });
}

void CrawlStore::set_before_write(std::function<void()> hook) {
  std::lock_guard lock(writer_mu_);
  before_write_ = std::move(hook);
}

core::Status CrawlStore::replace_link_opportunities(const std::vector<LinkOpportunity>& opportunities) {
  return locked_write([&] { return insert_link_opportunities(opportunities); });
}

core::Status CrawlStore::replace_findings(const std::vector<std::string>& prefixes,
                                          const std::vector<core::Issue>& issues,
                                          const std::optional<std::vector<LinkOpportunity>>& opportunities) {
  return locked_write([&]() -> core::Status {
    for (const auto& p : prefixes)
      if (auto st = delete_issue_prefix(std::string_view(p)); !st) return st;
    if (auto st = insert_issues(issues); !st) return st;
    if (opportunities) return insert_link_opportunities(*opportunities);
    return {};
  });
}

core::Status CrawlStore::write_sitemap_urls(const std::vector<SitemapUrl>& urls, const std::vector<core::Link>& links) {
  if (!links.empty() && links.size() != urls.size())
    return unexpected(core::CoreError::other("sitemap links do not match their rows"));
  return locked_write([&]() -> core::Status {
    write::PendingWrites linked;
    for (std::size_t i = 0; i < urls.size(); ++i) {
      const auto& u = urls[i];
      if (auto st = writer_.execute(
              "INSERT OR IGNORE INTO sitemap_urls(url,sitemap,lastmod,changefreq,priority) VALUES(?1,?2,?3,?4,?5)",
              u.url, u.sitemap, u.lastmod, u.changefreq, u.priority);
          !st)
        return st;
      if (writer_.changes() > 0) {
        if (!links.empty()) linked.links.push_back({links[i], 0, write::url_hash(links[i].to)});
        continue;
      }
      if (auto st = writer_.execute(
              "UPDATE sitemap_urls SET lastmod=?3, changefreq=?4, priority=?5 WHERE url=?1 AND sitemap=?2", u.url,
              u.sitemap, u.lastmod, u.changefreq, u.priority);
          !st)
        return st;
    }
    if (linked.links.empty()) return {};
    std::uint64_t new_pages = 0;
    std::int64_t done_queued = 0, done_in_progress = 0;
    return write_batch(linked, new_pages, done_queued, done_in_progress);
  });
}

}  // namespace brinvalk::store
