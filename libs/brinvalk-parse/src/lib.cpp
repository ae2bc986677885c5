#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "brinvalk/core/syllables.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/custom.hpp"
#include "brinvalk/parse/decode.hpp"
#include "brinvalk/parse/measures.hpp"
#include "brinvalk/parse/parse.hpp"
#include "brinvalk/parse/text.hpp"
#include "extract/walk.hpp"
#include "util.hpp"

namespace brinvalk::parse {

namespace {

// The served HTML of a rendered page, decoded and cut as a page parsed on
// its own is: deep nesting makes tree building quadratic (80,000 unclosed
// <b> took 0.7 s, a million minutes). The census is of the text before the
// nesting cut, as a page's own is.
struct ServedSource {
  DecodedBody decoded;
  HeadBodyCount head_body;
};

ServedSource served_source(const core::FetchResult& fetch) {
  ServedSource served{decode_body(fetch.body, response_content_type(fetch)), {}};
  std::string& text = served.decoded.text;
  if (text.size() > kMaxHtmlBytes) text.resize(utf8_floor(text, kMaxHtmlBytes));
  const SourceScan scan = scan_source(text);
  served.head_body = scan.head_body;
  if (scan.nesting_cut != std::string::npos) text.resize(scan.nesting_cut);
  return served;
}

// Walked for its links and directives only: no text, no warnings (the
// page's own parse gave those).
core::PageData walk_served(const ServedSource& served, const core::FetchResult& fetch,
                           const core::CrawlConfig& config) {
  auto served_doc = html::Document::parse(served.decoded.text);
  core::PageData raw;
  const std::string& page_url = fetch.final_url.empty() ? fetch.url : fetch.final_url;
  // Not scanned: looks for a base.
  (void)walk_elements(served_doc, true, fetch, config, page_url, raw, nullptr, nullptr, served.decoded.encoding,
                      served.decoded.text);
  return raw;
}

void parse_into(const core::FetchResult& fetch, const core::CrawlConfig& config, core::PageData& page) {
  auto content_type = response_content_type(fetch);
  // The source is read where it lies: a body in valid UTF-8 (most are) or
  // the rendered HTML is not copied; other bodies are decoded into `decoded`.
  std::string decoded;
  std::string_view source;
  std::optional<std::string> bom_charset;
  // The browser keeps the served bytes' encoding for a rendered page.
  const BodyEncoding e = body_encoding(fetch.body, content_type);
  if (fetch.rendered_html) {
    source = *fetch.rendered_html;
  } else {
    const std::string_view bytes = std::string_view(fetch.body).substr(e.bom_bytes);
    if (e.encoding == Encoding::Utf8 && valid_utf8_prefix(bytes) == bytes.size()) {
      source = bytes;
    } else {
      decoded = decode_bytes(e.encoding, bytes);
      source = decoded;
    }
    if (e.bom_bytes) bom_charset = core::ascii_lowercase(encoding_name(e.encoding));
  }

  if (source.size() > kMaxHtmlBytes) {
    log_warning(fmt_message("{}: {} bytes of HTML, truncating to {}", fetch.url, source.size(), kMaxHtmlBytes));
    source = source.substr(0, utf8_floor(source, kMaxHtmlBytes));
    if (!decoded.empty()) {
      decoded.resize(source.size());
      decoded.shrink_to_fit();  // the cut-off rest would stay allocated through the whole parse
      source = decoded;
    }
  }

  const SourceScan scan = scan_source(source);
  if (scan.nesting_cut != std::string::npos) {
    source = source.substr(0, scan.nesting_cut);
    log_warning(fmt_message("{}: nesting deeper than {}, HTML cut", fetch.url, kMaxNesting));
  }
  // The browser's serialisation of a rendered page always holds one head
  // and one body, whatever the server wrote: its tags are counted there.
  std::optional<ServedSource> served;
  if (fetch.rendered_html && !fetch.rendered_html->empty() && !fetch.body.empty()) served = served_source(fetch);
  const HeadBodyCount census = served ? served->head_body : scan.head_body;
  page.head_count = census.head;
  // A frameset document has its frameset in place of a body.
  page.body_count = census.body > 0 ? census.body : std::min<std::uint64_t>(census.frameset, 1);
  page.has_head = census.head > 0;

  // The rendered HTML is the browser's tree, built with scripts on.
  auto doc = html::Document::parse(source, fetch.rendered_html ? html::Scripting::On : html::Scripting::Off);
  const std::string& page_url = fetch.final_url.empty() ? fetch.url : fetch.final_url;
  // The text is taken in the element walk: one pass over the tree. The
  // selectors' warnings still follow the walk's.
  const ContentSelectors include = content_selectors(config.content_include_selectors);
  const ContentSelectors exclude = content_selectors(config.content_exclude_selectors);
  TextCollector collector(doc, include.selectors, exclude.selectors);
  // The browser reads the rendered page's links against the address its
  // document showed; the served HTML's are the server's.
  const std::string* document_url = fetch.rendered_html && fetch.rendered_url ? &*fetch.rendered_url : nullptr;
  // Served HTML is read with scripts off, for what its noscripts hold; what
  // stands in the head is what a browser running them keeps there.
  const auto unscripted = fetch.rendered_html ? std::nullopt : std::optional<std::string_view>(source);
  auto outcome = walk_elements(doc, scan.base_tag, fetch, config, page_url, page, &collector, document_url,
                               e.encoding, unscripted);
  if (outcome.links_cut) {
    log_warning(fmt_message("{}: link list truncated at max_links_per_page={}", page_url, config.max_links_per_page));
    page.links_cut.count = outcome.links_cut;
  }
  if (outcome.links_too_long)
    log_warning(fmt_message("{}: {} links left out: resolved, the page's URLs grew past {} bytes in all", page_url,
                            outcome.links_too_long, kMaxResolvedGrowth));
  if (outcome.texts_cut)
    log_warning(fmt_message(
        "{}: texts of headings and links cut: nested in one another or repeated, they passed what one page may hold",
        page_url));
  for (const auto* list : {&include, &exclude})
    for (const auto& w : list->warnings) log_warning(w);

  // Links the served HTML lacks were added by the page's scripts; those of
  // an inlined frame are the frame document's own.
  if (fetch.rendered_html && !page.links.empty()) {
    // An unlabelled page's "/café" may be "/cafÃ©" to the browser.
    const bool guessed = browser_guesses_encoding(fetch);
    auto key = [&](const std::string& to) { return guessed ? core::ascii_skeleton(to) : to; };
    std::unordered_set<std::string> served_targets;
    if (!served) served = served_source(fetch);
    for (const auto& l : walk_served(*served, fetch, config).links) served_targets.insert(key(l.to));
    for (const auto& to : outcome.frame_targets) served_targets.insert(key(to));
    for (auto& l : page.links) l.in_rendered_only = !served_targets.count(key(l.to));
  }

  if (outcome.declared_charset) {
    page.charset = std::move(outcome.declared_charset);
  } else if (auto label = content_type ? charset_from_content_type(*content_type) : std::nullopt) {
    page.charset = std::move(label);
  } else {
    page.charset = std::move(bom_charset);
  }

  auto text = std::move(collector).finish();

  page.body_text_len = text.body_chars;
  const bool judged = core::reads_as_english(page.lang);
  auto m = measure_text(text.content, judged);
  page.word_count = m.word_count;
  page.sentence_count = m.sentence_count;
  page.content_hash = std::move(m.content_hash);
  page.simhash = m.simhash;
  page.text = std::move(text.content);
  if (judged) page.letter_words = {m.letter_words, m.syllables, page.text.size()};

  bool plain_search = false;
  for (const auto& s : config.custom_searches) plain_search = plain_search || !s.is_regex;
  std::string lowered = plain_search ? unicode_lowercase(source) : std::string();
  page.custom_search = run_custom_searches(config.custom_searches, source, lowered);
  page.custom_extraction = run_custom_extractors(config.custom_extractors, doc, source);
}

}  // namespace

core::PageData parse_page(const core::FetchResult& fetch, const core::CrawlConfig& config) {
  std::uint64_t html_len = fetch.rendered_html ? fetch.rendered_html->size() : fetch.body.size();
  core::PageData page;
  page.html_len = html_len;
  try {
    parse_into(fetch, config, page);
  } catch (...) {
    log_error(fmt_message("parser panicked on {}", fetch.url));
    page = core::PageData();
    page.html_len = html_len;
  }
  return page;
}

core::Directives served_directives(const core::FetchResult& fetch, const core::CrawlConfig& config) {
  try {
    return walk_served(served_source(fetch), fetch, config).directives;
  } catch (...) {
    log_error(fmt_message("parser panicked on {}", fetch.url));
    return {};
  }
}

}  // namespace brinvalk::parse
