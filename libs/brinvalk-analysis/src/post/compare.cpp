/*
 * Compares two crawls and sums up whether the site got worse. compare_crawls loads the baseline
 * into a table by URL and streams the current crawl against it, which gives the new, removed,
 * changed and unchanged URLs. Findings take a second path: load_findings turns each crawl's issue
 * rows into a set of sorted texts and index pairs, whose order lets two sets be compared in one
 * pass. summarize_changes runs both paths, adds the health scores and derives the reasons for a
 * regression; a failed read in any step returns its error instead of a partial summary.
 */
#include "brinvalk/analysis/post/compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "brinvalk/core/text_blocks.hpp"

namespace brinvalk::analysis::compare {

namespace {

// Other spaces, such as the vertical tab or a no-break space, count as text, so replacing a plain
// space with one shows up as a change.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Only the first text counts, even if it is blank and a later one is not. A missing text and one
// of whitespace alone both give an empty string, so going from one to the other is no change.
std::string first_collapsed(const std::vector<std::string>& texts) {
  std::string out;
  if (texts.empty()) return out;
  const std::string& t = texts.front();
  for (std::size_t i = 0; i < t.size();) {
    while (i < t.size() && is_ascii_space(t[i])) ++i;
    std::size_t j = i;
    while (j < t.size() && !is_ascii_space(t[j])) ++j;
    if (j > i) {
      if (!out.empty()) out += ' ';
      out.append(t, i, j - i);
    }
    i = j;
  }
  return out;
}

// For display only: differences compares the lists themselves, so a comma inside an item cannot
// hide a change.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// count_lost_indexable looks for these exact words in the recorded changes, so both places must
// change together.
std::string_view indexability_text(core::Indexability i) {
  return i == core::Indexability::Indexable ? "Indexable" : "NonIndexable";
}

// Reports only changes of more than a tenth of the old count: 100 to 110 is not one, 100 to 111
// is. An old count of 0 is taken as 1 for the division, so 0 to 1 counts.
bool word_count_changed(std::uint64_t before, std::uint64_t after) {
  if (before == after) return false;
  const double diff = std::fabs(static_cast<double>(after) - static_cast<double>(before));
  return diff / static_cast<double>(std::max<std::uint64_t>(before, 1)) > 0.1;
}

// The compared facts of one URL where they are kept: a snapshot, or a
// baseline entry whose texts lie in its table's blocks.
struct SnapshotView {
  // These are views, so the snapshot or table entry behind them must stay alive and unchanged
  // while the view is in use.
  std::string_view title, meta_description, h1;
  // Null only until set: differences reads through it without a check, so each view must point it
  // at a list.
  const std::vector<std::string>* structured_types = nullptr;
  std::uint64_t word_count = 0;
  std::uint32_t depth = 0, inlinks = 0, outlinks = 0;
  std::uint16_t status = 0;
  core::Indexability indexability = core::Indexability::Indexable;
};

SnapshotView view_of(const UrlSnapshot& s) {
  // The values go by position and must follow the field order of SnapshotView. Depth, inlinks and
  // outlinks share a type, so swapping them would still compile and report the wrong field.
  return {s.title,   s.meta_description, s.h1,     &s.structured_types, s.word_count, s.depth,
          s.inlinks, s.outlinks,         s.status, s.indexability};
}

// The old values come from a and the new ones from b, so the order of the arguments gives the
// direction. Each field is added at most once, which lets change_counts count URLs per field.
std::vector<FieldChange> differences(const SnapshotView& a, const SnapshotView& b) {
  std::vector<FieldChange> out;
  auto add = [&](ChangeField f, std::string o, std::string n) { out.push_back({f, std::move(o), std::move(n)}); };
  if (a.status != b.status) add(ChangeField::StatusCode, std::to_string(a.status), std::to_string(b.status));
  if (a.indexability != b.indexability)
    add(ChangeField::Indexability, std::string(indexability_text(a.indexability)),
        std::string(indexability_text(b.indexability)));
  if (a.title != b.title) add(ChangeField::Title, std::string(a.title), std::string(b.title));
  if (a.meta_description != b.meta_description)
    add(ChangeField::MetaDescription, std::string(a.meta_description), std::string(b.meta_description));
  if (a.h1 != b.h1) add(ChangeField::H1, std::string(a.h1), std::string(b.h1));
  if (word_count_changed(a.word_count, b.word_count))
    add(ChangeField::WordCount, std::to_string(a.word_count), std::to_string(b.word_count));
  if (a.depth != b.depth) add(ChangeField::CrawlDepth, std::to_string(a.depth), std::to_string(b.depth));
  if (a.inlinks != b.inlinks) add(ChangeField::Inlinks, std::to_string(a.inlinks), std::to_string(b.inlinks));
  if (a.outlinks != b.outlinks) add(ChangeField::Outlinks, std::to_string(a.outlinks), std::to_string(b.outlinks));
  // Compares the contents, not the pointers. url_snapshot has sorted the types and removed
  // repeats, so their order on the page makes no difference.
  if (*a.structured_types != *b.structured_types)
    add(ChangeField::StructuredData, join(*a.structured_types), join(*b.structured_types));
  return out;
}

// The baseline by URL, as the walk over the current crawl reads it. Its URLs
// and texts lie end to end in blocks of their own: a table of snapshots (a
// string for each text, and a second table of what each URL became) took
// some 500 bytes a page.
class BaselineTable {
 public:
  struct Entry {
    // The three texts lie in one run without separators; the sizes below are what tells them
    // apart, in this same order.
    const char* texts = nullptr;  // title, meta description, h1
    std::uint32_t title_size = 0, meta_size = 0, h1_size = 0;
    std::uint16_t status = 0;
    core::Indexability indexability = core::Indexability::Indexable;
    bool seen = false;  // by the current crawl, with `changes`
    std::vector<std::string> structured_types;
    std::uint64_t word_count = 0;
    std::uint32_t depth = 0, inlinks = 0, outlinks = 0;
    std::vector<FieldChange> changes;

