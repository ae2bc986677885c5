// The Site object's methods: they read the crawl of the current thread's
// on_crawl_complete or on_tab_activate call. Script values are built in
// protected calls, so that no Lua error unwinds through the store's frames.
#include <lua.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "api/records.hpp"
#include "api/register.hpp"
#include "api/shared_reads.hpp"
#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/side_by_side.hpp"
#include "brinvalk/core/records/held_bytes.hpp"
#include "brinvalk/plugins/analysis_gate.hpp"
#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins::api {
namespace {

constexpr const char* kSiteMeta = "brinvalk.site";
thread_local bool t_in_callback = false;

struct CallbackScope {
  CallbackScope() { t_in_callback = true; }
  ~CallbackScope() { t_in_callback = false; }
};

// The site, or an error text pushed (the caller returns -1).
SiteSource* need_site(lua_State* L) {
  // The methods are the Site's: site.count({}) is no call of one.
  if (!is_site(L, 1)) luaL_typeerror(L, 1, "Site");
  if (t_in_callback) {
    lua_pushliteral(L, "the site API cannot be used inside an each_page/each_link callback; collect what you need first");
    return nullptr;
  }
  auto* site = current_site();
  if (!site) lua_pushliteral(L, "site data is only available in on_crawl_complete and on_tab_activate");
  return site;
}

int push_source_error(lua_State* L, const core::CoreError& e) {
  lua::push_string_protected(L, "data source: " + e.display());  // or the push's own error
  return -1;
}

std::uint64_t array_limit(lua_State* L) { return lua::data(L).limits.array_size; }
std::uint64_t text_limit(lua_State* L) { return lua::data(L).limits.page_object_limit; }

int site_count(lua_State* L) {
  auto* site = need_site(L);
  if (!site) return -1;
  wait_for_analysis();  // the count writes the store's buffer, which the analysis fills
  auto n = site->flush_and_count();
  if (!n) return push_source_error(L, n.error());
  lua_pushinteger(L, static_cast<lua_Integer>(*n));
  return 1;
}

// The URL argument whole: a Lua string may hold a NUL byte, which must not end it.
std::string_view url_argument(lua_State* L) {
  std::size_t n = 0;
  const char* s = luaL_checklstring(L, 2, &n);
  return {s, n};
}

int site_page(lua_State* L) {
  auto url = url_argument(L);
  auto* site = need_site(L);
  if (!site) return -1;
  wait_for_analysis();
  auto r = site->page_record_by_url(url);
  if (!r) return push_source_error(L, r.error());
  if (!*r) return lua_pushnil(L), 1;
  auto view = stored_page_view(**r);
  if (!protected_push(L, [&](lua_State* S) { push_page(S, view, text_limit(S)); })) return -1;
  return 1;
}

int site_urls(lua_State* L) {
  auto n = luaL_checkinteger(L, 2);
  auto* site = need_site(L);
  if (!site) return -1;
  auto limit = static_cast<std::uint64_t>(std::max<lua_Integer>(n, 0));
  limit = std::min(limit, array_limit(L));
  std::vector<std::string> urls;
  bool late = false;
  if (limit > 0) {
    auto st = site->for_each_page_record([&](const core::PageRecord& r) {
      urls.push_back(r.url);
      late = (urls.size() & 63) == 0 && lua::out_of_time(L, "Site urls");
      return urls.size() < limit && !late;
    });
    if (late) return lua::push_pending_stop(L), -1;
    if (!st) return push_source_error(L, st.error());
  }
  if (!protected_push(L, [&](lua_State* S) {
        lua::new_array(S, static_cast<int>(urls.size()));
        lua_Integer i = 0;
        for (const auto& u : urls) {
          lua_pushlstring(S, u.data(), u.size());
          lua_rawseti(S, -2, ++i);
        }
      }))
    return -1;
  return 1;
}

// A callback that ran out of room ends the walk with the hook's own
// DataTooLarge failure (rather than a script error that names no limit),
// which a script may still catch to read the site in smaller pieces.
void as_size_failure(lua_State* L, int status) {
  if (status != LUA_ERRMEM) return;
  if (protected_push(L, [](lua_State* S) { lua::push_stop(S, lua::StopKind::DataTooLarge, lua::kDataTooLarge); }))
    lua_remove(L, -2);
  else
    lua_pop(L, 1);  // the push's own error: the callback's stays
}

// What a site walk adds to the hook's operation budget and time for each
// page and each link it hands the script: a fixed budget lets a site-wide
// hook that does a few steps a page through up to a size of crawl and fails
// it beyond (the built-in walks ran out at 300,000 to 1,000,000 pages).
// Several times what the built-in scripts spend; a script that loops is
// still stopped, by what is left of its budget or by its deadline.
constexpr std::uint64_t kWalkOpsPerPage = 2'000;
constexpr std::uint64_t kWalkOpsPerLink = 200;
constexpr std::chrono::microseconds kWalkTimePerPage{1'000};
constexpr std::chrono::microseconds kWalkTimePerLink{20};
// The walks of one run that earn it: each hands the script more than it
// costs, so a hook that walked the site again and again never reached its
// deadline. The built-in scripts walk at most 85 times (their passes).
constexpr std::uint32_t kWalksWithAllowance = 128;

void begin_walk(lua_State* L) {
  auto& walks = lua::data(L).walks;
  if (walks < UINT32_MAX) ++walks;
}

bool earns_allowance(lua_State* L) { return lua::data(L).walks <= kWalksWithAllowance; }

void grant(lua_State* L, std::uint64_t ops, std::chrono::nanoseconds time) {
  if (earns_allowance(L)) lua::grant_allowance(L, ops, time);
}

// The walk of each_page and each_link: the callback at index 2.
template <class Record, class Walk, class Push>
int walk(lua_State* L, Walk&& run_walk, Push&& push_record) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  auto* site = need_site(L);
  if (!site) return -1;
  begin_walk(L);
  bool failed = false;
  core::Status st;
  {
    CallbackScope scope;
    st = run_walk(*site, [&](const Record& r) {
      grant(L, kWalkOpsPerLink, kWalkTimePerLink);
      lua_pushvalue(L, 2);
      if (!protected_push(L, [&](lua_State* S) { push_record(S, r); })) lua_pushnil(L), lua_replace(L, -2);
      if (const int status = lua_pcall(L, 1, 1, 0); status != LUA_OK) {
        as_size_failure(L, status);
        lua::pass_through_raise(L);
        failed = true;  // the error value stays on top
        return false;
      }
      bool go = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
      lua_pop(L, 1);
      return go;
    });
  }
  if (!st) {
    if (failed) lua_pop(L, 1);
    return push_source_error(L, st.error());
  }
  if (failed) return -1;
  return 0;
}

// The pages of each_page, read, decoded and made ready on a second thread,
// in batches, ahead of the script; while the script reads the links of the
// pages it is given, the pages read meanwhile come with theirs. The script
// still sees the pages one at a time, in the store's order. With `shared`,
// the records come from the read the walks beside this one share.
class PageFeed {
 public:
  PageFeed(SiteSource& site, SharedPageReads* shared) : shared_(shared) {
    auto [tx, rx] = core::async::make_channel<Batch>(1);
    rx_.emplace(std::move(rx));
    thread_ = std::jthread([this, &site, tx = std::move(tx)]() mutable { produce(site, std::move(tx)); });
  }
  // A reader waiting for room stops; the thread joins before the rest goes.
  ~PageFeed() { rx_->close(); }

