#pragma once
// The crawl snapshot: one compact summary per stored page, sorted by URL,
// that every post-crawl phase reads. A page is named by its position in
// `pages` (its page index); kNoPage means no page.
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::analysis::spelling {
struct SpellingContext;
}

namespace brinvalk::analysis::post {

inline constexpr std::uint32_t kNoPage = 0xFFFFFFFF;

// A phase text and a percentage from 0 to 100.
using Progress = std::function<void(std::string_view phase, float percent)>;

inline constexpr std::uint16_t kFlagInternal = 0x001;
inline constexpr std::uint16_t kFlagHtml = 0x002;        // HTML with parsed content
inline constexpr std::uint16_t kFlagIndexable = 0x004;
inline constexpr std::uint16_t kFlagRobotsBlocked = 0x008;
inline constexpr std::uint16_t kFlagNoindex = 0x010;
inline constexpr std::uint16_t kFlagNofollow = 0x020;
inline constexpr std::uint16_t kFlagRedirect = 0x040;    // the fetch followed redirect hops
inline constexpr std::uint16_t kFlagRedirectLoop = 0x080;
inline constexpr std::uint16_t kFlagCandidate = 0x100;   // indexable internal HTML, 200, no redirect
inline constexpr std::uint16_t kFlagStartUrl = 0x200;
inline constexpr std::uint16_t kFlagCanonicalElsewhere = 0x400;
inline constexpr std::uint16_t kFlagAmp = 0x800;
// A canonical to no http or https URL (a file: URL, no URL at all): not
// canonicalised elsewhere, since search engines ignore it.
inline constexpr std::uint16_t kFlagCanonicalUnfetchable = 0x1000;

// An optional text held by one pointer: std::optional<std::string> takes 40
// bytes a page whether it holds a text or not, and most pages have none of
// these.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}
  OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  OptionalText(const char* text) : OptionalText(std::string(text)) {}
  OptionalText(std::optional<std::string> text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  OptionalText(const OptionalText& o) : text_(o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& o) {
    if (this != &o) text_ = o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;

  explicit operator bool() const { return text_ != nullptr; }
  bool has_value() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string value_or(std::string fallback) const { return text_ ? *text_ : std::move(fallback); }
  void reset() { text_.reset(); }
  operator std::optional<std::string>() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

  friend bool operator==(const OptionalText& a, std::string_view b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.text_; }

 private:
  std::unique_ptr<std::string> text_;
};

// A list most pages leave empty, held by one pointer, as OptionalText: a
// vector takes 24 bytes a page whether it holds anything or not.
template <class T>
class RareList {
 public:
  RareList() = default;
  explicit RareList(std::vector<T> items) { *this = std::move(items); }
  RareList(const RareList& o) : items_(o.items_ ? std::make_unique<std::vector<T>>(*o.items_) : nullptr) {}
  RareList(RareList&&) noexcept = default;
  RareList& operator=(const RareList& o) {
    if (this != &o) items_ = o.items_ ? std::make_unique<std::vector<T>>(*o.items_) : nullptr;
    return *this;
  }
  RareList& operator=(RareList&&) noexcept = default;
  RareList& operator=(std::vector<T> items) {
    items_ = items.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(items));
    return *this;
  }
  RareList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

  bool empty() const { return !items_; }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  const std::vector<T>& items() const {
    static const std::vector<T> none;
    return items_ ? *items_ : none;
  }
  operator const std::vector<T>&() const { return items(); }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }
  friend bool operator==(const RareList& a, const std::vector<T>& b) { return a.items() == b; }

 private:
  std::unique_ptr<std::vector<T>> items_;
};

struct PageSummary {
  std::optional<double> readability;
  RareList<std::string> spelling_errors;
  RareList<std::pair<std::string, std::string>> hreflang_pairs;  // (language, URL) as stored
  std::optional<std::uint32_t> title_px;
  std::optional<std::uint32_t> desc_px;
  std::string url;
  // Keys of the first non-blank entry, 0 for none.
  std::uint64_t title_key = 0;
  std::uint64_t description_key = 0;
  std::uint64_t keywords_key = 0;
  std::uint64_t h1_key = 0;
  std::uint64_t h2_key = 0;
  std::uint64_t content_key = 0;
  std::uint64_t keyword_key = 0;
  OptionalText main_keyword;
  std::uint64_t simhash = 0;
  // Target texts, released once resolved to page indices; an unfetchable
  // canonical stays for its finding.
  OptionalText redirect_target;
  OptionalText canonical;
  OptionalText amp_url;
  const char* non_indexable_reason = nullptr;  // a fixed text, or none (an optional view takes 24 bytes)
  std::uint32_t depth = 0;
  std::uint32_t redirect_index = kNoPage;
  std::uint32_t canonical_index = kNoPage;
  std::uint32_t amp_index = kNoPage;
  std::uint32_t word_count = 0;
  std::uint16_t status = 0;  // the first redirect hop's status when not 0, else the fetch status
  std::uint16_t flags = 0;
  std::uint16_t redirect_hops = 0;
  std::uint16_t redirect_final_status = 0;  // non-3xx end of the page's own chain, else 0