    SnapshotView view() const {
      return {std::string_view(texts, title_size),
              std::string_view(texts + title_size, meta_size),
              std::string_view(texts + title_size + meta_size, h1_size),
              &structured_types,
              word_count,
              depth,
              inlinks,
              outlinks,
              status,
              indexability};
    }
  };

  // Of two records with one URL the later wins.
  void insert_or_assign(std::string_view url, UrlSnapshot&& s) {
    auto it = by_url_.find(url);
    // The key has to be the copy kept in the blocks: a view of the caller's URL would dangle once
    // that string is gone.
    if (it == by_url_.end()) it = by_url_.emplace(texts_.keep(url), Entry{}).first;
    Entry& e = it->second;
    const std::size_t size = s.title.size() + s.meta_description.size() + s.h1.size();
    // A repeated URL gets a new run for its texts, and the entry then points there. The old run is
    // not reused, so duplicates cost space but leave the lookup correct.
    char* at = texts_.room(size);
    std::memcpy(at, s.title.data(), s.title.size());
    std::memcpy(at + s.title.size(), s.meta_description.data(), s.meta_description.size());
    std::memcpy(at + s.title.size() + s.meta_description.size(), s.h1.data(), s.h1.size());
    e.texts = at;
    e.title_size = static_cast<std::uint32_t>(s.title.size());
    e.meta_size = static_cast<std::uint32_t>(s.meta_description.size());
    e.h1_size = static_cast<std::uint32_t>(s.h1.size());
    e.status = s.status;
    e.indexability = s.indexability;
    e.structured_types = std::move(s.structured_types);
    e.word_count = s.word_count;
    e.depth = s.depth;
    e.inlinks = s.inlinks;
    e.outlinks = s.outlinks;
  }
  // The pointer stays good while other URLs are added, since an unordered_map does not move its
  // elements when it grows.
  Entry* find(std::string_view url) {
    auto it = by_url_.find(url);
    return it == by_url_.end() ? nullptr : &it->second;
  }
  std::unordered_map<std::string_view, Entry>& entries() { return by_url_; }