  // The next page, or null when the walk has ended (status() then says
  // how); valid until the next call.
  const PageView* next() {
    if (next_ == taken_.size()) {
      // A shared read goes at the pace of the slowest walk beside this one:
      // waiting for it is not this hook's time.
      std::optional<OutsideBudget> waiting;
      if (shared_) waiting.emplace();
      auto batch = rx_->blocking_recv();
      waiting.reset();
      if (!batch) return nullptr;
      // The batch taken before goes on the reader's thread: freeing its
      // records, the last walk's hold on them, was a tenth of the script's.
      {
        std::lock_guard lock(spent_mu_);
        spent_.push_back(std::exchange(taken_, std::move(*batch)));
      }
      next_ = 0;
    }
    auto& item = taken_[next_++];
    item.view.record = item.record.get();
    return &item.view;
  }
  // Read once the walk has ended: written before the reader let go of the
  // channel.
  const core::Status& status() const { return status_; }
  // What the script did with the page just taken: while it reads the links
  // of one of its last kRecent pages, the pages read from now on come with
  // theirs. Not only after the last one: scripts pass over the odd page (an
  // image, a stylesheet), and the pages read ahead meanwhile then had their
  // links read on the script's thread (a fifth of that thread's time on the
  // JDK docs).
  void links_read() { links_read_ = true; }
  void page_done() {
    since_links_ = links_read_ ? 0 : since_links_ + 1;
    want_links_.store(since_links_ < kRecent, std::memory_order_relaxed);
    links_read_ = false;
  }

 private:
  struct Item {
    SharedPageReads::Shared record;
    PageView view;  // points at the record once taken
  };
  using Batch = std::vector<Item>;
  static constexpr std::size_t kBatch = 32;
  // A batch of large records ends early, as the shared reads' do: the three
  // batches of a walk (the script's, the one handed over, the one filling)
  // once held every record of a site of 50,000-image pages.
  static constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
  static constexpr std::size_t kRecent = 2 * kBatch;
  static constexpr unsigned kLinkReaders = 2;

