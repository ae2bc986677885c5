// Per-page views (HTML source, phrases, duplicates, keyword grade, search
// preview) and the whole-site views (folders, response times, link graph)
// of the generated crawl.
#include <algorithm>
#include <unordered_map>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/page_builder.hpp"
#include "backend/demo/phrase_words.hpp"
#include "labels/text_width.hpp"

namespace brinvalk::backend::demo {

namespace {

// The phrases tab lists a page's most frequent phrases only.
constexpr std::size_t kMaxPhrases = 60;

// Needs r.data to be set, which page_html checks first. Parts the page lacks are left out instead
// of being written empty.
std::string html_document(const core::PageRecord& r, bool rendered) {
  const core::PageData& d = *r.data;
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n";
  if (!d.titles.empty()) out += "  <title>" + d.titles[0] + "</title>\n";
  if (!d.meta_descriptions.empty()) out += "  <meta name=\"description\" content=\"" + d.meta_descriptions[0] + "\">\n";
  if (d.viewport) out += "  <meta name=\"viewport\" content=\"" + *d.viewport + "\">\n";
  for (const auto& v : d.directives.meta_robots) out += "  <meta name=\"robots\" content=\"" + v + "\">\n";
  for (const auto& c : d.canonicals) out += "  <link rel=\"canonical\" href=\"" + c + "\">\n";
  for (const auto& [property, content] : d.og) out += "  <meta property=\"" + property + "\" content=\"" + content + "\">\n";
  out += "  <link rel=\"stylesheet\" href=\"/assets/css/main.css\">\n</head>\n<body>\n  <header><nav>…</nav></header>\n  <main>\n";
  for (const auto& h : d.h1) out += "    <h1>" + h + "</h1>\n";
  for (const auto& h : d.h2) out += "    <h2>" + h + "</h2>\n";
  std::string_view text = d.text;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return is removed only in front of a line feed, so "a\r\nb" gives the paragraphs
    // "a" and "b", while a lone one at the very end of the text stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += "    <p>" + std::string(line) + "</p>\n";
    // A final line feed adds no empty paragraph, but a blank line within the text does.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (rendered)
    out += "    <!-- rendered: 14 elements injected by app.js -->\n    <div id=\"reviews\" data-hydrated=\"true\">…</div>\n";
  for (const auto& json : d.structured.json_ld) out += "    <script type=\"application/ld+json\">" + json + "</script>\n";
  out += "  </main>\n  <footer>© " + std::string(kShopName) +
         "</footer>\n  <script src=\"/assets/js/app.js\" defer></script>\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::optional<std::string> DemoBackend::page_html(std::string url, bool rendered) {
  const auto r = page_record(url);
  // An unknown URL and a page without stored content both give no document.
  if (!r || !r->data) return std::nullopt;
  return html_document(*r, rendered);
}

std::vector<SimilarPage> DemoBackend::similar_pages(std::string url) {
  std::vector<SimilarPage> out;
  const auto r = page_record(url);
  if (!r) return out;
  // At most two entries result, the exact duplicate first. A near duplicate without a stored
  // similarity is listed at 0.9.
  if (r->duplicate_of) out.push_back({*r->duplicate_of, 1.0});
  if (r->near_duplicate_of) out.push_back({*r->near_duplicate_of, r->near_duplicate_similarity.value_or(0.9)});
  return out;
}

std::vector<NgramCount> DemoBackend::page_ngrams(std::string url, std::uint64_t n) {
  const auto r = page_record(url);
  if (!r || !r->data || r->data->text.empty()) return {};
  const auto words = phrase_words(r->data->text);
  // A length of 0 is treated as single words.
  const std::size_t len = std::max<std::uint64_t>(n, 1);
  std::unordered_map<std::string, std::uint32_t> counts;
  // Written as a sum so that a text shorter than the phrase gives no round, where size minus
  // length would wrap. Five words and length 3 give the starts 0, 1 and 2.
  for (std::size_t k = 0; k + len <= words.size(); ++k) {
    std::string phrase = words[k];
    for (std::size_t j = 1; j < len; ++j) phrase += " " + words[k + j];
    ++counts[phrase];
  }
  std::vector<NgramCount> out;
  for (auto& [phrase, count] : counts) out.push_back({phrase, count, 1});
  // The map has no fixed order, so ties on the count go by the phrase itself. This must come
  // before the cut below, which would otherwise drop frequent phrases.
  std::stable_sort(out.begin(), out.end(), [](const NgramCount& a, const NgramCount& b) {
    return a.count != b.count ? a.count > b.count : a.ngram < b.ngram;
  });
  if (out.size() > kMaxPhrases) out.resize(kMaxPhrases);
  return out;
}

// Only the URL and the keyword come from the caller; score, checks, related terms and peers are
// the same for every page.
std::optional<KeywordGrade> DemoBackend::keyword_checks(std::string url, std::optional<std::string> keyword) {
  using analysis::keyword::GradeStatus;
  KeywordGrade g;
  g.url = std::move(url);
  g.keyword = keyword.value_or("demo keyword");
  g.score = 78;
  g.checks = {{"keyword_in_title", GradeStatus::Pass, 15, "title: Demo keyword | Example"},
              {"keyword_in_h1", GradeStatus::Pass, 15, "H1: Demo keyword"},
              {"keyword_in_url", GradeStatus::Fail, 10, "/page"},
              {"keyword_in_image_alt", GradeStatus::Skipped, 5, "0 of 0 images"}};
  g.related = {"sample term", "another term"};
  g.peers = 12;
  return g;
}

std::vector<StructureNode> DemoBackend::site_structure() {
  std::uint64_t r = 0;
  {
    std::lock_guard lock(shared_->mu);
    r = shared_->state.pages;
    // The cached tree is used only while the page count it was built for is still the current one.
    if (const auto& c = shared_->state.structure_cache; c && c->first == r) return c->second;
  }
  std::uint64_t root = 0;
  // The sizes must cover every section and category index that the page traits can give, and they
  // match the loops below.
  std::uint64_t counts[8][12] = {};
  for (std::uint64_t i = 0; i < r; ++i) {
    const auto t = page_traits_for_index(i);
    if (!t.internal || t.kind != kHtml) continue;
    // Page 0 is the site root and belongs to no folder.
    if (i == 0) ++root;
    else ++counts[t.section][t.category];
  }
  // The root entry is always there, with 0 pages for an empty crawl.
  std::vector<StructureNode> top{{"/", {}, root}};
  for (std::size_t f = 0; f < 8; ++f) {
    StructureNode folder{std::string(kSections[f]) + "/", {}, 0};
    for (std::size_t c = 0; c < 12; ++c)
      if (counts[f][c] > 0) {
        folder.children.push_back({std::string(kCategories[c]) + "/", {}, counts[f][c]});
        folder.pages += counts[f][c];
      }
    std::stable_sort(folder.children.begin(), folder.children.end(),
                     [](const StructureNode& a, const StructureNode& b) { return a.pages > b.pages; });
    // Folders without pages are left out, as are empty categories above.
    if (folder.pages > 0) top.push_back(std::move(folder));
  }
  // The root holds one page at most, so it sinks below larger folders; being added first, it stays
  // ahead of folders that also have one page.
  std::stable_sort(top.begin(), top.end(), [](const StructureNode& a, const StructureNode& b) { return a.pages > b.pages; });
  std::lock_guard lock(shared_->mu);
  // The tree was built without the lock. Storing the count it was built for means that, if pages
  // were added meanwhile, the next call finds a mismatch and rebuilds.
  shared_->state.structure_cache = std::pair{r, top};
  return top;
}

std::vector<ResponseBucket> DemoBackend::response_time_buckets() {
  std::uint64_t r = 0;
  {
    std::lock_guard lock(shared_->mu);
    r = shared_->state.pages;
    if (const auto& c = shared_->state.response_time_cache; c && c->first == r) return c->second;
  }
  // Each number is an exclusive upper bound, and the bounds must ascend for the search below.
  static constexpr std::pair<std::string_view, std::uint32_t> kBuckets[] = {
      {"<100", 100}, {"200", 200}, {"300", 300}, {"500", 500}, {"800", 800},
      {"1.2s", 1200}, {"2s", 2000}, {"3s", 3000}, {">3s", UINT32_MAX}};
  std::vector<ResponseBucket> out;
  std::uint64_t from = 0;
  for (const auto& [label, below] : kBuckets) {
    // A bucket starts where the one before it ends: "<100" from 0, "200" from 100, and ">3s" from
    // 3000.
    out.push_back({std::string(label), 0, from});
    from = below;
  }
  for (std::uint64_t i = 0; i < r; ++i) {
    const auto t = page_traits_for_index(i);
    // External pages and pages without a status are not counted.
    if (!t.internal || t.status == 0) continue;
    // Stops at the last bucket at the latest. A time of 250 ms passes the bounds 100 and 200 and
    // lands in "300"; exactly 100 ms lands in "200".
    std::size_t b = 0;
    while (b + 1 < std::size(kBuckets) && t.response_ms >= kBuckets[b].second) ++b;
    ++out[b].count;
  }
  std::lock_guard lock(shared_->mu);
  shared_->state.response_time_cache = std::pair{r, out};
  return out;
}

GraphData DemoBackend::link_graph(std::uint64_t max_nodes) {
  const std::uint64_t r = data_revision();
  const std::uint64_t n = std::min(r, max_nodes);
  GraphData g;
  // All nodes are made before any edge, because the edge loop raises the size of nodes by index,
  // including later ones.
  for (std::uint64_t k = 0; k < n; ++k) {
    const auto t = page_traits_for_index(k);
    g.nodes.push_back({static_cast<std::uint32_t>(k), t.depth, 1.0F, t.status});
    g.labels.push_back(replace_origin(page_url(t), ""));
  }
  for (std::uint64_t k = 0; k < n; ++k) {
    // Each page but the first hangs under a parent with five children: pages 1 to 5 under 0, pages
    // 6 to 10 under 1. The parent's index is always smaller, so it is among the nodes.
    if (k > 0) g.edges.emplace_back(static_cast<std::uint32_t>((k - 1) / 5), static_cast<std::uint32_t>(k));
    for (std::uint64_t h : outlinks_for_index(k, r)) {
      // Skips targets beyond the nodes shown, which would index past the end, and the page's own
      // tree children, whose edge is added on their turn. For page 1, a link to 7 is skipped
      // because (7 - 1) / 5 is 1.
      if (h >= n || (h > 0 && (h - 1) / 5 == k)) continue;
      g.edges.emplace_back(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(h));
      g.nodes[h].size += 0.5F;
    }
  }
  // Outgoing edges count for less than incoming links, and tree edges count only here. With six
  // nodes, page 0 goes from 1.0 to 2.5 through its five children before other links are added.
  for (const auto& [from, to] : g.edges) g.nodes[from].size += 0.3F;
  return g;
}

GraphData DemoBackend::structure_graph(std::uint64_t max_nodes) { return link_graph(std::min<std::uint64_t>(max_nodes, 200)); }

// Widths from the estimate, so the preview needs no fonts.
SerpPreview DemoBackend::serp_snippet(std::string title, std::string description, std::string url, bool mobile) {
  const float title_limit = mobile ? 580 : 561, description_limit = mobile ? 680 : 985;
  // Converting a negative float to an unsigned integer is undefined, so anything not above 0
  // becomes 0.
  const auto pixels = [](float w) { return w > 0 ? static_cast<std::uint32_t>(w) : 0U; };
  SerpPreview p;
  p.title = desktop::ui::truncate_to_width(title, 20, title_limit);
  p.description = desktop::ui::truncate_to_width(description, 14, description_limit);
  // Both widths are measured on the full text, so they can exceed the limit when the shown text
  // was cut.
  p.title_px = pixels(desktop::ui::estimate_text_width(title, 20));
  p.description_px = pixels(desktop::ui::estimate_text_width(description, 14));
  // The flag comes from comparing the texts, so it is set exactly when truncation changed
  // something.
  p.title_truncated = p.title != title;
  p.description_truncated = p.description != description;
  p.display_url = std::move(url);
  return p;
}

}  // namespace brinvalk::backend::demo