 private:
  core::TextBlocks texts_;
  // The keys are views into texts_, so it is declared first and outlives the map.
  std::unordered_map<std::string_view, Entry> by_url_;
};

// An optional "+", then 1 to any number of ASCII digits, at most 65535.
std::optional<std::uint32_t> read_status(std::string_view s) {
  // "+404" reads as 404, while an empty string or a lone "+" gives nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so v is at most 65535 before the next step and 65535 * 10 + 9
    // still fits in 32 bits.
    if (v > 65535) return std::nullopt;
  }
  return v;
}

}  // namespace

std::string_view change_key(ChangeField field) {
  // Indexed by the enum's value: the order must match the numbering of ChangeField, or changes are
  // counted under another field's key.
  static constexpr std::string_view kKeys[kChangeFieldCount] = {
      "status_code_changed", "indexability_changed", "title_changed",       "meta_description_changed",
      "h1_changed",          "word_count_changed",   "crawl_depth_changed", "inlinks_changed",
      "outlinks_changed",    "structured_data_changed",
  };
  return kKeys[static_cast<std::size_t>(field)];
}

UrlSnapshot url_snapshot(const core::PageRecord& r) {
  UrlSnapshot s;
  // A record without page data keeps empty texts, no types and a word count of 0, but its status,
  // depth and links are still compared.
  if (r.data) {
    s.title = first_collapsed(r.data->titles);
    s.meta_description = first_collapsed(r.data->meta_descriptions);
    s.h1 = first_collapsed(r.data->h1);
    s.structured_types = r.data->structured.types;
    std::stable_sort(s.structured_types.begin(), s.structured_types.end());
    s.structured_types.erase(std::unique(s.structured_types.begin(), s.structured_types.end()),
                             s.structured_types.end());
    s.word_count = r.data->word_count;
  }
  s.depth = r.depth;
  s.inlinks = r.inlinks;
  s.outlinks = r.outlinks;
  const auto& chain = r.fetch.redirect_chain;
  // A redirected URL is judged by its own first answer, not by the page it ends on: a 301 that
  // leads to a 200 is stored as 301. If the first hop has no status, the final one is used.
  s.status = !chain.empty() && chain.front().status != 0 ? chain.front().status : r.fetch.status;
  s.indexability = r.indexability;
  return s;
}

core::Result<CrawlComparison> compare_crawls(store::StoreReadSeam& baseline, store::StoreReadSeam& current) {
  BaselineTable base;
  auto loaded = baseline.for_each_page_brief([&](const core::PageRecord& r) {
    base.insert_or_assign(r.url, url_snapshot(r));
    return true;
  });
  if (!loaded) return core::unexpected(std::move(loaded.error()));
  // The current crawl is read record by record against the baseline's table
  // rather than held as a second one: what stays of each of its records is
  // the changes of a baseline URL, or a new URL. Of two records with one URL
  // the later wins, as in a table.
  std::unordered_set<std::string> fresh;
  auto walked = current.for_each_page_brief([&](const core::PageRecord& r) {
    BaselineTable::Entry* e = base.find(r.url);
    if (!e) {
      // A set, so a new URL that is recorded twice is still listed once.
      fresh.insert(r.url);
      return true;
    }
    const UrlSnapshot now = url_snapshot(r);
    // Assigned rather than appended, so a later record of the URL replaces the earlier result. An
    // empty list together with seen means unchanged; seen alone separates that from a removed URL.
    e->changes = differences(e->view(), view_of(now));
    e->seen = true;
    return true;
  });
  if (!walked) return core::unexpected(std::move(walked.error()));
  CrawlComparison out;
  out.new_urls.assign(fresh.begin(), fresh.end());
  for (auto& [url, e] : base.entries()) {
    if (!e.seen)
      out.removed_urls.emplace_back(url);
    else if (e.changes.empty())
      ++out.unchanged;
    else
      out.changed.push_back({std::string(url), std::move(e.changes)});
  }
  // The set and the map have no fixed order, so without these sorts the same two crawls could give
  // differently ordered lists.
  std::stable_sort(out.new_urls.begin(), out.new_urls.end());
  std::stable_sort(out.removed_urls.begin(), out.removed_urls.end());
  std::stable_sort(out.changed.begin(), out.changed.end(),
                   [](const UrlChanges& a, const UrlChanges& b) { return a.url < b.url; });
  return out;
}