  bool has(std::uint16_t flag) const { return (flags & flag) != 0; }
};

// The page of each URL by its XXH3, open addressing with linear probes: 8
// bytes a slot, at most three quarters full (a node map took about 40 a page).
class UrlIndex {
 public:
  void build(const std::vector<PageSummary>& pages);
  bool empty() const { return slots_.empty(); }
  std::optional<std::uint32_t> find(const std::vector<PageSummary>& pages, std::string_view url) const;

 private:
  struct Slot {
    std::uint32_t tag = 0;  // the hash's high half
    std::uint32_t page = kNoPage;
  };
  std::vector<Slot> slots_;
};

struct CrawlSnapshot {
  std::vector<PageSummary> pages;  // by URL, byte order, each URL once
  UrlIndex url_index;

  std::optional<std::uint32_t> find_url(std::string_view url) const;
  // find_url, then once more without the fragment.
  std::optional<std::uint32_t> find_url_or_base(std::string_view url) const;
  std::uint32_t size() const { return static_cast<std::uint32_t>(pages.size()); }
};

// The URL cut before its first '#', then without every trailing '/'.
std::string_view url_key(std::string_view url);
using UrlKeys = boost::unordered_flat_set<std::string_view>;

// The keys of a crawl's start URLs in the form the crawl stored their pages
// under: a start URL typed "HTTP://Site.test" is the page
// "http://site.test/". A key is a prefix of its URL, so the set holds views
// into the list, which must outlive it: a list crawl's start URLs can be
// millions, and a copy of each would be held through the whole pass. Only
// the stored forms that differ from their text are kept here.
class StartUrlKeys {
 public:
  StartUrlKeys() = default;
  StartUrlKeys(const StartUrlKeys&) = delete;
  StartUrlKeys& operator=(const StartUrlKeys&) = delete;
  StartUrlKeys(StartUrlKeys&&) = default;  // the deque keeps its texts in place
  StartUrlKeys& operator=(StartUrlKeys&&) = default;

  // A text that does not resolve (no crawl starts from it) counts as written.
  void add(const std::vector<std::string>& urls, const core::UrlRewrite& rewrite);
  bool empty() const { return keys_.empty(); }
  // Whether the page stored under `url` is one of the start URLs.
  bool contains(std::string_view url) const;
  const UrlKeys& keys() const { return keys_; }

 private:
  UrlKeys keys_;
  std::deque<std::string> stored_;  // never moves its texts
};

struct TextMeasures;

// The state of the streaming pass that summarises every page record.
struct SummaryBuilder {
  std::vector<PageSummary> summaries;
  spelling::SpellingContext* spelling = nullptr;  // none: no spelling check
  StartUrlKeys start_keys;  // of the configuration's start URLs
  // A list crawl stores the URLs of its list alone, each at depth 0 (it
  // follows no link): every page is a start URL, and the list, which may
  // hold millions, is not normalised again.
  bool list_crawl = false;
  std::uint64_t seen = 0;
  std::uint64_t total = 1;
  Progress progress;
  // Above 1, readability and spelling are measured on that many threads, in
  // batches, while the pass goes on; finish_page_summaries completes them.
  unsigned workers = 1;
  std::shared_ptr<TextMeasures> text_measures;
};

// Appends the summary of one record; reports "pages" every 2048 records.
// Always true (go on).
bool build_page_summary(SummaryBuilder& state, const core::PageRecord& record);
// The same with a record of the caller's to give up: its text is kept
// for the text measures without a copy.
bool build_page_summary(SummaryBuilder& state, core::PageRecord&& record);
// Waits for the text measures still running and fills them in.
void finish_page_summaries(SummaryBuilder& state);

// Sorts by URL, keeps the first of equal URLs, indexes and resolves the
// redirect, canonical and AMP targets.
CrawlSnapshot assemble_snapshot(std::vector<PageSummary> summaries);

// The key of a text list: its first non-blank entry, white space collapsed
// and lower-cased, hashed; 0 when every entry is blank.
std::uint64_t text_key(const std::vector<std::string>& texts);

}  // namespace brinvalk::analysis::post
