#include "brinvalk/analysis/post/snapshot.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/core/records/honoured_canonicals.hpp"
#include "brinvalk/analysis/post/cannibal.hpp"
#include "brinvalk/analysis/post/spelling.hpp"
#include "brinvalk/analysis/redirect_chain.hpp"
#include "brinvalk/analysis/serp.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "batch_worker.hpp"
#include "fetchable.hpp"
#include "hash.hpp"
#include "shared_text.hpp"

namespace brinvalk::analysis::post {

namespace {

std::string_view before_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

template <class Texts>
std::optional<std::string_view> first_non_blank(const Texts& texts) {
  for (const auto& t : texts)
    if (auto v = core::trim_unicode_ws(t); !v.empty()) return v;
  return std::nullopt;
}

template <class T>
T saturate(std::uint64_t v) {
  return v > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(v);
}

// Declared language absent, empty, "en", or "en-…"/"en_…".
bool is_english(const std::optional<std::string>& lang) {
  if (!lang) return true;
  const std::string l = core::ascii_lowercase(core::trim_unicode_ws(*lang));
  return l.empty() || l == "en" || (l.size() > 2 && (l.starts_with("en-") || l.starts_with("en_")));
}

const char* derived_reason(const PageSummary& s, const core::PageRecord& r) {
  if (r.blocked_by_robots) return "Disallowed in robots.txt";
  if (s.has(kFlagRedirect)) return "Redirects";
  if (s.status == 0) return "Unreachable";
  if (s.status >= 400 && s.status <= 499) return "4xx error";
  if (s.status >= 500) return "5xx error";
  if (s.has(kFlagNoindex)) return "noindex";
  if (s.has(kFlagCanonicalElsewhere)) return "Canonical points elsewhere";
  return "Non-Indexable";
}

}  // namespace

// Texts waiting for their readability and spelling, and the batches that
// the workers measure meanwhile. A few batches are measured at once, so that
// a worker that is done with its share of one goes on with the next instead
// of waiting for the longest text of the first; results are filled in batch
// by batch, in order. The verdicts are shared, and each worker's token cache
// gets its share of the one limit, so memory stays as with one thread.
struct TextMeasures {
  struct Item {
    std::uint32_t summary = 0;
    std::string text;
    std::optional<double> readability;
    std::vector<std::string> typos;
    bool counted = false;  // the readability is known already
  };
  struct Batch {
    std::vector<Item> items;
    std::size_t next = 0;  // the first item not taken
    std::size_t left = 0;  // the items not measured yet
  };
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kInFlight = 3;

  std::vector<Item> filling;
  std::size_t filling_bytes = 0;
  std::deque<Batch> running;  // oldest first; guarded by mu
  std::vector<std::thread> threads;
  std::vector<spelling::SpellingContext> contexts;
  spelling::SharedVerdicts verdicts;
  std::mutex mu;
  std::condition_variable work, done;
  bool stopping = false;

  TextMeasures(unsigned workers, const spelling::SpellDictionary* dictionary) : contexts(workers) {
    for (auto& c : contexts) {
      c.dictionary = dictionary;
      c.shared = &verdicts;
      c.max_tokens = spelling::SpellingContext::kMaxVerdicts / workers;
    }
  }
  ~TextMeasures() {
    {
      std::unique_lock lock(mu);
      done.wait(lock, [this] { return all_measured(); });
      stopping = true;
    }
    work.notify_all();
    for (auto& t : threads) t.join();
  }
  TextMeasures(const TextMeasures&) = delete;
  TextMeasures& operator=(const TextMeasures&) = delete;