// Fields without a change are listed too, with 0, so the result has the same keys in the same
// order for every comparison. The keys are views of string literals and do not depend on c.
std::vector<std::pair<std::string_view, std::uint64_t>> change_counts(const CrawlComparison& c) {
  std::vector<std::pair<std::string_view, std::uint64_t>> out = {{"new_urls", c.new_urls.size()},
                                                                   {"removed_urls", c.removed_urls.size()}};
  std::uint64_t per_field[kChangeFieldCount] = {};
  for (const auto& u : c.changed)
    for (const auto& f : u.changes) ++per_field[static_cast<std::size_t>(f.field)];
  for (std::size_t f = 0; f < kChangeFieldCount; ++f)
    out.emplace_back(change_key(static_cast<ChangeField>(f)), per_field[f]);
  return out;
}

FindingSet::FindingSet(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // Goes through the builder so that a set written out as pairs gets the same sorting and removal
  // of repeats as a loaded one.
  FindingSetBuilder b;
  for (const auto& [id, url] : pairs) b.add(id, url);
  *this = std::move(b).finish();
}

namespace {

// A text's number is its position in texts, which holds only until sort_texts reorders them.
template <class Index>
std::uint32_t intern(Index& index, std::vector<std::string>& texts, std::string_view text) {
  if (auto it = index.find(text); it != index.end()) return it->second;
  const auto n = static_cast<std::uint32_t>(texts.size());
  texts.emplace_back(text);
  index.emplace(texts.back(), n);
  return n;
}

// Sorts the texts and returns, for each old position, the new one.
std::vector<std::uint32_t> sort_texts(std::vector<std::string>& texts) {
  // For the texts c, a, b the order is 1, 2, 0 and the returned ranks are 2, 0, 1: the old text 0,
  // c, is now the last.
  std::vector<std::uint32_t> order(texts.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
  std::vector<std::uint32_t> rank(texts.size());
  std::vector<std::string> sorted;
  sorted.reserve(texts.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) {
    rank[order[r]] = r;
    sorted.push_back(std::move(texts[order[r]]));
  }
  texts = std::move(sorted);
  return rank;
}

constexpr std::uint32_t kAbsent = UINT32_MAX;

// For each text of `from`, its index in `to`, or kAbsent; both are sorted.
std::vector<std::uint32_t> index_in(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  std::vector<std::uint32_t> out(from.size(), kAbsent);
  // j never goes back, since both lists ascend; the whole match takes one pass over each.
  std::size_t j = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    while (j < to.size() && to[j] < from[i]) ++j;
    if (j < to.size() && to[j] == from[i]) out[i] = static_cast<std::uint32_t>(j);
  }
  return out;
}

// The pairs of `a` that `b` lacks, in set order. The texts are matched once
// and the pairs then by index: the maps keep the order, so a pair of `a`
// maps into `b`'s order.
std::vector<core::FindingRef> difference(const FindingSet& a, const FindingSet& b) {
  const auto ids = index_in(a.ids(), b.ids());
  const auto urls = index_in(a.urls(), b.urls());
  std::vector<core::FindingRef> out;
  auto j = b.pairs().begin();
  for (const auto& p : a.pairs()) {
    // If b lacks the id or the URL, it cannot hold the pair, which is then kept without moving j.
    if (ids[p.id] != kAbsent && urls[p.url] != kAbsent) {
      const FindingSet::Pair q{ids[p.id], urls[p.url]};
      while (j != b.pairs().end() && *j < q) ++j;
      if (j != b.pairs().end() && *j == q) continue;
    }
    out.push_back({a.ids()[p.id], a.urls()[p.url]});
  }
  return out;
}

// Looks up each id once rather than once per pair. An id the catalogue does not know gets nullopt,
// which equals no kind, so it is counted in no class.
std::vector<std::optional<FilterKind>> id_classes(const FindingSet& set) {
  std::vector<std::optional<FilterKind>> out;
  out.reserve(set.ids().size());
  for (const auto& id : set.ids()) {
    const FilterDef* def = find_filter(id);
    out.push_back(def ? std::optional<FilterKind>(def->kind) : std::nullopt);
  }
  return out;
}

}  // namespace