  void produce(SiteSource& site, core::async::ChannelSender<Batch> tx) {
    try {
      status_ = walk_pages(site, tx);
    } catch (const std::exception& e) {
      status_ = core::unexpected(core::CoreError::storage(e.what()));
    }
  }

  // False once the script's side has stopped.
  bool hand_over(const core::async::ChannelSender<Batch>& tx, Batch& batch) {
    const bool sent = tx.blocking_send(std::exchange(batch, Batch())).has_value();
    batch.reserve(kBatch);
    std::vector<Batch> spent;
    {
      std::lock_guard lock(spent_mu_);
      spent.swap(spent_);
    }
    return sent;
  }

  // The links of a batch are read side by side on helpers, each through a
  // reader connection of its own, while this thread reads the pages of the
  // next one: one thread reading both held the script back (the links of
  // the JDK docs' pages took two thirds of its time).
  core::Status walk_pages(SiteSource& site, const core::async::ChannelSender<Batch>& tx) {
    Batch batch, linking;
    batch.reserve(kBatch);
    std::size_t batch_bytes = 0;
    bool open = true;
    // Taken once the script reads links, for the rest of the walk: each
    // link's target named by a lookup in the URL table missed the cache on
    // nearly every link of a million pages.
    std::shared_ptr<const void> url_texts;
    bool texts_asked = false;
    const std::function<void(std::size_t)> read_links = [&](std::size_t i) {
      auto& item = linking[i];
      if (item.view.links) return;
      try {
        auto set = read_link_set(site, item.record->url);
        set->find_external();  // here, ahead of the script
        item.view.links = std::move(set);
      } catch (const std::exception&) {
        // Left to be read on first use, as without the read-ahead.
      }
    };
    // Declared after the batches: its helpers stop before the batches go.
    core::async::SideBySide readers(core::async::SideBySide::helpers_for(kLinkReaders));
    struct Settle {
      core::async::SideBySide& readers;
      bool in_flight = false;
      ~Settle() {
        if (in_flight) readers.wait();
      }
    } settle{readers};
    // Hands over the batch whose links are being read, then passes the full
    // one on: to the helpers while the script reads links, else straight on.
    auto pass_on = [&] {
      if (settle.in_flight) {
        readers.wait();
        settle.in_flight = false;
        open = hand_over(tx, linking);
      }
      batch_bytes = 0;
      if (!open || batch.empty()) return;
      if (want_links_.load(std::memory_order_relaxed)) {
        if (!std::exchange(texts_asked, true)) url_texts = site.hold_url_texts();
        linking = std::exchange(batch, Batch());
        batch.reserve(kBatch);
        try {
          readers.start(linking.size(), read_links);
          settle.in_flight = true;
        } catch (const std::system_error&) {
          // No helper to be had: this thread reads them itself.
          for (std::size_t i = 0; i < linking.size(); ++i) read_links(i);
          open = hand_over(tx, linking);
        }
      } else {
        open = hand_over(tx, batch);
      }
    };
    auto take = [&](SharedPageReads::Shared r) {
      auto& item = batch.emplace_back(Item{std::move(r), {}});
      item.view = stored_page_view(*item.record);
      batch_bytes += core::record_held_bytes(*item.record);
      if (batch.size() == kBatch || batch_bytes >= kBatchBytes) pass_on();
      return open;
    };
    auto st = shared_ ? shared_->walk(take) : site.take_each_page_record([&](core::PageRecord&& r) {
      return take(std::make_shared<const core::PageRecord>(std::move(r)));
    });
    // The pages read before a failure are the script's too, as without the
    // feed: the first call hands over the batch in flight and starts the last
    // one, the second hands that over.
    pass_on();
    pass_on();
    return st;
  }