  bool all_measured() const {
    for (const auto& b : running)
      if (b.left != 0) return false;
    return true;
  }
  // The oldest batch with an item not taken, or null.
  Batch* with_work() {
    for (auto& b : running)
      if (b.next < b.items.size()) return &b;
    return nullptr;
  }
  void measure(std::size_t w) {
    std::unique_lock lock(mu);
    for (;;) {
      Batch* b;
      work.wait(lock, [&] { return stopping || (b = with_work()) != nullptr; });
      if (stopping) return;
      Item& item = b->items[b->next++];
      lock.unlock();
      if (!item.counted) item.readability = text::flesch_reading_ease(item.text);
      if (contexts[w].dictionary) item.typos = spelling::find_misspellings(contexts[w], item.text, 20);
      std::string().swap(item.text);
      lock.lock();
      if (--b->left == 0) done.notify_all();
    }
  }
  // Fills the oldest batch's results into the summaries once it is measured.
  void collect_oldest(std::vector<PageSummary>& summaries, std::unique_lock<std::mutex>& lock) {
    done.wait(lock, [this] { return running.front().left == 0; });
    for (auto& item : running.front().items) {
      summaries[item.summary].readability = item.readability;
      summaries[item.summary].spelling_errors = std::move(item.typos);
    }
    running.pop_front();
  }
  // Fills in every result.
  void collect(std::vector<PageSummary>& summaries) {
    std::unique_lock lock(mu);
    while (!running.empty()) collect_oldest(summaries, lock);
  }
  void start(std::vector<PageSummary>& summaries) {
    if (threads.empty())
      for (std::size_t w = 0; w < contexts.size(); ++w) threads.emplace_back([this, w] { measure(w); });
    {
      std::unique_lock lock(mu);
      while (running.size() >= kInFlight) collect_oldest(summaries, lock);
      auto& b = running.emplace_back();
      b.items.swap(filling);
      b.left = b.items.size();
    }
    filling_bytes = 0;
    work.notify_all();
  }
};

std::string_view url_key(std::string_view url) {
  url = before_fragment(url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

void StartUrlKeys::add(const std::vector<std::string>& urls, const core::UrlRewrite& rewrite) {
  const core::url_utils::LinkNormalizer normalizer(rewrite, core::url_utils::keeps_url_logins(urls));
  keys_.reserve(keys_.size() + urls.size());
  for (const auto& u : urls) {
    auto stored = normalizer.resolve(nullptr, u);
    if (!stored || !*stored || url_key(**stored) == url_key(u)) {
      keys_.emplace(url_key(u));
      continue;
    }
    keys_.emplace(url_key(stored_.emplace_back(std::move(**stored))));
  }
}

bool StartUrlKeys::contains(std::string_view url) const { return keys_.contains(url_key(url)); }

std::uint64_t text_key(const std::vector<std::string>& texts) {
  auto t = first_non_blank(texts);
  return t ? nonzero_key(text::normalise_text(*t)) : 0;
}

void UrlIndex::build(const std::vector<PageSummary>& pages) {
  std::size_t size = 16;
  while (size * 3 < pages.size() * 4) size *= 2;
  slots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (std::uint32_t p = 0; p < pages.size(); ++p) {
    const std::uint64_t h = xxh3(pages[p].url);
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots_[i].page != kNoPage) i = (i + 1) & mask;
    slots_[i] = {static_cast<std::uint32_t>(h >> 32), p};
  }
}

std::optional<std::uint32_t> UrlIndex::find(const std::vector<PageSummary>& pages, std::string_view url) const {
  const std::uint64_t h = xxh3(url);
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t i = static_cast<std::size_t>(h) & mask; slots_[i].page != kNoPage; i = (i + 1) & mask)
    if (slots_[i].tag == tag && pages[slots_[i].page].url == url) return slots_[i].page;
  return std::nullopt;
}

std::optional<std::uint32_t> CrawlSnapshot::find_url(std::string_view url) const {
  // Every page is in the index once it is built.
  if (!url_index.empty()) return url_index.find(pages, url);
  auto it = std::lower_bound(pages.begin(), pages.end(), url,
                             [](const PageSummary& p, std::string_view u) { return std::string_view(p.url) < u; });
  if (it != pages.end() && it->url == url) return static_cast<std::uint32_t>(it - pages.begin());
  return std::nullopt;
}

std::optional<std::uint32_t> CrawlSnapshot::find_url_or_base(std::string_view url) const {
  if (auto p = find_url(url)) return p;
  if (auto hash = url.find('#'); hash != std::string_view::npos) return find_url(url.substr(0, hash));
  return std::nullopt;
}

namespace {

// With `own_text`, the record's text, which the measures may take.
bool summarise(SummaryBuilder& state, const core::PageRecord& r, std::string* own_text) {
  PageSummary s;
  const core::FetchResult& fetch = r.fetch;
  const bool has_chain = !fetch.redirect_chain.empty();
  s.status = has_chain && fetch.redirect_chain.front().status != 0 ? fetch.redirect_chain.front().status : fetch.status;
  if (r.is_internal) s.flags |= kFlagInternal;
  if (r.resource_type == core::ResourceType::Html && r.data) s.flags |= kFlagHtml;
  if (r.indexability == core::Indexability::Indexable) s.flags |= kFlagIndexable;
  if (r.blocked_by_robots) s.flags |= kFlagRobotsBlocked;
  if (state.list_crawl ? r.depth == 0 : state.start_keys.contains(r.url)) s.flags |= kFlagStartUrl;
  s.url = r.url;
  s.depth = r.depth;

  if (has_chain) {
    if (auto chain = structure::walk_redirect_chain(r)) {
      s.flags |= kFlagRedirect;
      if (chain->is_loop) s.flags |= kFlagRedirectLoop;
      s.redirect_hops = saturate<std::uint16_t>(chain->hops.size());
      if (chain->final_status && *chain->final_status != 0 && (*chain->final_status < 300 || *chain->final_status > 399))
        s.redirect_final_status = *chain->final_status;
      // Pages are stored under their normalised URLs; a Location header
      // keeps the server's spelling of the target.
      if (!chain->final_url.empty())
        s.redirect_target = core::url_utils::stored_url_form(chain->final_url).value_or(std::move(chain->final_url));
    }
  }

  if (r.data) {
    const core::PageData& d = *r.data;
    const auto& dir = d.directives;
    if (dir.noindex || dir.none) s.flags |= kFlagNoindex;
    if (dir.nofollow || dir.none) s.flags |= kFlagNofollow;
    if (s.has(kFlagHtml)) {
      if (d.is_amp) s.flags |= kFlagAmp;
      if (d.amp_html_url)
        if (auto a = core::trim_unicode_ws(*d.amp_html_url); !a.empty()) s.amp_url = std::string(a);
      // "#top" names the page itself, as the crawler and the page rules read it.
      if (auto c = first_non_blank(core::honoured_canonicals(d));
          c && !core::trim_unicode_ws(before_fragment(*c)).empty()) {
        s.canonical = std::string(*c);
        // One no search engine can fetch is ignored by them: the page is not
        // canonicalised, only its canonical is at fault.
        if (before_fragment(*c) != before_fragment(r.url))
          s.flags |= is_fetchable(*c) ? kFlagCanonicalElsewhere : kFlagCanonicalUnfetchable;
      }
      std::vector<std::pair<std::string, std::string>> hreflang;
      hreflang.reserve(d.hreflang.size());
      for (const auto& h : d.hreflang) hreflang.emplace_back(h.lang, h.url);
      s.hreflang_pairs = std::move(hreflang);
    }
    s.title_key = text_key(d.titles);
    s.description_key = text_key(d.meta_descriptions);
    s.keywords_key = text_key(d.meta_keywords);
    s.h1_key = text_key(d.h1);
    s.h2_key = text_key(d.h2);
    if (s.has(kFlagInternal) && s.has(kFlagHtml)) {
      s.main_keyword = keyword::derive_main_keyword(d);
      if (s.main_keyword) {
        const auto lang = d.lang ? std::optional<std::string_view>(*d.lang) : std::nullopt;
        s.keyword_key = cannibal::keyword_key(*s.main_keyword, lang);
      }
    }
    if (s.has(kFlagHtml)) {
      if (auto t = first_non_blank(d.titles)) s.title_px = serp::text_width_px(*t, serp::kTitleFontPx);
      if (auto m = first_non_blank(d.meta_descriptions))
        s.desc_px = serp::text_width_px(*m, serp::kDescriptionFontPx);
    }
    s.word_count = saturate<std::uint32_t>(d.word_count);
    if (!d.content_hash.empty()) s.content_key = nonzero_key(d.content_hash);
    s.simhash = d.simhash != 0 || d.text.empty() ? d.simhash : text::simhash64(d.text);

    const bool plain_200 = s.has(kFlagInternal) && s.has(kFlagHtml) && s.status == 200 && !has_chain;
    const bool spell = state.spelling && state.spelling->dictionary;
    // The words and syllables the parser counted in this very text, when
    // the crawl that stored it is the one still open: the reading ease
    // without segmenting the text again (a sentence never spans a line
    // break, so the stored line-by-line sentence count is the text's).
    std::optional<std::optional<double>> counted;
    if (d.letter_words.text_bytes == d.text.size())
      counted = text::flesch_reading_ease(d.letter_words.words, d.letter_words.syllables, d.sentence_count);
    if (plain_200 && is_english(d.lang) && !d.text.empty() && state.workers > 1 && (spell || !counted)) {
      if (!state.text_measures)
        state.text_measures = std::make_shared<TextMeasures>(
            state.workers, state.spelling ? state.spelling->dictionary : nullptr);
      TextMeasures& m = *state.text_measures;
      m.filling_bytes += d.text.size();
      m.filling.push_back({static_cast<std::uint32_t>(state.summaries.size()), own_text ? std::move(*own_text) : d.text,
                           counted.value_or(std::nullopt), {}, counted.has_value()});
      if (m.filling.size() >= TextMeasures::kBatch || m.filling_bytes >= kBatchBytes) m.start(state.summaries);
    } else if (plain_200 && is_english(d.lang) && !d.text.empty()) {
      s.readability = counted ? *counted : text::flesch_reading_ease(d.text);
      if (spell) s.spelling_errors = spelling::find_misspellings(*state.spelling, d.text, 20);
    }
    if (plain_200 && s.has(kFlagIndexable)) s.flags |= kFlagCandidate;
  }

  if (r.indexability == core::Indexability::NonIndexable &&
      (!r.indexability_reason || core::trim_unicode_ws(*r.indexability_reason).empty()))
    s.non_indexable_reason = derived_reason(s, r);

  state.summaries.push_back(std::move(s));
  if (++state.seen % 2048 == 0 && state.progress) {
    const float share = std::min(static_cast<float>(state.seen) / static_cast<float>(state.total), 1.0f);
    state.progress("pages", share * 25.0f);
  }
  return true;
}

}  // namespace

bool build_page_summary(SummaryBuilder& state, const core::PageRecord& record) {
  return summarise(state, record, nullptr);
}

bool build_page_summary(SummaryBuilder& state, core::PageRecord&& record) {
  return summarise(state, record, record.data ? &record.data->text : nullptr);
}

void finish_page_summaries(SummaryBuilder& state) {
  if (!state.text_measures) return;
  TextMeasures& m = *state.text_measures;
  if (!m.filling.empty()) m.start(state.summaries);
  m.collect(state.summaries);
}

namespace {

// The positions of the summaries in the order of their URLs, equal URLs by
// position. Each is sorted by the bytes after the prefix all URLs share,
// held beside its position: comparing the URLs themselves read two
// summaries and two texts scattered over memory, a few misses of the caches
// at each of the sort's n log n comparisons. Only equal keys compare texts.
std::vector<std::uint32_t> url_order(const std::vector<PageSummary>& summaries) {
  std::size_t shared = summaries.empty() ? 0 : summaries[0].url.size();
  for (const auto& s : summaries) {
    const std::string_view u = s.url, first = summaries[0].url;
    shared = std::min(shared, u.size());
    shared = static_cast<std::size_t>(
        std::mismatch(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(shared), first.begin()).first - u.begin());
  }
  // The 16 bytes after the shared prefix, first byte highest; 0 past the
  // end. (Eight held "123/p123" of every page of a folder "/s123/p123…".)
  struct Keyed {
    std::uint64_t high, low;
    std::uint32_t at;
  };
  std::vector<Keyed> keyed(summaries.size());
  for (std::uint32_t i = 0; i < keyed.size(); ++i) {
    const std::string& u = summaries[i].url;
    auto bytes = [&](std::size_t from) {
      std::uint64_t key = 0;
      for (std::size_t k = from; k < from + 8; ++k)
        key = key << 8 | (k < u.size() ? static_cast<unsigned char>(u[k]) : 0u);
      return key;
    };
    keyed[i] = {bytes(shared), bytes(shared + 8), i};
  }
  // A key ordered before another is a text ordered before it: a byte past
  // the end counts 0, below every byte or equal to a 0 byte, which then
  // goes on to the texts.
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    const int c = summaries[a.at].url.compare(summaries[b.at].url);
    return c < 0 || (c == 0 && a.at < b.at);
  });
  std::vector<std::uint32_t> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].at;
  return order;
}

}  // namespace