void FindingSetBuilder::add(std::string_view id, std::string_view url) {
  // Rows tend to repeat the id before them, in which case comparing with the last one saves the
  // index lookup.
  if (!last_id_ || set_.ids_[*last_id_] != id) last_id_ = intern(id_index_, set_.ids_, id);
  set_.pairs_.push_back({*last_id_, intern(url_index_, set_.urls_, url)});
}

FindingSet FindingSetBuilder::finish() && {
  // The indexes hold the numbers from before the sort, so they are of no use from here on and are
  // emptied first.
  id_index_ = {};
  url_index_ = {};
  last_id_.reset();
  const auto id_rank = sort_texts(set_.ids_);
  const auto url_rank = sort_texts(set_.urls_);
  // The pairs must be renumbered before they are sorted: their index order then equals text order,
  // which difference relies on.
  for (auto& p : set_.pairs_) p = {id_rank[p.id], url_rank[p.url]};
  std::sort(set_.pairs_.begin(), set_.pairs_.end());
  set_.pairs_.erase(std::unique(set_.pairs_.begin(), set_.pairs_.end()), set_.pairs_.end());
  set_.pairs_.shrink_to_fit();
  return std::move(set_);
}

core::Result<FindingSet> load_findings(store::StoreReadSeam& crawl) {
  FindingSetBuilder set;
  // Rows come grouped by id: the catalogue is asked once per run of an id.
  std::string last_id;
  // first is needed besides last_id because an empty id on the first row would otherwise look like
  // a repeat and skip the lookup.
  bool keep = false, first = true;
  auto read = crawl.for_each_issue_pair([&](const store::IssuePair& i) {
    if (first || i.issue_id != last_id) {
      const FilterDef* def = find_filter(i.issue_id);
      // An id the catalogue does not know is kept; only known filters that are not issues are
      // dropped.
      keep = !def || def->is_issue;
      last_id.assign(i.issue_id);
      first = false;
    }
    if (keep) set.add(i.issue_id, i.url);
    return true;
  });
  if (!read) return core::unexpected(std::move(read.error()));
  return std::move(set).finish();
}

std::uint64_t urls_with_class(const FindingSet& set, FilterKind kind) {
  const auto classes = id_classes(set);
  // Marks the URLs already counted, so a URL with three errors adds 1, not 3.
  std::vector<bool> seen(set.urls().size());
  std::uint64_t n = 0;
  for (const auto& p : set.pairs())
    if (classes[p.id] == kind && !seen[p.url]) {
      seen[p.url] = true;
      ++n;
    }
  return n;
}

std::set<std::string> error_issue_ids(const FindingSet& set) {
  // Every id of the set is on at least one of its pairs.
  const auto classes = id_classes(set);
  std::set<std::string> out;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (classes[i] == FilterKind::Error) out.insert(set.ids()[i]);
  return out;
}

std::map<std::string, std::uint64_t> urls_per_issue(const FindingSet& set) {
  std::vector<std::uint64_t> per_id(set.ids().size());
  // Counting pairs counts URLs, because the set holds each pair of id and URL once.
  for (const auto& p : set.pairs()) ++per_id[p.id];
  std::map<std::string, std::uint64_t> out;
  for (std::size_t i = 0; i < per_id.size(); ++i)
    if (per_id[i] != 0) out.emplace(set.ids()[i], per_id[i]);
  return out;
}

std::vector<core::WorsenedFinding> worsened_findings(const FindingSet& baseline, const FindingSet& current) {
  const auto before = urls_per_issue(baseline);
  std::vector<core::WorsenedFinding> out;
  for (const auto& [id, after] : urls_per_issue(current)) {
    const auto it = before.find(id);
    // An id the baseline lacks starts from 0, so a new kind of finding also counts as worsened.
    const std::uint64_t b = it == before.end() ? 0 : it->second;
    if (after > b) out.push_back({id, b, after});
  }
  // Each entry has after above before, so the unsigned differences cannot wrap. Equal rises keep
  // the id order they came in from the map.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.after - x.before > y.after - y.before;
  });
  // Cut only after the sort, so the 20 largest rises are the ones that stay.
  if (out.size() > 20) out.resize(20);
  return out;
}

