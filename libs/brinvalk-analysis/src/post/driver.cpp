#include "brinvalk/analysis/post/driver.hpp"

#include <algorithm>
#include <atomic>
#include <future>

#include "brinvalk/analysis/post/ai_access.hpp"
#include "brinvalk/analysis/post/cannibal.hpp"
#include "brinvalk/analysis/post/duplicates.hpp"
#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/link_graph.hpp"
#include "brinvalk/analysis/post/opportunities.hpp"
#include "brinvalk/analysis/post/sitemaps.hpp"
#include "brinvalk/analysis/post/spelling.hpp"
#include "brinvalk/analysis/post/structure.hpp"
#include "brinvalk/core/records/held_bytes.hpp"
#include "brinvalk/core/text.hpp"
#include "batch_worker.hpp"

namespace brinvalk::analysis::post {

const std::array<std::string_view, 58> kPostIssueIds = {
    "content.exact_duplicates", "content.near_duplicates", "content.keyword_cannibalization",
    "links.internal_link_opportunities", "content.spelling_errors", "page_titles.duplicate",
    "meta_description.duplicate", "meta_keywords.duplicate", "h1.duplicate", "h2.duplicate",
    "response_codes.redirect_chain", "response_codes.redirect_loop", "response_codes.redirect_to_error",
    "response_codes.redirect_canonical_chain", "links.follow_and_nofollow_inlinks", "links.nofollow_inlinks_only",
    "links.non_indexable_inlinks_only", "links.to_redirect", "links.to_client_error", "links.to_server_error",
    "links.to_non_indexable", "canonicals.non_indexable_canonical", "canonicals.unlinked",
    "canonicals.canonical_chain", "canonicals.canonical_loop", "hreflang.non_200_urls", "hreflang.unlinked_urls",
    "hreflang.missing_return_links", "hreflang.inconsistent_return_links", "hreflang.non_canonical_return_links",
    "hreflang.noindex_return_links", "images.broken_images", "javascript.pages_with_blocked_resources",
    "amp.non_200", "amp.missing_non_amp_return_link", "sitemaps.in_sitemap", "sitemaps.not_in_sitemap",
    "sitemaps.non_indexable_in_sitemap", "sitemaps.non_200_in_sitemap", "sitemaps.orphan_urls",
    "sitemaps.in_multiple_sitemaps", "sitemaps.too_many_urls", "geo.llms_txt_missing", "geo.ai_bots_blocked",
    "geo.bot_gptbot", "geo.bot_oai_searchbot", "geo.bot_chatgpt_user", "geo.bot_claudebot", "geo.bot_anthropic_ai",
    "geo.bot_perplexitybot", "geo.bot_perplexity_user", "geo.bot_google_extended", "geo.bot_ccbot",
    "geo.bot_bytespider", "geo.bot_amazonbot", "geo.bot_applebot_extended", "geo.bot_meta_externalagent",
    "geo.bot_duckassistbot",
};

// What each_field below writes, as the store names its columns.
const std::array<std::string_view, 13> kWrittenPageColumns = {
    "inlinks",
    "unique_inlinks",
    "outlinks",
    "external_outlinks",
    "link_score",
    "in_sitemap",
    "duplicate_of",
    "near_duplicate_of",
    "near_duplicate_similarity",
    "readability",
    "title_px",
    "desc_px",
    "indexability_reason",
};

bool reads_only(std::string_view phase) {
  return phase == "pages" || phase == "links" || phase == "duplicates" || phase == "structure";
}

namespace {

// Equality as the write-back compares: floating values with ==, so a NaN
// always counts as a change.
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The values this run derives for one stored record.
struct Derived {
  std::uint32_t inlinks = 0, unique_inlinks = 0, outlinks = 0, external_outlinks = 0;
  std::optional<double> link_score;
  bool in_sitemap = false;
  std::optional<std::string> duplicate_of, near_duplicate_of;
  std::optional<double> near_duplicate_similarity, readability;
  std::optional<std::string> main_keyword;
  std::vector<std::string> spelling_errors;
  std::optional<std::uint32_t> title_px, desc_px;
  std::optional<std::string_view> non_indexable_reason;
};

// Calls f(record field, new value) for every written field. The plugins'
// page objects of a walk begun before the analysis ended read these fields
// again once it is done (plugins/src/api/page.cpp, set_derived): a field
// added here goes there too, and its column to kWrittenPageColumns.
template <class Record, class F>
void each_field(Record& r, const Derived& d, F&& f) {
  f(r.inlinks, d.inlinks);
  f(r.unique_inlinks, d.unique_inlinks);
  f(r.outlinks, d.outlinks);
  f(r.external_outlinks, d.external_outlinks);
  f(r.link_score, d.link_score);
  f(r.in_sitemap, d.in_sitemap);
  f(r.duplicate_of, d.duplicate_of);
  f(r.near_duplicate_of, d.near_duplicate_of);
  f(r.near_duplicate_similarity, d.near_duplicate_similarity);
  f(r.readability, d.readability);
  f(r.main_keyword, d.main_keyword);
  f(r.spelling_errors, d.spelling_errors);
  f(r.title_px, d.title_px);
  f(r.desc_px, d.desc_px);
  // A derived reason fills only a missing or blank stored one.
  if (d.non_indexable_reason && r.indexability == core::Indexability::NonIndexable &&
      (!r.indexability_reason || core::trim_unicode_ws(*r.indexability_reason).empty()))
    f(r.indexability_reason, std::optional<std::string>(*d.non_indexable_reason));
}

std::optional<std::string> url_of(const CrawlSnapshot& snap, std::uint32_t page) {
  if (page == kNoPage) return std::nullopt;
  return snap.pages[page].url;
}

Derived derive(const CrawlSnapshot& snap, std::uint32_t i, const graph::LinkStats& st, const dup::DuplicateSets& dups) {
  const PageSummary& s = snap.pages[i];
  Derived d;
  d.inlinks = st.inlinks;
  d.unique_inlinks = st.unique_inlinks;
  d.outlinks = st.outlinks;
  d.external_outlinks = st.external_outlinks;
  d.link_score = st.link_score;
  d.in_sitemap = st.sitemap_count != 0;
  d.duplicate_of = url_of(snap, dups.duplicate_of[i]);
  d.near_duplicate_of = url_of(snap, dups.near_duplicate_of[i]);
  if (d.near_duplicate_of) d.near_duplicate_similarity = dups.near_duplicate_similarity[i];
  d.readability = s.readability;
  d.main_keyword = s.main_keyword;
  d.spelling_errors = s.spelling_errors;
  d.title_px = s.title_px;
  d.desc_px = s.desc_px;
  if (s.non_indexable_reason) d.non_indexable_reason = std::string_view(s.non_indexable_reason);
  return d;
}

}  // namespace

core::Status run_post_analysis(store::StoreReadSeam& reader, store::StoreWriteSeam& writer, const core::CrawlConfig& config,
                               const Progress& progress) {
  auto report = [&](std::string_view phase, float percent) {
    if (progress) progress(phase, percent);
  };
  report("pages", 0.0f);
  const auto count = reader.flush_and_count();
  const std::uint64_t total = count && *count > 0 ? *count : 1;

  SummaryBuilder builder;
  if (config.mode == core::CrawlMode::List) builder.list_crawl = true;
  else builder.start_keys.add(config.start_urls, config.url_rewrite);
  spelling::SpellingContext spelling_context;
  if (const auto* dictionary = spelling::spell_dictionary()) {
    spelling_context.dictionary = dictionary;
    builder.spelling = &spelling_context;
  }
  builder.summaries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, 4000000)));
  builder.total = total;
  builder.progress = progress;
  builder.workers = dup::available_workers();
  // The link rows are read beside the pass over the pages; the graph is made
  // from them once the pages are summarised. (The future waits for the
  // reading whichever way this function returns.)
  auto link_rows = std::async(std::launch::async, [&reader] { return graph::LinkRows::read(reader); });
  if (auto st = reader.take_each_page_record(
          [&](core::PageRecord&& r) { return build_page_summary(builder, std::move(r)); });
      !st)
    return st;
  finish_page_summaries(builder);
  const CrawlSnapshot snapshot = assemble_snapshot(std::move(builder.summaries));
  builder = SummaryBuilder();
  spelling_context = {};
  // The opportunities' keyword matcher needs only the snapshot: it is built
  // while the links are counted and the duplicates found.
  auto keywords = std::async(std::launch::async,
                             [&snapshot] { return opportunities::OpportunityKeywords::of(snapshot); });

  report("links", 25.0f);
  auto graph = [&]() -> core::Result<graph::LinkGraph> {
    auto rows = link_rows.get();
    if (!rows) return core::unexpected(std::move(rows.error()));
    return graph::build_link_graph(std::move(*rows), snapshot, progress);
  }();
  if (!graph) return core::unexpected(std::move(graph.error()));
  graph::store_link_scores(*graph, snapshot);

  report("duplicates", 50.0f);
  Findings findings;
  for (const auto& page : snapshot.pages) {
    if (page.spelling_errors.empty()) continue;
    std::string words;
    for (const auto& w : page.spelling_errors) {
      if (!words.empty()) words += ", ";
      words += w;
    }
    add_issue(findings, "content.spelling_errors", page.url, std::move(words));
  }
  const auto dups = dup::find_duplicates(snapshot.pages, findings, config.thresholds.near_duplicate_similarity);
  {
    std::vector<cannibal::CannibalCandidate> candidates;
    for (std::uint32_t p = 0; p < snapshot.size(); ++p) {
      const PageSummary& page = snapshot.pages[p];
      if (page.has(kFlagCandidate) && page.keyword_key != 0 && dups.duplicate_of[p] == kNoPage)
        candidates.push_back({page.keyword_key, p});
    }
    cannibal::report_keyword_cannibalisation(candidates, snapshot, findings);
  }

  report("structure", 65.0f);
  graph::check_link_findings(*graph, snapshot, findings);
  structure::analyze_structure(snapshot, *graph, findings);
  sitemaps::check_sitemaps(snapshot, *graph, findings);
  auto facts = reader.site_facts();
  if (!facts) return core::unexpected(std::move(facts.error()));
  if (*facts) geo::check_ai_access(snapshot, **facts, findings);

  // The link-opportunity scan and the write-back share one more pass over the
  // records: each is decoded once for both. Neither changes what the other
  // sees, so the results are those of two passes. Both run on helper threads
  // while the pass goes on: the records are encoded, and the texts searched,
  // side by side, and then queued, and their finds taken, in record order.
  report("opportunities", 66.0f);
  opportunities::OpportunityScan scan(snapshot, *graph, keywords.get());
  struct ScanItem {
    core::PageRecord record;
    opportunities::PageMentions found;
  };
  const unsigned helpers = std::clamp(dup::available_workers(), 2u, 9u) - 1;  // one core reads
  BatchWorker<ScanItem> scans(
      helpers, 256, [&](ScanItem& item) { item.found = scan.find_mentions(item.record); },
      [&](std::vector<ScanItem>& batch) {
        for (const auto& item : batch) scan.take_mentions(item.found, item.record);
      },
      kBatchBytes);
  std::atomic<bool> write_failed = false;
  core::Status queued;
  // The encoded pages go to the store on a thread of their own, in record
  // order: the pass goes on while the store writes. About one batch's bytes
  // wait at most, its batches in flight included: four held the
  // 100,000-page run's peak past 300 MiB.
  using ToStore = BatchWorker<core::Result<store::PreparedPage>>;
  ToStore to_store(
      1, 256, [](core::Result<store::PreparedPage>&) {},
      [&](std::vector<core::Result<store::PreparedPage>>& batch) {
        for (auto& prepared : batch) {
          if (write_failed) return;
          queued = prepared ? writer.queue_prepared(std::move(*prepared))
                            : core::Status(core::unexpected(std::move(prepared.error())));
          if (!queued) write_failed = true;
        }
      },
      kBatchBytes / (ToStore::kInFlight + 1));
  struct WriteItem {
    std::int64_t id;
    core::PageRecord record;
    core::Result<store::PreparedPage> prepared;
  };
  BatchWorker<WriteItem> writes(
      helpers, 64,
      [&](WriteItem& item) {
        if (write_failed) return;
        item.prepared = writer.prepare_stored_page(item.id, item.record);
        item.record = core::PageRecord();  // the encoded copy is enough from here
      },
      [&](std::vector<WriteItem>& batch) {
        for (auto& item : batch) {
          if (write_failed) return;
          const std::size_t bytes = item.prepared && item.prepared->rows ? item.prepared->rows->held_bytes() : 0;
          to_store.push(std::move(item.prepared), bytes);
        }
      },
      kBatchBytes);

  report("pages-write", 75.0f);
  const std::uint32_t n = snapshot.size();
  std::vector<std::uint8_t> written(n, 0);
  std::uint32_t done = 0;
  // The records are taken, not lent: a changed one goes to the write without a copy.
  auto st = reader.take_each_stored_page([&](std::int64_t id, core::PageRecord&& stored) {
    if (write_failed) return false;
    // The scan reads only the URL and the text.
    if (stored.data && !stored.data->text.empty()) {
      core::PageRecord light;
      light.url = stored.url;
      light.data.emplace().text = stored.data->text;
      scans.push(ScanItem{std::move(light), {}}, stored.data->text.size());
    }
    const auto i = snapshot.find_url(stored.url);
    if (!i || written[*i]) return true;
    written[*i] = 1;
    const Derived d = derive(snapshot, *i, graph->stats[*i], dups);
    bool changed = false;
    each_field(stored, d, [&](const auto& field, const auto& value) { changed |= !same(field, value); });
    if (changed) {
      core::PageRecord record = std::move(stored);
      each_field(record, d, [](auto& field, const auto& value) { field = value; });
      // By all it holds: a page of tens of thousands of images has little
      // text, and a batch of such records held gigabytes.
      const std::size_t bytes = core::record_held_bytes(record);
      writes.push(WriteItem{id, std::move(record), {}}, bytes);
    }
    if (++done % 2048 == 0)
      report("pages-write", 75.0f + 20.0f * static_cast<float>(done) / static_cast<float>(std::max<std::uint32_t>(n, 1)));
    return true;
  });
  writes.finish();
  to_store.finish();
  scans.finish();
  if (!queued) return queued;
  if (!st) return st;
  auto rows = scan.results(findings);

  report("issues", 95.0f);
  const std::vector<std::string> prefixes(kPostIssueIds.begin(), kPostIssueIds.end());
  if (auto st = writer.replace_findings(prefixes, findings, std::move(rows)); !st) return st;
  report("done", 100.0f);
  return {};
}

}  // namespace brinvalk::analysis::post