CrawlSnapshot assemble_snapshot(std::vector<PageSummary> summaries) {
  CrawlSnapshot snap;
  // Stable by URL: the positions are sorted, not the summaries, whose stable
  // sort would take a second list of half of them; then each summary is
  // moved to its place along the cycles of the order.
  {
    std::vector<std::uint32_t> order = url_order(summaries);
    for (std::uint32_t start = 0; start < order.size(); ++start) {
      if (order[start] == start) continue;
      PageSummary held = std::move(summaries[start]);
      std::uint32_t at = start;
      while (order[at] != start) {
        const std::uint32_t from = order[at];
        summaries[at] = std::move(summaries[from]);
        order[at] = at;
        at = from;
      }
      summaries[at] = std::move(held);
      order[at] = at;
    }
  }
  summaries.erase(std::unique(summaries.begin(), summaries.end(),
                              [](const PageSummary& a, const PageSummary& b) { return a.url == b.url; }),
                  summaries.end());
  snap.pages = std::move(summaries);
  snap.url_index.build(snap.pages);
  auto resolve = [&](OptionalText& text, std::uint32_t self) {
    std::uint32_t out = kNoPage;
    if (text) {
      if (auto p = snap.find_url_or_base(*text); p && *p != self) out = *p;
      text.reset();
    }
    return out;
  };
  for (std::uint32_t p = 0; p < snap.size(); ++p) {
    PageSummary& s = snap.pages[p];
    s.redirect_index = resolve(s.redirect_target, p);
    if (!s.has(kFlagCanonicalUnfetchable)) s.canonical_index = resolve(s.canonical, p);
    s.amp_index = resolve(s.amp_url, p);
  }
  return snap;
}

}  // namespace brinvalk::analysis::post