std::uint64_t count_lost_indexable(const std::vector<UrlChanges>& changed) {
  return static_cast<std::uint64_t>(std::count_if(changed.begin(), changed.end(), [](const UrlChanges& u) {
    return std::any_of(u.changes.begin(), u.changes.end(), [](const FieldChange& f) {
      return f.field == ChangeField::Indexability && f.old_value == "Indexable" && f.new_value == "NonIndexable";
    });
  }));
}

std::uint64_t count_new_broken(const std::vector<UrlChanges>& changed) {
  return static_cast<std::uint64_t>(std::count_if(changed.begin(), changed.end(), [](const UrlChanges& u) {
    return std::any_of(u.changes.begin(), u.changes.end(), [](const FieldChange& f) {
      if (f.field != ChangeField::StatusCode) return false;
      const auto before = read_status(f.old_value);
      // Only a URL that answered 2xx before can become broken. 200 to 404 counts, as does 200 to
      // 0, but 200 to 301 and 301 to 404 do not. URLs that are new in the current crawl are not in
      // this list at all.
      if (!before || *before < 200 || *before > 299) return false;
      const auto after = read_status(f.new_value);
      return !after || *after == 0 || (*after >= 400 && *after <= 599);
    });
  }));
}

core::Result<core::ChangeSummary> summarize_changes(store::StoreReadSeam& baseline, store::StoreReadSeam& current) {
  auto comparison = compare_crawls(baseline, current);
  if (!comparison) return core::unexpected(std::move(comparison.error()));
  auto before = load_findings(baseline);
  if (!before) return core::unexpected(std::move(before.error()));
  auto after = load_findings(current);
  if (!after) return core::unexpected(std::move(after.error()));
  auto health_before = baseline.health_score_value();
  if (!health_before) return core::unexpected(std::move(health_before.error()));
  auto health_after = current.health_score_value();
  if (!health_after) return core::unexpected(std::move(health_after.error()));

  core::ChangeSummary s;
  s.health_before = *health_before;
  s.health_after = *health_after;
  s.urls_with_errors_before = urls_with_class(*before, FilterKind::Error);
  s.urls_with_errors_after = urls_with_class(*after, FilterKind::Error);
  s.urls_with_notices_before = urls_with_class(*before, FilterKind::Notice);
  s.urls_with_notices_after = urls_with_class(*after, FilterKind::Notice);
  s.urls_with_improvements_before = urls_with_class(*before, FilterKind::Improvement);
  s.urls_with_improvements_after = urls_with_class(*after, FilterKind::Improvement);
  s.worsened_findings = worsened_findings(*before, *after);
  // One function serves both directions: what only the current crawl has is new, what only the
  // baseline has is resolved.
  s.new_findings = difference(*after, *before);
  s.resolved_findings = difference(*before, *after);
  s.lost_indexable = count_lost_indexable(comparison->changed);
  s.new_broken = count_new_broken(comparison->changed);

  // Both scores must be known; a missing one gives no reason, and neither does an equal score.
  if (s.health_before && s.health_after && *s.health_after < *s.health_before) s.reasons.emplace_back("health_drop");
  const auto errors_before = error_issue_ids(*before);
  // Looks at kinds of error, not their number: more URLs with an error the baseline already had
  // show in worsened_findings but give no reason here. The break keeps the reason from being added
  // once per new kind.
  for (const auto& id : error_issue_ids(*after))
    if (!errors_before.contains(id)) {
      s.reasons.emplace_back("new_error_type");
      break;
    }
  if (s.lost_indexable > 0) s.reasons.emplace_back("lost_indexable");
  if (s.new_broken > 0) s.reasons.emplace_back("new_broken");
  // A regression means at least one of the four reasons above; worsened or new findings do not set
  // it by themselves.
  s.regression = !s.reasons.empty();
  for (const auto& [key, n] : change_counts(*comparison)) s.counts.emplace_back(std::string(key), n);
  return s;
}

}  // namespace brinvalk::analysis::compare
