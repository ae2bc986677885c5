#pragma once
// Crawl records as script maps: the page object (73 keys) and the link,
// heading, redirect hop, hreflang, form, image and issue maps. Absent
// optional values are nil (Lua drops such keys; reading them gives nil).
#include <lua.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::plugins::api {

std::string url_host(std::string_view url);
// The path of an http(s) URL when the URL parser would give it unchanged; none otherwise.
std::optional<std::string_view> plain_path(std::string_view url);
bool same_host(std::string_view a, std::string_view b);

void push_link(lua_State* L, const core::Link& link);
void push_issue(lua_State* L, const core::Issue& issue);

// The links of one page, shared by every page object built from them,
// which keep them alive. Their texts are packed in one buffer (pages hold
// hundreds of links, and most hooks never read them: copying them string by
// string cost more than the rest of the page object); whether each leaves
// the page's host is worked out on first use.
class LinkSet {
 public:
  LinkSet() = default;
  explicit LinkSet(const std::vector<core::Link>& links);
  // The links themselves, not a copy: for the page of one hook call, whose
  // record outlives every reading of the set.
  static std::shared_ptr<const LinkSet> borrowing(const std::vector<core::Link>& links);
  // Appends a link (before the set is shared).
  void add(const core::LinkView& link);

  using Entry = core::LinkView;
  std::size_t size() const { return borrowed_ ? borrowed_->size() : links_.size(); }
  bool empty() const { return size() == 0; }
  bool borrowed() const { return borrowed_ != nullptr; }
  Entry operator[](std::size_t i) const;
  // Whether link i leaves the host of its source ("www." aside).
  bool external(std::size_t i) const;
  // Works that out for every link now, on the calling thread.
  void find_external() const;

 private:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  struct Span {
    std::size_t at = 0;
    std::uint32_t size = kAbsent;
  };
  struct Packed {
    Span from, to, anchor, alt, target, rel;
    core::LinkKind kind;
    core::LinkPosition position;
    core::LinkPathType path_type;
    bool nofollow, in_rendered_only;
  };
  Span add(std::string_view text);
  Span add_opt(const std::optional<std::string_view>& text) { return text ? add(*text) : Span{}; }
  std::string_view view(Span s) const { return {texts_.data() + s.at, s.size}; }
  std::optional<std::string_view> opt_view(Span s) const {
    if (s.size == kAbsent) return std::nullopt;
    return view(s);
  }

  const std::vector<core::Link>* borrowed_ = nullptr;
  std::string texts_;
  std::vector<Packed> links_;
  mutable std::once_flag external_once_;
  mutable std::vector<char> external_;
};
std::shared_ptr<const LinkSet> make_link_set(const std::vector<core::Link>& links);
// The stored links of `url` in the site; none when they cannot be read.
std::shared_ptr<const LinkSet> read_link_set(store::StoreReadSeam& site, std::string_view url);
inline const std::vector<core::Link> kNoLinks;

// What the page objects of one page are built from: the parts worked out
// once, however many plugins turn it into their own table.
struct PageView {
  const core::PageRecord* record = nullptr;
  std::string host, path, scheme;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-cased names, repeats joined
  std::shared_ptr<const LinkSet> links;  // none: read from the current site on first use
};
// The page of on_page: its links are the record's.
PageView page_view(const core::PageRecord& page);
// A stored page, whose links the store keeps apart from the record.
PageView stored_page_view(const core::PageRecord& page);

// The link targets of one site walk as Lua strings, each long one made once
// while the walk lasts: pages link to the same targets again and again, and
// Lua hashes a long string once per string made (scripts key their tables by
// targets). Used by the link lists built on its thread while it lives.
class WalkTargets {
 public:
  explicit WalkTargets(lua_State* L);
  ~WalkTargets();
  WalkTargets(const WalkTargets&) = delete;
  WalkTargets& operator=(const WalkTargets&) = delete;

  // The one of this thread's walk, or null.
  static WalkTargets* current();
  // Pushes its table of strings, for push().
  void push_table(lua_State* L) const;
  // Pushes the string of `text`, made now or earlier; `table` is where push_table left it.
  void push(lua_State* L, int table, std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::size_t kMost = 20'000;  // a few MB of the script's memory at most

  lua_State* L_;
  int ref_;
  WalkTargets* outer_ = nullptr;
  // Open addressing: a lookup for every link a walk reads, most of them hits.
  boost::unordered_flat_map<std::string, int, Hash, std::equal_to<>> slots_;
};

// Told when a script reads the links of a page object: a site walk in
// progress then reads the links of the next pages ahead.
void note_links_read();
// The links of a page an each_page walk handed over, as they are read: they
// add to the hook's operation budget.
void note_links_handed(lua_State* L, std::size_t links);

// The page object. Its `links` are built on first read (most plugins never
// read them, and they are most of a page's table): `pairs`, JSON and every
// other reading of the whole table see them as a plain key, and so the
// values of Derived::Later.
// Derived::Later leaves out what the post-crawl analysis writes into the
// record (inlinks, link score, duplicates, readability, spelling, pixel
// widths, a filled-in indexability reason): the first read of one of them
// waits for the analysis and reads them from the stored page then.
enum class Derived { Now, Later };
void push_page(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived = Derived::Now);

// The on_page object: like push_page, but each key is built on first read,
// from `view`, which must outlive the LazyPageScope around the hook call.
void push_page_lazily(lua_State* L, const PageView& view, std::uint64_t text_limit);
// A site walk's page object: like push_page_lazily, each key built on first
// read from `view` while the walk's callback runs (within a LazyPageScope);
// a key first read after the callback comes from the stored page.
void push_site_page_lazily(lua_State* L, const PageView& view, std::uint64_t text_limit, Derived derived);
// One hook call, or one callback of a site walk: while it lives, the page
// objects of `view` read their keys from it.
class LazyPageScope {
 public:
  explicit LazyPageScope(const PageView& view);
  ~LazyPageScope();
  LazyPageScope(const LazyPageScope&) = delete;
  LazyPageScope& operator=(const LazyPageScope&) = delete;

 private:
  const PageView* outer_view_;
  std::uint64_t outer_call_;
};

// Runs `push` in a protected call, so that a Lua error (memory, limits)
// never unwinds through the caller's C++ frames; true when it pushed its
// value, false with the error value pushed instead.
bool protected_push(lua_State* L, const std::function<void(lua_State*)>& push);

}  // namespace brinvalk::plugins::api