  SharedPageReads* shared_;
  std::optional<core::async::ChannelReceiver<Batch>> rx_;
  Batch taken_;  // the script's side's own
  std::mutex spent_mu_;
  std::vector<Batch> spent_;  // taken and done with, freed by the reader
  std::size_t next_ = 0;
  core::Status status_;
  bool links_read_ = false;  // the script's side's own
  std::size_t since_links_ = kRecent;  // the script's side's own
  std::atomic<bool> want_links_{false};
  std::jthread thread_;  // last: it joins before the rest goes
};

thread_local PageFeed* t_feed = nullptr;

int site_each_page(lua_State* L) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  auto* site = need_site(L);
  if (!site) return -1;
  begin_walk(L);
  bool failed = false;
  core::Status st;
  // A walk begun before the analysis is done reads the pages as they were
  // before it: what it writes into them is read again when a script asks.
  const auto* gate = current_gate();
  const Derived derived = gate && !gate->is_open() ? Derived::Later : Derived::Now;
  {
    WalkTargets targets(L);
    // Only walks over the final records share theirs. A walk past those that
    // earn an allowance reads alone: the wait for a shared read is off the
    // hook's clock, and a hook that walks again and again must meet its deadline.
    PageFeed feed(*site, derived == Derived::Now && earns_allowance(L) ? current_shared_reads() : nullptr);
    CallbackScope scope;
    t_feed = &feed;
    for (;;) {
      const auto* view = feed.next();
      if (!view) {
        // Only a walk that reached its end reports how the reading went:
        // one the script stopped is not failed by pages read ahead.
        st = feed.status();
        break;
      }
      grant(L, kWalkOpsPerPage, kWalkTimePerPage);
      LazyPageScope lazy(*view);
      lua_pushvalue(L, 2);
      if (!protected_push(L, [&](lua_State* S) { push_site_page_lazily(S, *view, text_limit(S), derived); }))
        lua_pushnil(L), lua_replace(L, -2);
      if (const int status = lua_pcall(L, 1, 1, 0); status != LUA_OK) {
        as_size_failure(L, status);
        lua::pass_through_raise(L);
        failed = true;  // the error value stays on top
        break;
      }
      bool go = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
      lua_pop(L, 1);
      if (!go) break;
      feed.page_done();
    }
    t_feed = nullptr;
  }
  if (!st) return push_source_error(L, st.error());
  if (failed) return -1;
  return 0;
}

int site_each_link(lua_State* L) {
  return walk<core::Link>(
      L, [](SiteSource& s, auto&& visit) { return s.all_links(visit); },
      [](lua_State* S, const core::Link& l) { push_link(S, l); });
}

template <class T, class F>
int push_list(lua_State* L, const std::vector<T>& items, F&& push_one) {
  if (!protected_push(L, [&](lua_State* S) {
        lua::new_array(S, static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
          push_one(S, items[i]);
          lua_rawseti(S, -2, static_cast<lua_Integer>(i + 1));
        }
      }))
    return -1;
  return 1;
}

template <bool In>
int site_links(lua_State* L) {
  auto url = url_argument(L);
  auto* site = need_site(L);
  if (!site) return -1;
  // Links by target come in the order of their index, which the analysis builds.
  if (In) wait_for_analysis();
  auto links = In ? site->first_inlinks(url, array_limit(L)) : site->first_outlinks(url, array_limit(L));
  if (!links) return push_source_error(L, links.error());
  return push_list(L, *links, [](lua_State* S, const core::Link& l) { push_link(S, l); });
}

int site_issues(lua_State* L) {
  auto* site = need_site(L);
  if (!site) return -1;
  wait_for_analysis();
  std::vector<core::Issue> issues;
  const auto limit = array_limit(L);
  bool late = false;
  if (limit > 0) {
    auto st = site->for_each_issue([&](const core::Issue& i) {
      issues.push_back(i);
      late = (issues.size() & 1023) == 0 && lua::out_of_time(L, "Site issues");
      return issues.size() < limit && !late;
    });
    if (late) return lua::push_pending_stop(L), -1;
    if (!st) return push_source_error(L, st.error());
  }
  return push_list(L, issues, [](lua_State* S, const core::Issue& i) { push_issue(S, i); });
}

int site_to_string(lua_State* L) {
  lua_pushliteral(L, "Site");
  return 1;
}

}  // namespace

void note_links_read() {
  if (t_feed) t_feed->links_read();
}

void note_links_handed(lua_State* L, std::size_t links) {
  if (t_feed) grant(L, kWalkOpsPerLink * links, kWalkTimePerLink * static_cast<std::int64_t>(links));
}

void register_site_methods(lua_State* L) {
  luaL_getmetatable(L, kSiteMeta);
  lua_getfield(L, -1, "__index");
  const luaL_Reg methods[] = {
      {"count", lua::guarded<site_count>},
      {"page", lua::guarded<site_page>},
      {"urls", lua::guarded<site_urls>},
      {"each_page", lua::guarded<site_each_page>},
      {"each_link", lua::guarded<site_each_link>},
      {"inlinks", lua::guarded<site_links<true>>},
      {"outlinks", lua::guarded<site_links<false>>},
      {"issues", lua::guarded<site_issues>},
      {"to_string", site_to_string},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, methods, 0);
  lua_pop(L, 2);
}

}  // namespace brinvalk::plugins::api
